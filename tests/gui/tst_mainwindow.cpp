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

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    static QColor base(QLineEdit *box) { return box->palette().color(QPalette::Base); }

private slots:
    void initTestCase()
    {
        QVERIFY(writeGeneratedLog(path("b.kss"), 7, 60, 2));
        QVERIFY(writeGeneratedLog(path("A.kss"), 5, 60, 1));
        QVERIFY(writeGeneratedLog(path("c.kss"), 3, 60, 3));
        QVERIFY(writeGeneratedLog(path("big.kss"), 120, 40, 4));
    }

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
        QTest::addColumn<QString>("style");
        QTest::newRow("dark palette") << "Fusion";
        QTest::newRow("Adwaita-Dark") << "Adwaita-Dark";
    }
    void readableUnderADarkDesktop()
    {
        QFETCH(QString, style);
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
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 128);
        {
            DecoderSession session;
            ScriptedDialogs dialogs;
            MainWindow w(session, dialogs);
            w.show();
            w.openLogs({path("A.kss")});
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
                QVERIFY2(widget->style() == panelStyle, widget->metaObject()->className());
                const QPalette &p = widget->palette();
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
            QCOMPARE(boxes.size(), 4);
            for (const QGroupBox *box : boxes) {
                const QPoint inside = box->mapTo(w.clientArea(), QPoint(4, box->height() - 5));
                QCOMPARE(panel.pixelColor(inside), QColor(240, 240, 240));
            }
        }
        QApplication::setPalette(oldPalette);
        QApplication::setStyle(oldStyle);
    }

    void openReadsInOrderAndHighlightsTheDefaultField()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        dialogs.answers.push_back(QStringList {path("c.kss"), path("b.kss"), path("A.kss")});
        MainWindow w(session, dialogs);
        w.openLogs();
        QCOMPARE(w.selection().files(), QStringList({path("A.kss"), path("b.kss"), path("c.kss")}));
        QCOMPARE(session.frames().count(), std::size_t(15));
        QCOMPARE(session.frames().record(1).tlmNote, QStringLiteral("A.kss"));
        QCOMPARE(session.currentFile(), path("c.kss"));
        QCOMPARE(w.view().counterText(), QStringLiteral("#1 / 15"));
        QCOMPARE(w.view().statusText(), path("c.kss"));
        QVERIFY(w.grid()->option(215)->isChecked());
        QCOMPARE(base(w.grid()->valueBox(215)), QColor(255, 255, 192));
        QCOMPARE(base(w.grid()->valueBox(0)), QColor(Qt::white));
        QCOMPARE(base(w.grid()->valueBox(12)), QColor(Qt::white));
        QCOMPARE(w.chart()->pointCount(), std::size_t(15));
        QVERIFY(dialogs.messages.empty());

        // Selecting a field elsewhere clears the default field's button and moves the highlight.
        w.grid()->option(100)->click();
        QVERIFY(w.grid()->option(100)->isChecked());
        QVERIFY(!w.grid()->option(215)->isChecked());
        QCOMPARE(w.view().chartTitle(), QStringLiteral("Roll (deg)"));
        QCOMPARE(base(w.grid()->valueBox(100)), QColor(255, 255, 192));
        QCOMPARE(base(w.grid()->valueBox(215)), QColor(Qt::white));

        // A cancelled dialog reads the previous selection again.
        w.frameScroll()->setValue(9);
        QCOMPARE(w.view().counterText(), QStringLiteral("#9 / 15"));
        w.openLogs();
        QCOMPARE(dialogs.asked, 2);
        QCOMPARE(session.frames().count(), std::size_t(15));
        // The refresh after A.kss (5 frames) brought the position down to 5.
        QCOMPARE(w.view().counterText(), QStringLiteral("#5 / 15"));
        QCOMPARE(w.view().selectedField(), 215);
    }

    void cancelAtFirstUseReadsNothing()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.openLogs();
        QCOMPARE(session.frames().count(), std::size_t(0));
        QVERIFY(w.selection().files().isEmpty());
        QVERIFY(dialogs.messages.empty());
        // Nothing was ever read: the counter has nothing to count.
        QCOMPARE(w.view().counterText(), QString());
        QVERIFY(w.frameCounter()->text().isEmpty());
    }

    void tooManyFilesAndOpenErrors()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.openLogs({path("big.kss")});
        QCOMPARE(w.view().counterText(), QStringLiteral("#1 / 120"));

        QStringList many;
        for (int i = 0; i < 300; ++i)
            many << path(QStringLiteral("pass-%1.kss").arg(i, 4, 10, QChar('0')));
        dialogs.answers.push_back(many);
        w.openLogs();
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QCOMPARE(dialogs.messages[0].text,
                 QStringLiteral("Es wurden zu viele Dateien ausgew\u00e4hlt!"));
        QCOMPARE(dialogs.messages[0].icon, Dialogs::Icon::None);
        QCOMPARE(w.selection().files(), QStringList {path("big.kss")}); // kept
        // Nothing was read: nothing of the earlier load stays on show.
        QCOMPARE(w.view().counterText(), QStringLiteral("#0 / 0"));
        QVERIFY(w.grid()->valueBox(0)->text().isEmpty());
        QCOMPARE(w.chart()->pointCount(), std::size_t(0));

        dialogs.answers.push_back(QStringList {path("missing.kss"), path("A.kss")});
        w.openLogs();
        QCOMPARE(dialogs.messages.size(), std::size_t(2));
        QCOMPARE(dialogs.messages[1].title, QStringLiteral("Open Error"));
        QCOMPARE(dialogs.messages[1].icon, Dialogs::Icon::Critical);
        QVERIFY(dialogs.messages[1].text.startsWith(
            "The following error with " + path("missing.kss") + " occured: \r\nError # 2\r\n"));
        QCOMPARE(session.frames().count(), std::size_t(5));
    }

    void scrollingChangesTheFrameOnly()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.openLogs({path("big.kss")});
        w.selectField(1);
        const QString title = w.view().chartTitle();
        w.frameScroll()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(w.view().counterText(), QStringLiteral("#2 / 120"));
        QCOMPARE(w.grid()->valueBox(215)->text(), w.view().texts().values[215]);
        QCOMPARE(w.view().chartTitle(), title);
        QCOMPARE(w.view().selectedField(), 1);
        QCOMPARE(w.frameScroll()->maximum(), 120);
    }

    // Through a long load from the keyboard: the scroll bar takes the focus and steps by
    // one, ten or to either end; Go to Frame finds a frame by number or by time; the
    // counter tells which log the shown frame came from.
    void keyboardAndGoToFrame()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openLogs({path("big.kss"), path("c.kss")}); // 120 frames, then 3
        QScrollBar *scroll = w.frameScroll();
        QTest::mouseClick(scroll, Qt::LeftButton, {}, QPoint(scroll->width() / 2, 2));
        QTRY_VERIFY(scroll->hasFocus());
        scroll->setValue(1);
        struct Step
        {
            Qt::Key key;
            int frame;
        };
        for (const Step step :
             {Step {Qt::Key_Right, 2}, Step {Qt::Key_PageDown, 12}, Step {Qt::Key_Left, 11},
              Step {Qt::Key_PageUp, 1}, Step {Qt::Key_PageUp, 1}, Step {Qt::Key_End, 123},
              Step {Qt::Key_PageDown, 123}, Step {Qt::Key_Home, 1}}) {
            QTest::keyClick(scroll, step.key);
            QCOMPARE(w.view().position(), std::size_t(step.frame));
        }
        QCOMPARE(w.view().counterText(), QStringLiteral("#1 / 123"));
        QVERIFY(w.frameCounter()->toolTip().contains(path("big.kss")));

        // The wheel steps a frame a notch; Tab reaches the scroll bar from elsewhere.
        QWheelEvent wheel(QPointF(scroll->width() / 2.0, 2), scroll->mapToGlobal(QPointF(0, 0)), {},
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll, &wheel);
        QCOMPARE(w.view().position(), std::size_t(2));
        w.barsCheck()->setFocus();
        for (int tabs = 0; tabs < 300 && !scroll->hasFocus(); ++tabs)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(scroll->hasFocus());
        QTest::keyClick(scroll, Qt::Key_Home);

        // A later pass of the big log; c.kss repeats the times of its first pass.
        const QDateTime obc100 = *session.frames().record(100).obcTime;
        std::size_t passStart = 61;
        while (session.frames().rxTime(passStart) == session.frames().rxTime(passStart - 1))
            ++passStart;
        const QString rxPass = session.frames().rxTime(passStart);
        dialogs.goTos
            = {{GoToRequest::Kind::Number, "#121"},
               {GoToRequest::Kind::OnBoardTime, obc100.addSecs(-3).toString("yyyy-MM-dd HH:mm:ss")},
               {GoToRequest::Kind::ReceptionTime, rxPass},
               {GoToRequest::Kind::Number, "124"}};
        w.action("GoToFrame")->trigger();
        QCOMPARE(w.view().counterText(), QStringLiteral("#121 / 123"));
        QCOMPARE(scroll->value(), 121);
        QVERIFY(w.frameCounter()->toolTip().contains(path("c.kss")));
        w.action("GoToFrame")->trigger(); // the nearest frame at or after that moment
        QCOMPARE(w.view().position(), std::size_t(100));
        // The dialog showed where the operator was, and from which log.
        QCOMPARE(dialogs.goToContexts.back().shownFrame, std::size_t(121));
        QCOMPARE(dialogs.goToContexts.back().shownSource, path("c.kss"));
        QCOMPARE(dialogs.goToContexts.back().lastKind, GoToRequest::Kind::Number);
        w.frameScroll()->setValue(1);
        w.action("GoToFrame")->trigger();
        QCOMPARE(w.view().position(), passStart);
        QVERIFY(dialogs.messages.empty());
        w.action("GoToFrame")->trigger(); // past the last: a message, the frame stays
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QVERIFY(dialogs.messages[0].text.contains("1 to 123"));
        QCOMPARE(w.view().position(), passStart);

        for (const auto &[name, keys] :
             std::initializer_list<std::pair<const char *, QKeySequence>> {
                 {"MenuFileOpen", QKeySequence::Open},
                 {"MenuFileExit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
                 {"GoToFrame", QKeySequence(Qt::CTRL | Qt::Key_G)}})
            QCOMPARE(w.action(name)->shortcut(), keys);
    }

    void barsAndLine()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.barsCheck()->click(); // before any load: an empty chart, no crash
        QCOMPARE(w.chart()->pointCount(), std::size_t(0));
        w.openLogs({path("big.kss")});
        QVERIFY(!w.chart()->showsBars());
        w.selectField(7);
        w.barsCheck()->click();
        QVERIFY(w.chart()->showsBars());
        QCOMPARE(w.chart()->pointCount(), std::size_t(120));
    }

    void pictureOfTheLoadedWindow()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openLogs(
            {QString::fromLocal8Bit(qgetenv("CORVEX_SOURCE_DIR")) + "/samples/corvex-sample.kss"});
        QCOMPARE(w.view().counterText(), QStringLiteral("#1 / 300"));
        const QPixmap shot = w.clientArea()->grab();
        QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(686, 783));
        QCOMPARE(w.snapshotCanvas().size(), QSize(686, 783));
        const QImage image = shot.toImage();
        QCOMPARE(image.pixelColor(2, 2), QColor(240, 240, 240));
    }

    void exportsFromTheMenu()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.action("WriteTLMFile")->trigger();
        QCOMPARE(w.view().statusText(), QStringLiteral("no input file"));
        w.action("WriteCSVFile")->trigger();
        QCOMPARE(w.view().statusText(), QStringLiteral("no input file"));

        QTemporaryDir dir(m_dir.filePath("logs.2017.XXXXXX")); // a dot in the folder name
        const QString log = dir.filePath("pass1.2017.kss");
        QVERIFY(QFile::copy(path("A.kss"), log));
        w.openLogs({log});
        w.action("WriteTLMFile")->trigger();
        QCOMPARE(w.view().statusText(), dir.filePath("pass1.tlm") + " has been written");
        QCOMPARE(session.tlmPath(), dir.filePath("pass1.tlm"));
        w.action("WriteCSVFile")->trigger();
        QCOMPARE(w.view().statusText(), dir.filePath("pass1.csv") + " has been written");
        QVERIFY(QFile::exists(dir.filePath("pass1.csv")));

        // A log named like its own report is never overwritten.
        const QString tlmLog = dir.filePath("old.tlm");
        QVERIFY(QFile::copy(path("A.kss"), tlmLog));
        w.openLogs({tlmLog});
        w.action("WriteTLMFile")->trigger();
        QVERIFY(w.view().statusText().contains("would overwrite the log itself"));
        QCOMPARE(session.frames().count(), std::size_t(5));
        DecoderSession again;
        again.loadBatch({tlmLog});
        QCOMPARE(again.frames().count(), std::size_t(5));
    }

    // A log that was read and held no beacon gives the empty reports: the TLM file's banner,
    // underline, two empty lines and the 21 pair lines, and the CSV file's header alone.
    void logWithoutBeaconsGivesEmptyReports_data()
    {
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("empty log") << Bytes();
        QTest::newRow("reception time only") << rxBlock("2017-06-30 12:00:00");
    }
    void logWithoutBeaconsGivesEmptyReports()
    {
        QFETCH(Bytes, bytes);
        QTemporaryDir dir;
        const QString log = dir.filePath("quiet.kss");
        QVERIFY(writeFile(log, bytes));
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.openLogs({log});
        QCOMPARE(session.frames().count(), std::size_t(0));
        w.action("WriteTLMFile")->trigger();
        w.action("WriteCSVFile")->trigger();
        QFile tlm(dir.filePath("quiet.tlm"));
        QVERIFY2(tlm.open(QIODevice::ReadOnly), qPrintable(w.view().statusText()));
        const QList<QByteArray> lines = tlm.readAll().split('\n');
        QCOMPARE(lines.size(), 2 + 2 + 21 + 1); // the last line end leaves an empty piece
        QCOMPARE(lines[2], QByteArray("\r"));
        QCOMPARE(lines[3], QByteArray("\r"));
        QVERIFY(lines[4].startsWith("OBC Mode"));
        QFile csv(dir.filePath("quiet.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll().count("\r\n"), 1);
    }

    // No export may replace a good file: not after an Open that read nothing, not when its
    // name is another log of the load, not through a link placed beside the log.
    void exportsNeverReplaceGoodFiles()
    {
        QTemporaryDir dir;
        auto contentOf = [](const QString &file) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        session.setImagePath(dir.path() + "/");
        const QString log = dir.filePath("pass1.kss");
        QVERIFY(QFile::copy(path("A.kss"), log));
        w.openLogs({log});
        w.action("WriteCSVFile")->trigger();
        const QByteArray good = contentOf(dir.filePath("pass1.csv"));
        QCOMPARE(good.count("\r\n"), 6);

        QStringList many;
        for (int i = 0; i < 300; ++i)
            many << dir.filePath(QStringLiteral("pass-%1.kss").arg(i, 4, 10, QChar('0')));
        dialogs.answers.push_back(many);
        w.openLogs();
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        for (const char *command : {"WriteCSVFile", "WriteTLMFile"}) {
            w.action(command)->trigger();
            QCOMPARE(w.view().statusText(), QStringLiteral("no frames loaded"));
        }
        w.snapshotButton()->click();
        QVERIFY(w.view().statusText().contains("no frames loaded"));
        QCOMPARE(contentOf(dir.filePath("pass1.csv")), good);
        QVERIFY(!QFile::exists(dir.filePath("pass1.tlm")));
        QVERIFY(!QFile::exists(dir.filePath("pass1.bmp")));

        // A log that happens to be named like another log's export, read in the same load.
        const QString csvLog = dir.filePath("pass1.csv");
        QVERIFY(QFile::remove(csvLog));
        QVERIFY(QFile::copy(path("b.kss"), csvLog));
        const QByteArray logBytes = contentOf(csvLog);
        w.openLogs({csvLog, log}); // pass1.kss is read last
        QCOMPARE(session.currentFile(), log);
        w.action("WriteCSVFile")->trigger();
        QVERIFY2(w.view().statusText().contains("another log of this load"),
                 qPrintable(w.view().statusText()));
        QCOMPARE(contentOf(csvLog), logBytes);

        // A link named like the export points elsewhere: refused, its target untouched.
        const QString elsewhere = dir.filePath("elsewhere.txt");
        QVERIFY(writeFile(elsewhere, bytesOf("not yours")));
        QVERIFY(QFile::link(elsewhere, dir.filePath("pass1.tlm")));
        w.openLogs({log});
        w.action("WriteTLMFile")->trigger();
        QVERIFY2(w.view().statusText().contains("symbolic link"),
                 qPrintable(w.view().statusText()));
        QVERIFY(!w.view().statusText().contains("has been written"));
        QCOMPARE(contentOf(elsewhere), QByteArray("not yours"));
    }

    // A batch whose first log is a pipe that delivers three frames and then stays silent:
    // while it loads the exports are unavailable and Go to Frame is safe although the
    // position is still the earlier load's; Exit, Stop and a new Open each end the batch.
    void batchCanBeLeftAtAnyMoment_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("cancelOpen");
        QTest::newRow("Exit") << "MenuFileExit" << false;
        QTest::newRow("Stop Loading") << "StopLoading" << false;
        QTest::newRow("a new Open") << "MenuFileOpen" << false;
        QTest::newRow("a new Open, cancelled") << "MenuFileOpen" << true;
    }
    void batchCanBeLeftAtAnyMoment()
    {
        QFETCH(QString, command);
        QFETCH(bool, cancelOpen);
        QTemporaryDir dir;
        const QString pipe = dir.filePath("0-pipe.kss");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString log = dir.filePath("1-pass.kss");
        QVERIFY(QFile::copy(path("A.kss"), log));
        QFile c(path("c.kss"));
        QVERIFY(c.open(QIODevice::ReadOnly));
        const QByteArray threeFrames = c.readAll();
        std::atomic<bool> done = false;
        std::thread writer([&] {
            int fd = -1;
            while (fd < 0 && !done) // until the window opens the pipe
                fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                return;
            if (::write(fd, threeFrames.constData(), std::size_t(threeFrames.size()))
                != threeFrames.size())
                qWarning("the writer could not write the frames");
            while (!done)
                std::this_thread::yield();
            ::close(fd);
        });

        DecoderSession session;
        ScriptedDialogs dialogs;
        if (!cancelOpen)
            dialogs.answers.push_back(QStringList {path("c.kss")});
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openLogs({path("big.kss")});
        w.frameScroll()->setValue(120);

        struct Seen
        {
            bool loading = false, csv = true, tlm = true, snapshot = true, stop = false;
            QString reportedFile;
        } seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &w, [&] {
            if (session.frames().count() < 3)
                return; // the pipe's frames are in; the pipe stays open and silent
            poll.stop();
            const QTableWidget *report = w.loadReportWindow()->table();
            seen = {w.isLoading(),
                    w.action("WriteCSVFile")->isEnabled(),
                    w.action("WriteTLMFile")->isEnabled(),
                    w.snapshotButton()->isEnabled(),
                    w.action("StopLoading")->isEnabled(),
                    report->rowCount() ? report->item(0, 0)->text() : QString()};
            w.writeCsvFile(); // even when called directly: nothing is written
            w.action("GoToFrame")->trigger(); // shown frame 120 of 3 so far
            w.action(command)->trigger();
        });
        poll.start(20);
        w.openLogs({log, pipe});
        done = true;
        writer.join();

        QVERIFY(seen.loading && seen.stop);
        QVERIFY(!seen.csv && !seen.tlm && !seen.snapshot);
        QCOMPARE(seen.reportedFile, path("big.kss")); // the last completed load
        QCOMPARE(dialogs.goToContexts.size(), std::size_t(1));
        QCOMPARE(dialogs.goToContexts[0].shownFrame, std::size_t(0));
        QVERIFY(!QFile::exists(dir.filePath("0-pipe.csv")));
        QVERIFY(!w.isLoading());
        QVERIFY(w.action("WriteCSVFile")->isEnabled() && w.snapshotButton()->isEnabled());
        QVERIFY(!w.action("StopLoading")->isEnabled());
        if (command == "MenuFileExit") {
            QVERIFY(!w.isVisible());
        } else if (command == "StopLoading") {
            QVERIFY(w.isVisible());
            QVERIFY2(w.view().statusText().contains("reading stopped"),
                     qPrintable(w.view().statusText()));
            // What was read stays on show, but it is not the whole of its logs: no export.
            QCOMPARE(w.view().counterText(), QStringLiteral("#3 / 3"));
            // The report shows the pipe as far as it was read, and no row for the log
            // the stop left unread.
            const QTableWidget *report = w.loadReportWindow()->table();
            QCOMPARE(report->rowCount(), 2);
            QCOMPARE(report->item(0, 0)->text(), pipe);
            QCOMPARE(report->item(0, 3)->text(), QStringLiteral("3"));
            w.action("WriteCSVFile")->trigger();
            QVERIFY2(w.view().statusText().contains("stopped"), qPrintable(w.view().statusText()));
            QVERIFY(!QFile::exists(dir.filePath("0-pipe.csv")));
        } else {
            // The new Open runs once the stopped batch has returned; cancelling it does not
            // read the stopped batch again.
            QTRY_COMPARE(dialogs.asked, 1);
            QTRY_COMPARE(session.frames().count(), std::size_t(cancelOpen ? 0 : 3));
            QCOMPARE(w.selection().files(),
                     cancelOpen ? QStringList({pipe, log}) : QStringList {path("c.kss")});
            QVERIFY(!w.isLoading());
        }
    }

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
        session.setImagePath(shots.path() + "/");
        w.openLogs({path("A.kss")});
        w.snapshotButton()->click();
        const QString bmp = shots.filePath("A.bmp");
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QCOMPARE(w.view().statusText(), shots.filePath("A.png") + " converted and saved");
        QVERIFY(w.snapshotButton()->isVisible() && w.barsCheck()->isVisible());
        QCOMPARE(w.snapshotCanvas().size(), QSize(686, 783));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shots.filePath("A.png")) && !QFile::exists(bmp),
                                 20000);

        // No converter: the BMP stays and the operator is told.
        QTemporaryDir empty;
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
        QCOMPARE(dialogs.messages.size(), std::size_t(3));
        QVERIFY(dialogs.messages[2].text.startsWith("The snapshot was not saved"));
        QVERIFY(w.snapshotButton()->isVisible() && w.barsCheck()->isVisible());
    }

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

    // View, after the menus that were there before, opens the report of the last load
    // beside the main window; it follows each new load while it is open.
    void loadReportFromTheViewMenu()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QStringList menus;
        for (const QAction *a : w.menuBar()->actions())
            menus << a->text();
        QCOMPARE(menus, QStringList({"File", "TLM File", "Info", "View"}));

        w.action("LoadReport")->trigger();
        LoadReportWindow *report = w.loadReportWindow();
        QVERIFY(report->isVisible() && !report->isModal());
        QTableWidget *table = report->table();
        QCOMPARE(table->rowCount(), 0); // nothing loaded yet
        QStringList header;
        for (int c = 0; c < table->columnCount(); ++c)
            header << table->horizontalHeaderItem(c)->text();
        QCOMPARE(header, loadReportColumns());
        QVERIFY(report->notes()->isReadOnly());
        QVERIFY(report->notes()->toPlainText().isEmpty());

        w.openLogs({path("b.kss"), path("A.kss")});
        auto cell = [&](int row, const char *column) {
            return table->item(row, int(loadReportColumns().indexOf(column)))->text();
        };
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(cell(0, "file"), path("A.kss"));
        QCOMPARE(cell(0, "beacons"), QStringLiteral("5"));
        QCOMPARE(cell(1, "file"), path("b.kss"));
        QCOMPARE(cell(1, "beacons"), QStringLiteral("7"));
        QCOMPARE(cell(2, "file"), QStringLiteral("total"));
        QCOMPARE(cell(2, "beacons"), QStringLiteral("12"));
        QCOMPARE(cell(2, "first_obc"), cell(0, "first_obc"));
        QCOMPARE(cell(2, "last_rx"), cell(1, "last_rx"));
        QVERIFY(!cell(2, "first_obc").isEmpty());

        dialogs.answers.push_back(QStringList {path("missing.kss")});
        w.openLogs();
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(cell(0, "file"), path("missing.kss"));
        QVERIFY(!cell(0, "error").isEmpty());
        QVERIFY(cell(0, "first_obc").isEmpty());

        report->setNotes({"conf.ini line 3 not understood", "conf.ini line 7 not understood"});
        QCOMPARE(report->notes()->toPlainText(),
                 QStringLiteral("conf.ini line 3 not understood\nconf.ini line 7 not understood"));
        w.close();
        QVERIFY(!report->isVisible());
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
        QVERIFY(!about->parent());
        QVERIFY(!about->isModal());
        w.action("MnuInfo")->trigger();
        QCOMPARE(w.aboutWindow(), about);
        QCOMPARE(about->findChild<QLabel *>("versionLabel")->text(),
                 QStringLiteral("Version 0.4.1    (30 June 2017)"));
        QVERIFY(!about->findChild<QLabel *>("disclaimerLabel")->text().isEmpty());
        QCOMPARE(about->windowTitle(), QStringLiteral("Info"));
        QVERIFY(!about->windowIcon().pixmap(32).isNull());
        QCOMPARE(about->size(), QSize(591, 283));
        const QGroupBox *versionBox = about->findChild<QGroupBox *>();
        const QImage picture = about->grab().toImage();
        QCOMPARE(picture.pixelColor(versionBox->mapTo(about, QPoint(4, versionBox->height() - 5))),
                 QColor(Qt::white));

        w.openLogs({path("A.kss")}); // the main window still works beside it
        QCOMPARE(session.frames().count(), std::size_t(5));
        about->close();
        QTRY_VERIFY(!w.aboutWindow()); // closing discards it
        w.action("MnuInfo")->trigger();
        QVERIFY(w.aboutWindow());
        w.close();
        QTRY_VERIFY(!w.aboutWindow());
    }

    // Values beyond their limits are marked in their box, named in its tooltip and drawn as
    // dashed lines on the chart; the selection's yellow stays as it is.
    void limitsMarkValues()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.openLogs({path("A.kss")});
        const BeaconRecord first = session.frames().record(1);
        const double volts = first.values[1];
        const double eps = first.values[7];
        w.applyLimits(parseLimits(QStringLiteral("Battery Voltage = , , %1, %2\n"
                                                 "7 = , %3, , \n"
                                                 "EPS Temp = nonsense\n")
                                      .arg(volts - 2)
                                      .arg(volts - 1)
                                      .arg(eps + 1)
                                      .toUtf8()));
        ValueBox *battery = w.grid()->valueBox(1);
        QCOMPARE(battery->limitState(), LimitState::Alarm);
        QVERIFY2(battery->toolTip().startsWith("above red high "), qPrintable(battery->toolTip()));
        QVERIFY(battery->toolTip().endsWith(" V"));
        QCOMPARE(w.grid()->valueBox(7)->limitState(), LimitState::Caution);
        QCOMPARE(w.grid()->valueBox(2)->limitState(), LimitState::Normal);
        QCOMPARE(w.grid()->valueBox(2)->toolTip(), QString());
        // The frame drawn round the box, in the alarm colour.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QImage picture = battery->grab().toImage();
        QCOMPARE(picture.pixelColor(1, picture.height() / 2), ValueBox::AlarmColor);
        // The line the operator wrote wrong, said once.
        QVERIFY2(w.view().statusText().contains("limits.ini line 3"),
                 qPrintable(w.view().statusText()));
        QVERIFY(w.loadReportWindow()->notes()->toPlainText().contains("limits.ini line 3"));
        // The next load takes the status line; the notice at the menu bar's end stays.
        w.openLogs({path("A.kss")});
        QVERIFY(!w.view().statusText().contains("limits.ini"));
        QLabel *notice = w.cornerStatus()->notice();
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->text().contains("limits.ini line 3"), qPrintable(notice->text()));
        QVERIFY(notice->visibleRegion().boundingRect().width() > 0);

        w.selectField(1);
        QCOMPARE(base(battery), QColor(255, 255, 192)); // still the selection's yellow
        QCOMPARE(w.chart()->limitLineCount(), std::size_t(2));
        w.selectField(2);
        QCOMPARE(w.chart()->limitLineCount(), std::size_t(0));

        // Within wide limits all is normal again.
        w.applyLimits(parseLimits("1 = -100, -50, 50, 100\n"));
        QCOMPARE(battery->limitState(), LimitState::Normal);
        QCOMPARE(battery->toolTip(), QString());
        QVERIFY(!notice->isVisible());
    }

    // The chart as the operator uses it, with the mouse.
    void chartReadsAndNavigates()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TrendChart *chart = w.chart();
        QCustomPlot *plot = chart->plot();
        // Nothing loaded: the chart's own tooltip.
        QTest::mouseMove(plot, plot->rect().center());
        QCOMPARE(chart->toolTipText(), QStringLiteral("graphical value"));
        w.openLogs({path("big.kss")});
        w.selectField(1);
        const int y = plot->axisRect()->rect().center().y();
        auto pixelOf = [&](double key) {
            return QPoint(static_cast<int>(std::lround(plot->xAxis->coordToPixel(key))), y);
        };

        // Pointing at frame 30 reads it; off the frames, the chart's tooltip again.
        QTest::mouseMove(plot, QPoint(2, y));
        QCOMPARE(chart->toolTipText(), QStringLiteral("graphical value"));
        QTest::mouseMove(plot, pixelOf(30));
        QCOMPARE(chart->toolTipText(), chart->lastReadout());
        QVERIFY2(chart->lastReadout().startsWith("Frame 30 of 120\nRX time: "),
                 qPrintable(chart->lastReadout()));
        // The value as frame 30's box would show it, with its unit.
        const QString volts = frameTexts(session.frames().record(30), w.view().locale()).values[1];
        QVERIFY(!volts.isEmpty());
        QVERIFY2(chart->lastReadout().contains("\nBattery Voltage: " + volts + " V\n"),
                 qPrintable(chart->lastReadout()));
        QVERIFY(chart->lastReadout().endsWith(" V\nFile: big.kss"));

        // A click shows it: scroll bar, counter and marker follow.
        QTest::mouseClick(plot, Qt::LeftButton, {}, pixelOf(30));
        QCOMPARE(w.view().position(), std::size_t(30));
        QCOMPARE(w.frameScroll()->value(), 30);
        QCOMPARE(chart->markerKey(), 30.0);
        // The chart took no keys from the frame scroll bar: the arrows still step frames.
        QTest::keyClick(plot, Qt::Key_Right);
        QCOMPARE(w.view().position(), std::size_t(31));
        QCOMPARE(chart->markerKey(), 31.0);

        // The wheel zooms around the pointer; the frame under it stays under it.
        QWheelEvent wheel(pixelOf(60), plot->mapToGlobal(pixelOf(60)), {}, QPoint(0, 120 * 3),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &wheel);
        const KeyRange zoomed = chart->zoom().visible();
        QVERIFY(zoomed.width() < 119 * 0.6);
        QVERIFY(zoomed.lo < 60 && zoomed.hi > 60);
        QCOMPARE(chart->frameAtPixel(pixelOf(60)), std::size_t(60));
        // Narrower than the pixels: every visible frame is a bar of its own.
        const auto visibleFrames = static_cast<std::size_t>(std::floor(zoomed.hi))
            - static_cast<std::size_t>(std::ceil(zoomed.lo)) + 1;
        QCOMPARE(chart->drawnPoints(), visibleFrames);

        // Dragging pans by what the pointer moved.
        const QPoint from = pixelOf(60);
        QTest::mousePress(plot, Qt::LeftButton, {}, from);
        QTest::mouseMove(plot, from + QPoint(40, 0));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, from + QPoint(40, 0));
        QVERIFY(chart->zoom().visible().lo < zoomed.lo);
        QCOMPARE(chart->zoom().visible().width(), zoomed.width());
        QCOMPARE(w.view().position(), std::size_t(31)); // a drag is no click

        // Ctrl with the wheel zooms the values, which then stay as set.
        const QCPRange fitted = plot->yAxis->range();
        QWheelEvent valueWheel(pixelOf(60), plot->mapToGlobal(pixelOf(60)), {}, QPoint(0, 120),
                               Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &valueWheel);
        const QCPRange zoomedValues = plot->yAxis->range();
        QVERIFY(zoomedValues.size() < fitted.size() * 0.9);
        w.selectField(2);
        QCOMPARE(plot->yAxis->range(), zoomedValues);

        // Home on the chart shows the whole load again, values fitted.
        plot->setFocus();
        QTest::keyClick(plot, Qt::Key_Home);
        QVERIFY(chart->zoom().isWhole());
        QVERIFY(plot->yAxis->range() != zoomedValues);
        w.selectField(1);
        QCOMPARE(w.view().position(), std::size_t(31));

        // A band drawn with the right button zooms to it; a double click undoes it.
        QTest::mousePress(plot, Qt::RightButton, {}, pixelOf(20));
        QTest::mouseMove(plot, pixelOf(40));
        QTest::mouseRelease(plot, Qt::RightButton, {}, pixelOf(40));
        QVERIFY(std::abs(chart->zoom().visible().lo - 20) < 1);
        QVERIFY(std::abs(chart->zoom().visible().hi - 40) < 1);
        // As a mouse sends it: a click, then the double click. The first click shows the
        // frame under the pointer for a moment; the double click takes it back.
        const std::size_t shown = w.view().position();
        QTest::mouseClick(plot, Qt::LeftButton, {}, pixelOf(30));
        QTest::mouseDClick(plot, Qt::LeftButton, {}, pixelOf(30));
        QVERIFY(chart->zoom().isWhole());
        QCOMPARE(w.view().position(), shown);
        // Backspace goes back through the zooms: the band, then the whole load before it.
        QTest::keyClick(plot, Qt::Key_Backspace);
        QVERIFY(std::abs(chart->zoom().visible().lo - 20) < 1);
        QTest::keyClick(plot, Qt::Key_Backspace);
        QVERIFY(chart->zoom().isWhole());

        // Ctrl+Page Down and Up go from pass to pass (they start at frames 1, 42, 77 and 117,
        // hours apart).
        w.showFrame(5);
        QTest::keyClick(plot, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(w.view().position(), std::size_t(42));
        QTest::keyClick(plot, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(w.view().position(), std::size_t(77));
        QTest::keyClick(plot, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(w.view().position(), std::size_t(42));
        w.showFrame(shown);

        // The on-board axis: frames on their clock, three passes with gaps between them.
        chart->setAxis(ChartAxis::OnBoard);
        QVERIFY(chart->zoom().whole().width() > 3 * 60 * 60);
        QCOMPARE(chart->markerKey(), chart->series().keyOf(w.view().position()));
        w.setBarChart(false);
        QCOMPARE(chart->axis(), ChartAxis::OnBoard); // kept across a redraw
        QTest::mouseMove(plot, pixelOf(chart->series().keyOf(85)));
        QVERIFY2(chart->lastReadout().startsWith("Frame 85 of 120"),
                 qPrintable(chart->lastReadout()));
        chart->setAxis(ChartAxis::Frames);
        QVERIFY(chart->zoom().isWhole());
    }

    // Frames from a TNC join the load as they arrive: the view follows the newest unless
    // the operator scrolled back, and the recording opens to the same frames.
    void liveFramesFromATnc()
    {
        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString recording = path("live.kss");
        QFile::remove(recording);
        QVERIFY(
            w.connectTo({TncTarget::Kind::Tcp, "127.0.0.1", tnc.serverPort(), {}, 0}, recording));
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 10000);
        QTcpSocket *peer = tnc.nextPendingConnection();
        QTRY_VERIFY_WITH_TIMEOUT(w.live()->isConnected(), 10000);
        QVERIFY(w.action("MenuFileDisconnect")->isEnabled());
        QVERIFY(w.liveStatus()->isVisible());
        w.selectField(1); // chosen while waiting for the pass: it stays when frames come

        auto send = [&](int from, int count) {
            Bytes blocks;
            for (int i = from; i < from + count; ++i)
                blocks = concat({blocks,
                                 beaconBlock(frameWith({{21, static_cast<std::uint8_t>(i % 3)}},
                                                       static_cast<std::uint8_t>(i)))});
            peer->write(toQByteArray(blocks));
            peer->flush();
        };
        send(1, 5);
        QTRY_COMPARE_WITH_TIMEOUT(w.view().maximum(), std::size_t(5), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(w.view().position(), std::size_t(5), 10000);
        QCOMPARE(w.view().counterText(), QStringLiteral("#5 / 5"));
        send(6, 3);
        QTRY_COMPARE_WITH_TIMEOUT(w.view().position(), std::size_t(8), 10000); // follows
        QTRY_COMPARE_WITH_TIMEOUT(w.chart()->pointCount(), std::size_t(8), 5000);
        QCOMPARE(w.view().selectedField(), 1);
        QCOMPARE(w.view().chartTitle(), TelemetryView::chartTitleFor(1));
        QCOMPARE(w.chart()->markerKey(), 8.0);
        QVERIFY2(w.liveStatus()->text().contains("connected to 127.0.0.1:"),
                 qPrintable(w.liveStatus()->text()));
        QVERIFY(w.liveStatus()->text().contains("8 frames"));

        w.showFrame(3); // scrolled back: stays there while frames arrive
        send(9, 4);
        QTRY_COMPARE_WITH_TIMEOUT(w.view().maximum(), std::size_t(12), 10000);
        QCOMPARE(w.view().position(), std::size_t(3));
        QCOMPARE(w.view().counterText(), QStringLiteral("#3 / 12"));

        // A zoom holding the newest frame moves on with it at its width; once the newest is
        // the frame shown, the zoom ends at the load's end; a zoom scrolled back stays.
        QTRY_COMPARE_WITH_TIMEOUT(w.chart()->pointCount(), std::size_t(12), 5000);
        w.chart()->zoomAround(12, 0.5);
        const double width = w.chart()->zoom().visible().width();
        send(13, 4);
        QTRY_COMPARE_WITH_TIMEOUT(w.chart()->pointCount(), std::size_t(16), 5000);
        QCOMPARE(w.chart()->zoom().visible().width(), width);
        QVERIFY(w.chart()->zoom().visible().hi >= 16);
        w.chart()->zoomAround(2, 0.5);
        w.showFrame(16);
        send(17, 2);
        QTRY_COMPARE_WITH_TIMEOUT(w.chart()->pointCount(), std::size_t(18), 5000);
        QCOMPARE(w.chart()->zoom().visible().hi, 18.5);
        QCOMPARE(w.view().position(), std::size_t(18));
        w.showFrame(3);
        w.chart()->zoomAround(2, 100);
        w.chart()->zoomAround(2, 0.25);
        const KeyRange back = w.chart()->zoom().visible();
        send(19, 2);
        QTRY_COMPARE_WITH_TIMEOUT(w.chart()->pointCount(), std::size_t(20), 5000);
        QVERIFY(w.chart()->zoom().visible() == back);

        // Open asks first; a no keeps the connection.
        w.openLogs();
        QCOMPARE(dialogs.questions.size(), std::size_t(1));
        QVERIFY(w.live()->isActive());
        QCOMPARE(dialogs.asked, 0);
        // So does another Connect.
        dialogs.tncAnswer = TncTarget {TncTarget::Kind::Tcp, "127.0.0.1", 1, {}, 0};
        w.action("MenuFileConnect")->trigger();
        QCOMPARE(dialogs.questions.size(), std::size_t(2));
        QVERIFY(dialogs.questions[1].contains("connect to 127.0.0.1:1 instead"));
        QCOMPARE(w.live()->target().port, tnc.serverPort());
        QVERIFY(w.live()->isActive());

        QVERIFY(w.view().statusText().startsWith("recording to "));
        w.disconnectTnc();
        QVERIFY(!w.live()->isActive());
        QVERIFY(!w.action("MenuFileDisconnect")->isEnabled());
        QCOMPARE(w.view().maximum(), std::size_t(20)); // what came stays loaded
        QCOMPARE(w.view().statusText(), "disconnected; recorded to " + recording);
        w.openLogs({recording});
        QCOMPARE(session.frames().count(), std::size_t(20));
        for (std::size_t n = 1; n <= 20; ++n)
            QCOMPARE(session.frames().frame(n)[20], std::uint8_t((n) % 3));
        delete peer;
    }

    // Connect asks before the frames on show go, and they go only once the TNC answers: a
    // refusal, or a TNC that cannot be reached, leaves them in view. The next Connect offers
    // the target used last, also one given on the command line.
    void connectKeepsTheLoadUntilTheTncAnswers()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const TncTarget nobody {TncTarget::Kind::Tcp, "127.0.0.1", probe.serverPort(), {}, 0};
        probe.close();
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.openLogs({path("A.kss")});
        w.showFrame(2);

        dialogs.tncAnswer = nobody;
        w.action("MenuFileConnect")->trigger(); // no: nothing changes
        QCOMPARE(dialogs.questionTitles, std::vector<QString> {"Connect to TNC"});
        QVERIFY2(dialogs.questions[0].contains("replace the 5 frames on show"),
                 qPrintable(dialogs.questions[0]));
        QVERIFY(!w.live()->isActive());
        QCOMPARE(w.view().counterText(), QStringLiteral("#2 / 5"));

        dialogs.confirms = {true};
        const QString recording = path("nobody.kss");
        QFile::remove(recording);
        QVERIFY(w.connectTo(nobody, recording)); // as --kiss-tcp does
        // Refused: said, and tried again or given up; either way the load stays.
        QTRY_VERIFY_WITH_TIMEOUT(w.live()->statusText({}).contains("refused"), 10000);
        QCOMPARE(session.frames().count(), std::size_t(5));
        QCOMPARE(w.view().counterText(), QStringLiteral("#2 / 5"));
        w.disconnectTnc();
        QCOMPARE(session.frames().count(), std::size_t(5));
        QVERIFY(!QFile::exists(recording));

        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        dialogs.tncAnswer = TncTarget {TncTarget::Kind::Tcp, "127.0.0.1", tnc.serverPort(), {}, 0};
        dialogs.confirms = {true};
        w.action("MenuFileConnect")->trigger();
        QCOMPARE(dialogs.tncSuggestions.size(), std::size_t(2));
        QCOMPARE(dialogs.tncSuggestions[1].port, nobody.port); // the one used last
        QTRY_VERIFY_WITH_TIMEOUT(w.live()->isConnected(), 10000);
        QCOMPARE(session.frames().count(), std::size_t(0));
        QVERIFY(w.view().statusText().startsWith("recording to "));
        w.disconnectTnc();
    }

    // A TNC not running yet is tried again, said in the status line and the indicator, no
    // dialog; the window stays usable, and Disconnect ends the trying.
    void unreachableTncLeavesTheWindowUsable()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        QVERIFY(w.connectTo({TncTarget::Kind::Tcp, "127.0.0.1", port, {}, 0}, path("refused.kss")));
        const QString target = QStringLiteral("127.0.0.1:%1").arg(port);
        QTRY_VERIFY_WITH_TIMEOUT(w.view().statusText().endsWith("; retrying in 1 s"), 10000);
        QVERIFY2(w.view().statusText().startsWith(target + ": "),
                 qPrintable(w.view().statusText()));
        QVERIFY2(w.view().statusText().contains("refused", Qt::CaseInsensitive),
                 qPrintable(w.view().statusText()));
        QTRY_VERIFY_WITH_TIMEOUT(w.view().statusText().endsWith("; retrying in 2 s"), 10000);
        QVERIFY(w.liveStatus()->text().startsWith(w.view().statusText()));
        QVERIFY(dialogs.messages.empty());
        QVERIFY(w.live()->isActive());
        QVERIFY(w.action("MenuFileDisconnect")->isEnabled());

        w.action("MenuFileDisconnect")->trigger();
        QVERIFY(!w.live()->isActive());
        QCOMPARE(w.view().statusText(), QStringLiteral("disconnected; nothing was recorded"));
        QTcpServer late; // no attempt reaches a TNC that starts after Disconnect
        QVERIFY(late.listen(QHostAddress::LocalHost, port));
        QTest::qWait(2500);
        QVERIFY(!late.hasPendingConnections());
        late.close();

        w.openLogs({path("A.kss")}); // no question: nothing is connected
        QVERIFY(dialogs.questions.empty());
        QCOMPARE(session.frames().count(), std::size_t(5));
        QVERIFY(!QFile::exists(path("refused.kss"))); // no empty recording left behind
        // A recording that cannot be made (a log is there): said at once, nothing connects.
        QVERIFY(!w.connectTo({TncTarget::Kind::Tcp, "127.0.0.1", port, {}, 0}, path("A.kss")));
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QVERIFY(dialogs.messages[0].text.startsWith("cannot record to "));
    }

    // An archive opens like a load: its frames in on-board order, frame 1 on show.
    void opensAnArchive()
    {
        const QString db = path("window.db");
        QFile::remove(db);
        {
            QString error;
            Archive archive;
            QVERIFY2(archive.open(*parseArchiveLocation(db, error), Archive::Access::Import, error),
                     qPrintable(error));
            for (const char *name : {"A.kss", "b.kss"})
                QVERIFY(archive.importLog(path(name), "GS1").ok);
        }
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        QVERIFY(w.openArchive({db, std::nullopt, std::nullopt}));
        QCOMPARE(w.view().counterText(), QStringLiteral("#1 / 12"));
        QVERIFY(!w.grid()->valueBox(1)->text().isEmpty());
        QCOMPARE(w.chart()->pointCount(), std::size_t(12));
        for (std::size_t n = 2; n <= 12; ++n)
            QVERIFY(obcSecondsOf(session.frames(), n - 1) <= obcSecondsOf(session.frames(), n));

        QVERIFY(
            !w.openArchive({"postgresql://nobody@127.0.0.1:1/none", std::nullopt, std::nullopt}));
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QVERIFY(dialogs.messages[0].text.startsWith("cannot open the archive"));
        QCOMPARE(w.view().counterText(), QStringLiteral("#1 / 12")); // the load stays
    }

    // A large archive reads with the window alive: Stop keeps what was read so far; rows
    // that are no beacon are passed by and said, in the status line and the load report.
    void archiveLoadStopsAndCountsDamage()
    {
        const QString db = path("large.db");
        QFile::remove(db);
        QVERIFY(writeGeneratedLog(path("large.kss"), 30000, 600, 6));
        {
            QString error;
            Archive archive;
            QVERIFY(archive.open(*parseArchiveLocation(db, error), Archive::Access::Import, error));
            QVERIFY(archive.importLog(path("large.kss"), "GS1").ok);
        }
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        // Taken by the first round of events the load lets run.
        QTimer::singleShot(0, &w, [&w] { w.stopLoading(); });
        QVERIFY(w.openArchive({db, std::nullopt, std::nullopt}));
        QCOMPARE(session.frames().count(), std::size_t(8192)); // the first round of events
        QVERIFY2(w.view().statusText().contains("reading stopped"),
                 qPrintable(w.view().statusText()));

        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "damage");
            raw.setDatabaseName(db);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            QVERIFY(q.exec("UPDATE frames SET raw = X'00' WHERE id IN (5, 6)"));
            q = QSqlQuery();
            raw.close();
        }
        QSqlDatabase::removeDatabase("damage");
        QVERIFY(w.openArchive({db, std::nullopt, std::nullopt}));
        QCOMPARE(session.frames().count(), std::size_t(29998));
        QVERIFY2(w.view().statusText().endsWith("2 damaged rows passed by (not a 132-byte beacon)"),
                 qPrintable(w.view().statusText()));
        const QTableWidget *report = w.loadReportWindow()->table();
        QCOMPARE(report->rowCount(), 2); // the archive and the total
        QVERIFY(report->item(0, report->columnCount() - 1)->text().contains("2 damaged rows"));

        // Another program's database is refused and left as it was.
        const QString other = path("other.db");
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "other");
            raw.setDatabaseName(other);
            QVERIFY(raw.open());
            QSqlQuery(raw).exec("CREATE TABLE t (a)");
            raw.close();
        }
        QSqlDatabase::removeDatabase("other");
        QFile f(other);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        QVERIFY(!w.openArchive({other, std::nullopt, std::nullopt}));
        QVERIFY(dialogs.messages.back().text.contains("not an archive of this program"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(session.frames().count(), std::size_t(29998)); // what was shown stays
    }

    // Open Archive starts from the archive used last (in this session, else remembered from
    // the one before) and the on-board times of what is shown.
    void openArchiveSuggests()
    {
        const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
        const QString db = path("suggest.db");
        {
            QString error;
            Archive archive;
            QVERIFY2(archive.open(*parseArchiveLocation(db, error), Archive::Access::Import, error),
                     qPrintable(error));
            QVERIFY(archive.importLog(path("A.kss"), "GS1").ok);
        }
        {
            DecoderSession session;
            ScriptedDialogs dialogs;
            MainWindow w(session, dialogs);
            w.openLogs({path("b.kss")});
            std::uint32_t first = obcSecondsOf(session.frames(), 1);
            std::uint32_t last = first;
            for (std::size_t n = 1; n <= session.frames().count(); ++n) {
                first = std::min(first, obcSecondsOf(session.frames(), n));
                last = std::max(last, obcSecondsOf(session.frames(), n));
            }
            dialogs.archiveAnswer = Dialogs::ArchiveRequest {db, std::nullopt, std::nullopt};
            w.action("MenuFileOpenArchive")->trigger();
            QCOMPARE(dialogs.archiveSuggestions.size(), std::size_t(1));
            QCOMPARE(dialogs.archiveSuggestions[0].location, QString());
            QCOMPARE(dialogs.archiveSuggestions[0].from, secondsToDate(first));
            QCOMPARE(dialogs.archiveSuggestions[0].to, secondsToDate(last));
            QCOMPARE(w.view().counterText(), QStringLiteral("#1 / 5"));

            dialogs.archiveAnswer.reset();
            w.action("MenuFileOpenArchive")->trigger();
            QCOMPARE(dialogs.archiveSuggestions.at(1).location, db);
        }
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.action("MenuFileOpenArchive")->trigger();
        QCOMPARE(dialogs.archiveSuggestions.at(0).location, db);
        QVERIFY(!dialogs.archiveSuggestions[0].from); // nothing shown: no range suggested
        qputenv("XDG_CONFIG_HOME", oldHome);
    }

    // FIFOs where the remembered choices belong are passed by: opening one would wait for a
    // writer forever, and the dialogs come up with the usual suggestions instead.
    void rememberedChoicesThatAreNoFiles()
    {
        const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
        const QString config = path("fifo-config");
        QVERIFY(QDir().mkpath(config + "/corvex-decoder"));
        for (const char *name : {"archive.ini", "live.ini"})
            QCOMPARE(
                ::mkfifo(QFile::encodeName(config + "/corvex-decoder/" + name).constData(), 0600),
                0);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.action("MenuFileOpenArchive")->trigger();
        QCOMPARE(dialogs.archiveSuggestions.size(), std::size_t(1));
        QCOMPARE(dialogs.archiveSuggestions[0].location, QString());
        w.action("MenuFileConnect")->trigger();
        QCOMPARE(dialogs.tncSuggestions.size(), std::size_t(1));
        QCOMPARE(dialogs.tncSuggestions[0].text(), QStringLiteral("127.0.0.1:8001"));
        qputenv("XDG_CONFIG_HOME", oldHome);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
