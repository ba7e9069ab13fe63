#include "aboutwindow.h"
#include "archive.h"
#include "cornerstatus.h"
#include "decodersession.h"
#include "dialogs.h"
#include "fieldgrid.h"
#include "fieldlimits.h"
#include "framekeys.h"
#include "framelisting.h"
#include "generatedlogs.h"
#include "livecontroller.h"
#include "loadreportwindow.h"
#include "mainwindow.h"
#include "pipefeeder.h"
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

class TestMainWindow : public QObject, protected WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(writeLogs()); }

    // Next and Previous Pass go from pass to pass, and at the ends say there is none.
    void passesToTheEnds()
    {
        QVERIFY(writeGeneratedLog(path("passes.kss"), 20, 10, 4));
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.openLogs({path("passes.kss")});
        const FrameTable &frames = session.frames();
        w.showFrame(3);
        w.action("PreviousPass")->trigger();
        QCOMPARE(w.view().position(), std::size_t(3));
        QCOMPARE(w.view().statusText(),
                 QStringLiteral("There is no previous pass: this is the first one."));
        int passes = 1;
        for (auto next = nextPassStart(frames, 3); next; next = nextPassStart(frames, *next)) {
            w.action("NextPass")->trigger();
            QCOMPARE(w.view().position(), *next);
            ++passes;
        }
        QVERIFY(passes >= 2);
        const std::size_t last = w.view().position();
        w.action("NextPass")->trigger();
        QCOMPARE(w.view().position(), last);
        QCOMPARE(w.view().statusText(),
                 QStringLiteral("There is no next pass: this is the last one."));
        w.action("PreviousPass")->trigger();
        QCOMPARE(w.view().position(), previousPassStart(frames, last));
        QVERIFY(w.view().position() < last);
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
        PipeFeeder feeder(pipe, threeFrames);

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
        feeder.stop();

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
        QCOMPARE(menus, QStringList({"File", "TLM File", "Info", "View", "Alarms"}));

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
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
