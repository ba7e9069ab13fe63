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

    // The panel on a short screen: the chart gives up height first, to no less than its
    // floor; a short but wide screen takes it beside the grid; below that the panel scrolls.
    void panelArrangement_data()
    {
        QTest::addColumn<QSize>("room");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("shrink");
        using Kind = PanelArrangement::Kind;
        // Rooms as the screens leave them below a 30-pixel title bar and a 22-pixel menu.
        QTest::newRow("1280x1024 at 100%") << QSize(1278, 972) << int(Kind::Designed) << 0;
        QTest::newRow("just tall enough") << QSize(686, 783) << int(Kind::Designed) << 0;
        QTest::newRow("one pixel short") << QSize(686, 782) << int(Kind::ChartShortened) << 1;
        QTest::newRow("1366x768") << QSize(1364, 716) << int(Kind::ChartShortened) << 67;
        QTest::newRow("1920x1080 at 150%") << QSize(1278, 668) << int(Kind::ChartShortened) << 115;
        QTest::newRow("1920x1080 at 200%: the floor, then scrolling")
            << QSize(958, 488) << int(Kind::ChartShortened) << 129;
        QTest::newRow("2560x1440 at 175%: short and wide")
            << QSize(1461, 770) << int(Kind::ChartBeside) << 0;
        QTest::newRow("wide but too short even beside")
            << QSize(1800, 500) << int(Kind::ChartShortened) << 129;
        QTest::newRow("narrow only: scrolls sideways")
            << QSize(600, 900) << int(Kind::Designed) << 0;
    }
    void panelArrangement()
    {
        QFETCH(QSize, room);
        QFETCH(int, kind);
        QFETCH(int, shrink);
        const PanelSizes sizes {QSize(686, 783), 249, QSize(1370, 511)};
        const PanelArrangement a = arrangePanel(room, sizes);
        QCOMPARE(int(a.kind), kind);
        QCOMPARE(a.chartShrink, shrink);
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
