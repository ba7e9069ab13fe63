#include "windowplacement.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<QPoint>)

// The window on screens of every size: it keeps its designed size where it fits, and
// otherwise never puts its frame, title bar or menu outside the usable area.
class TestWindowPlacement : public QObject
{
    Q_OBJECT

    static constexpr QSize Content {686, 805}; // the panel and a 22-pixel menu bar
    static constexpr int Menu = 22;
    static constexpr int Bar = 15;

private slots:
    void placement_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<std::optional<QPoint>>("now");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<QSize>("size"); // the window without its frame
        const QMargins deco(1, 20, 1, 5);
        const std::optional<QPoint> centred;
        QTest::newRow("1280x1024 at 100%")
            << QRect(0, 0, 1280, 1024) << deco << centred << true << Content;
        QTest::newRow("1920x1200, panel on top")
            << QRect(0, 32, 1920, 1168) << deco << centred << true << Content;
        // Cut in height: a vertical scroll bar beside the whole width.
        QTest::newRow("1366x768 laptop")
            << QRect(0, 0, 1366, 740) << deco << centred << false << QSize(701, 715);
        QTest::newRow("1280x1024 at 150%")
            << QRect(0, 0, 853, 683) << deco << centred << false << QSize(701, 658);
        QTest::newRow("1080p at 150%")
            << QRect(0, 0, 1280, 700) << deco << centred << false << QSize(701, 675);
        // The vertical bar makes the width too large as well: all the screen has.
        QTest::newRow("640x480: both ways")
            << QRect(0, 0, 640, 480) << deco << centred << false << QSize(638, 455);
        QTest::newRow("second screen")
            << QRect(1920, 100, 1366, 740) << deco << centred << false << QSize(701, 715);
        QTest::newRow("no decorations known")
            << QRect(0, 0, 1366, 768) << QMargins() << centred << false << QSize(701, 768);
        QTest::newRow("dragged half off the screen")
            << QRect(0, 0, 1280, 1024) << deco << std::optional<QPoint>(QPoint(900, -40)) << true
            << Content;
    }
    void placement()
    {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(std::optional<QPoint>, now);
        QFETCH(bool, fits);
        QFETCH(QSize, size);
        const WindowPlacement p = placeWindow(Content, Menu, frame, available, Bar, now);
        QCOMPARE(p.fitsAsDesigned, fits);
        const QRect outer = p.geometry.marginsAdded(frame);
        QVERIFY2(available.contains(outer),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(outer.x())
                                .arg(outer.y())
                                .arg(outer.width())
                                .arg(outer.height())));
        QCOMPARE(p.geometry.size(), size);
        if (!now) {
            // Centred where the screen leaves room to centre.
            const QPoint centre = outer.center() - available.center();
            QVERIFY(qAbs(centre.x()) <= 1 && qAbs(centre.y()) <= 1);
        }
    }

    void fractionalScales_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QRect>("usable");
        QTest::newRow("100%") << QRect(0, 0, 1366, 768) << 1.0 << QRect(0, 0, 1366, 768);
        QTest::newRow("200%") << QRect(0, 0, 960, 540) << 2.0 << QRect(0, 0, 960, 540);
        // 1280x1024 at 150% is 853.33 x 682.67, which a platform may round up.
        QTest::newRow("150%") << QRect(0, 0, 854, 683) << 1.5 << QRect(0, 0, 853, 682);
        QTest::newRow("125%, panel on top")
            << QRect(0, 26, 1093, 589) << 1.25 << QRect(0, 26, 1092, 588);
    }
    void fractionalScales()
    {
        QFETCH(QRect, available);
        QFETCH(double, ratio);
        QFETCH(QRect, usable);
        QCOMPARE(surelyOnScreen(available, ratio), usable);
    }
};

QTEST_APPLESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
