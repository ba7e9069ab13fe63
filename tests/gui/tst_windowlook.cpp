/*
 * Runs the main window through Qt Test and checks how it looks: sizes, texts, colours read from
 * grabbed pixels, the snapshot it saves, its information window and its start-up settings. Each
 * test builds its own session, scripted dialogs and window, so loads and dialog messages don't
 * carry over from one test to the next. Style, palette and environment variables belong to the
 * whole process, though, and tests run in the order they are declared. The logs written in
 * initTestCase have to exist before any test opens one.
 */
#include "aboutwindow.h"
#include "archive.h"
#include "cornerstatus.h"
#include "decodersession.h"
#include "dialogs.h"
#include "fieldgrid.h"
#include "fieldlimits.h"
#include "framelisting.h"
#include "generatedlogs.h"
#include "livecontroller.h"
#include "loadreportwindow.h"
#include "mainwindow.h"
#include "scripteddialogs.h"
#include "settingsparser.h"
#include "testlogs.h"
#include "trendchart.h"
#include "valuetexts.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

class TestWindowLook : public QObject, protected WindowFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots; if the logs can't be written, the failed
    // check keeps the remaining tests from running.
    void initTestCase() { QVERIFY(writeLogs()); }

    // The window is never shown here: client size, control geometry and texts must already be
    // right once the constructor returns. Texts are compared exactly, including the space that
    // ends the title, so tidying a string in the window means changing it here as well.
    void windowHasItsDesignedShape()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        QCOMPARE(w.windowTitle(), QStringLiteral("Corvex Telemetry Beacon Decoder (QX7RV) "));
        QCOMPARE(w.clientArea()->size(), QSize(686, 783));
        for (const char *name :
             {"MenuFileOpen", "MenuFileExit", "WriteCSVFile", "WriteTLMFile", "MnuInfo"})
            QVERIFY2(w.action(name), name);
        QCOMPARE(w.grid()->option(214)->text(), QStringLiteral("unkown Packet Cnt"));
        QVERIFY(w.grid()->unitLabel(0) && w.grid()->unitLabel(0)->text().isEmpty());
        // A field without a unit label or an option gives a null pointer, unlike field 0, whose
        // label exists with empty text. Code that walks over field numbers has to check for null.
        QVERIFY(!w.grid()->unitLabel(109) && !w.grid()->unitLabel(203));
        QVERIFY(!w.grid()->option(50));
        // Fields 12 and 13 exist, right of the visible area.
        QVERIFY(w.grid()->option(12)->geometry().x() >= w.clientArea()->width());
        QVERIFY(w.barsCheck()->isChecked());
        QVERIFY(w.grid()->valueBox(0)->isReadOnly());
        QCOMPARE(base(w.grid()->valueBox(0)), QColor(240, 240, 240));
        // Our own icon, drawn from its SVG.
        QVERIFY(!w.windowIcon().pixmap(32).isNull());
    }

    // A dark desktop leaves the panel as designed: dark text on the grey panel and white
    // boxes, drawn in the panel's own style.
    void readableUnderADarkDesktop_data()
    {
        // Two ways of getting a dark desktop: the Fusion row gets a dark palette set by the test,
        // the other row relies on the colours its style brings along.
        QTest::addColumn<QString>("style");
        QTest::newRow("dark palette") << "Fusion";
        QTest::newRow("Adwaita-Dark") << "Adwaita-Dark";
    }
    void readableUnderADarkDesktop()
    {
        QFETCH(QString, style);
        // Skips before anything global is changed, so there is nothing to put back on this path.
        if (!QStyleFactory::keys().contains(style, Qt::CaseInsensitive))
            QSKIP("style not installed");
        const QString oldStyle = QApplication::style()->name();
        const QPalette oldPalette = QApplication::palette();
        QApplication::setStyle(style);
        if (style == "Fusion") {
            QPalette dark(QColor(220, 220, 220), QColor(40, 40, 40));
            dark.setColor(QPalette::Text, QColor(230, 230, 230));
            dark.setColor(QPalette::Base, QColor(25, 25, 25));
            QApplication::setPalette(dark);
        }
        // Proves that the desktop really is dark; under a light one the contrast checks below
        // would pass without testing anything.
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 128);
        {
            // This scope destroys the window before the old palette and style return, so the
            // restoring doesn't restyle a live window.
            DecoderSession session;
            ScriptedDialogs dialogs;
            MainWindow w(session, dialogs);
            w.show();
            w.openLogs({path("A.kss")});
            // Contrast ratio as in the web accessibility guidelines: channels are made linear,
            // weighted into a luminance, then compared lighter over darker. Black on white gives
            // 1.05 / 0.05 = 21. Were the dark palette's text (220) to leak onto the panel (240),
            // the result would be about 0.92 / 0.77 = 1.2, well under the 3 asked for below.
            auto contrast = [](const QColor &a, const QColor &b) {
                auto lum = [](const QColor &c) {
                    auto lin = [](double v) {
                        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
                    };
                    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF())
                        + 0.0722 * lin(c.blueF());
                };
                const double la = lum(a), lb = lum(b);
                return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
            };
            const QStyle *panelStyle = w.clientArea()->style();
            for (QWidget *widget : w.clientArea()->findChildren<QWidget *>()) {
                // Compares style objects by address: a child that fell back to the application's
                // style fails here even if its colours happen to be readable.
                QVERIFY2(widget->style() == panelStyle, widget->metaObject()->className());
                const QPalette &p = widget->palette();
                // Line edits paint Text on Base, other widgets WindowText on Window, so the pair
                // of roles to measure depends on the widget's class.
                const bool box = qobject_cast<QLineEdit *>(widget);
                const QColor text = p.color(box ? QPalette::Text : QPalette::WindowText);
                const QColor back = p.color(box ? QPalette::Base : QPalette::Window);
                QVERIFY2(contrast(text, back) >= 3,
                         qPrintable(QStringLiteral("%1 %2: %3 on %4")
                                        .arg(widget->metaObject()->className(),
                                             widget->objectName(), text.name(), back.name())));
                QVERIFY(back.lightness() >= 200); // the designed light panel and boxes
            }
            const QImage panel = w.clientArea()->grab().toImage();
            QCOMPARE(panel.pixelColor(2, 2), QColor(240, 240, 240));
            // Inside the group boxes too: a box is a line round its controls, not a shade.
            const QList<QGroupBox *> boxes = w.clientArea()->findChildren<QGroupBox *>();
            // Fixes the number of boxes, so the loop below can't pass by finding none.
            QCOMPARE(boxes.size(), 4);
            for (const QGroupBox *box : boxes) {
                // A point just inside the lower left corner, 4 pixels in and 5 up, clear of the
                // title. It is mapped to the panel's coordinates because the picture was taken of
                // the whole panel.
                const QPoint inside = box->mapTo(w.clientArea(), QPoint(4, box->height() - 5));
                QCOMPARE(panel.pixelColor(inside), QColor(240, 240, 240));
            }
            // The menu bar's warnings (limits that could not be read, an archive that
            // cannot be read) read on the dark menu bar too.
            w.cornerStatus()->setNotice("limits.ini line 3 skipped", "details");
            w.cornerStatus()->setLive("following · cannot read the archive", true, "why");
            const QColor bar = w.menuBar()->palette().color(QPalette::Window);
            for (const QLabel *label : {w.cornerStatus()->notice(), w.cornerStatus()->live()})
                QVERIFY2(contrast(label->palette().color(QPalette::WindowText), bar) >= 3,
                         qPrintable(label->palette().color(QPalette::WindowText).name() + " on "
                                    + bar.name()));
        }
        // Later tests create their windows in this same process and expect the desktop as it was.
        QApplication::setPalette(oldPalette);
        QApplication::setStyle(oldStyle);
    }

    void pictureOfTheLoadedWindow()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Needs CORVEX_SOURCE_DIR in the environment to find the sample log.
        w.openLogs(
            {QString::fromLocal8Bit(qgetenv("CORVEX_SOURCE_DIR")) + "/samples/corvex-sample.kss"});
        QCOMPARE(w.view().counterText(), QStringLiteral("#1 / 300"));
        const QPixmap shot = w.clientArea()->grab();
        // A grab is measured in device pixels: at a ratio of 2 it is 1372 x 1566, which divides
        // back to 686 x 783.
        QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(686, 783));
        QCOMPARE(w.snapshotCanvas().size(), QSize(686, 783));
        const QImage image = shot.toImage();
        QCOMPARE(image.pixelColor(2, 2), QColor(240, 240, 240));
    }

    // Takes one window through four outcomes in turn: nothing loaded, converted, no converter, no
    // folder. The scripted dialogs collect messages throughout, so each expected count builds on
    // the one before, and an unchanged count means no dialog appeared.
    void snapshot()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        QCOMPARE(w.programDir(), QCoreApplication::applicationDirPath());
        w.setProgramDir(qEnvironmentVariable("CORVEX_BIN_DIR"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        w.snapshotButton()->click(); // nothing loaded
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QVERIFY(dialogs.messages[0].text.contains("no input file"));
        QVERIFY(w.snapshotButton()->isVisible() && w.barsCheck()->isVisible());

        QTemporaryDir shots(m_dir.filePath("snap kss XXXXXX")); // spaces, and "kss" in the folder
        // The path ends in a slash, as does the missing folder's further down.
        session.setImagePath(shots.path() + "/");
        w.openLogs({path("A.kss")});
        w.snapshotButton()->click();
        const QString bmp = shots.filePath("A.bmp");
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QCOMPARE(w.view().statusText(), shots.filePath("A.png") + " converted and saved");
        QVERIFY(w.snapshotButton()->isVisible() && w.barsCheck()->isVisible());
        QCOMPARE(w.snapshotCanvas().size(), QSize(686, 783));
        // The conversion may finish after click() has returned, so this waits until the PNG is
        // there and the BMP is gone, for up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shots.filePath("A.png")) && !QFile::exists(bmp),
                                 20000);

        // No converter: the BMP stays and the operator is told.
        QTemporaryDir empty;
        // The program folder and PATH are both pointed at an empty folder, so that no converter
        // installed on the machine is picked up instead.
        w.setProgramDir(empty.path());
        qputenv("PATH", empty.path().toLocal8Bit());
        w.snapshotButton()->click();
        QCOMPARE(dialogs.messages.size(), std::size_t(2));
        QCOMPARE(dialogs.messages[1].text, QStringLiteral("nconvert.exe not found"));
        QCOMPARE(dialogs.messages[1].title, QStringLiteral("Error"));
        QCOMPARE(dialogs.messages[1].icon, Dialogs::Icon::Information);
        QCOMPARE(w.view().statusText(), bmp + " saved");
        QVERIFY(QFile::exists(bmp));
        QCOMPARE(QImage(bmp).size(), QSize(686, 783));

        // A folder that is not there: a clear message, the controls back, no converter.
        session.setImagePath(shots.filePath("missing/"));
        w.snapshotButton()->click();
        // Only one message is added: the failed save is reported and the missing converter is not
        // mentioned again.
        QCOMPARE(dialogs.messages.size(), std::size_t(3));
        QVERIFY(dialogs.messages[2].text.startsWith("The snapshot was not saved"));
        QVERIFY(w.snapshotButton()->isVisible() && w.barsCheck()->isVisible());
    }

    void aboutWindowIsModelessAndSingle()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        w.action("MnuInfo")->trigger();
        AboutWindow *about = w.aboutWindow();
        QVERIFY(about && about->isVisible());
        // Without a parent, Qt does not delete this window along with the main one; the last lines
        // of this test check that closing the main window still gets rid of it.
        QVERIFY(!about->parent());
        QVERIFY(!about->isModal());
        w.action("MnuInfo")->trigger();
        // The same pointer comes back: a second trigger reuses the open window and doesn't create
        // another.
        QCOMPARE(w.aboutWindow(), about);
        QCOMPARE(about->findChild<QLabel *>("versionLabel")->text(),
                 QStringLiteral("Version 0.4.1    (30 June 2017)"));
        QVERIFY(!about->findChild<QLabel *>("disclaimerLabel")->text().isEmpty());
        QCOMPARE(about->windowTitle(), QStringLiteral("Info"));
        QVERIFY(!about->windowIcon().pixmap(32).isNull());
        QCOMPARE(about->size(), QSize(591, 283));
        const QGroupBox *versionBox = about->findChild<QGroupBox *>();
        const QImage picture = about->grab().toImage();
        // White inside the group box shows that it adds no shade of its own, here against a white
        // window and not the grey panel.
        QCOMPARE(picture.pixelColor(versionBox->mapTo(about, QPoint(4, versionBox->height() - 5))),
                 QColor(Qt::white));

        w.openLogs({path("A.kss")}); // the main window still works beside it
        QCOMPARE(session.frames().count(), std::size_t(5));
        about->close();
        // Retries while events are processed, since the window may be discarded only after close()
        // has returned.
        QTRY_VERIFY(!w.aboutWindow()); // closing discards it
        w.action("MnuInfo")->trigger();
        QVERIFY(w.aboutWindow());
        w.close();
        QTRY_VERIFY(!w.aboutWindow());
    }

    // Settings are applied on top of the current state: a value that is left unset keeps what was
    // there, so the button hidden by the first call stays hidden after the second, empty one.
    void settingsAtStartUp()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        Settings s;
        s.showSnapshotButton = false;
        s.imagePath = QStringLiteral("/Snaps/");
        w.applySettings(s);
        QVERIFY(!w.snapshotButton()->isVisible());
        QCOMPARE(session.imagePath(), QStringLiteral("/Snaps/"));
        w.applySettings(Settings {}); // a file that sets nothing changes nothing
        QVERIFY(!w.snapshotButton()->isVisible());
    }
};

// Supplies main(), which creates the application object that widgets need and then runs the slots.
QTEST_MAIN(TestWindowLook)
#include "tst_windowlook.moc"
