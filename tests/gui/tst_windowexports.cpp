/*
 * Runs the window's file exports and chart saving from their menu actions, buttons and signals,
 * then compares the status line and the bytes on disk with what is expected. Each test builds its
 * own session, scripted dialogs and window; what they share is the fixture's folder and the logs
 * written there once at the start. A command returns to the test only when its file is written,
 * refused or cancelled. Tests that must act in the middle therefore start a zero-interval timer
 * before the trigger: it fires from the events handled while the command runs, finds the visible
 * progress dialog and presses Cancel, closes the window or stores new frames.
 */
#include "aboutwindow.h"
#include "archive.h"
#include "chartfile.h"
#include "cornerstatus.h"
#include "csvexport.h"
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
#include "tlmreport.h"
#include "trendchart.h"
#include "valuetexts.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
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

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened, so a match with
// non-empty expected bytes also shows that the file exists.
QByteArray fileBytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The progress dialog the window shows now, if any.
QProgressDialog *shownDialog(const char *name)
{
    // Hidden dialogs are passed over, so the same search that finds a dialog during a command also
    // shows afterwards that it has gone from the screen.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return qobject_cast<QProgressDialog *>(w);
    }
    return nullptr;
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row, here with a fresh folder and window for each.
class TestWindowExports : public QObject, protected WindowFixture
{
    Q_OBJECT

    // Written in many blocks, each reported.
    static constexpr std::uint64_t LargeLog = 20'000;

private slots:
    // Runs once before the other slots; if a log cannot be written, the failure here keeps the
    // tests that need it from running.
    void initTestCase()
    {
        QVERIFY(writeLogs());
        QVERIFY(writeGeneratedLog(path("large.kss"), LargeLog, 600, 9));
    }

    // Exports are refused before a load, take their name from the log once there is one, and must
    // leave a log alone whose name equals the export's.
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
        // The export's name is the log's file name cut at its first dot: pass1.2017.kss gives
        // pass1.tlm, not pass1.2017.tlm. The dot in the folder name must not count, or the file
        // would land outside the folder.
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
        // The first session would still hold its five frames in memory if the file had been
        // damaged, so a second one reads the log from disk again.
        DecoderSession again;
        again.loadBatch({tlmLog});
        QCOMPARE(again.frames().count(), std::size_t(5));
    }

    // A log that was read and held no beacon gives the empty reports: the TLM file's banner,
    // underline, two empty lines and the 21 pair lines, and the CSV file's header alone.
    void logWithoutBeaconsGivesEmptyReports_data()
    {
        QTest::addColumn<Bytes>("bytes");
        // The two rows differ in what was read: no bytes at all, or a reception time that no
        // beacon follows. Both must count as a log that was read, which is why the exports are
        // written and not refused.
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
        // If the report is missing, the status line is printed with the failure, as it holds the
        // reason the window gave.
        QVERIFY2(tlm.open(QIODevice::ReadOnly), qPrintable(w.view().statusText()));
        const QList<QByteArray> lines = tlm.readAll().split('\n');
        QCOMPARE(lines.size(), 2 + 2 + 21 + 1); // the last line end leaves an empty piece
        // Splitting at the line feed leaves the carriage return of each line end behind, so an
        // empty line shows up as a lone \r.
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
        // Points the snapshot at the test's folder, where the check for pass1.bmp below would find
        // it.
        session.setImagePath(dir.path() + "/");
        const QString log = dir.filePath("pass1.kss");
        QVERIFY(QFile::copy(path("A.kss"), log));
        w.openLogs({log});
        w.action("WriteCSVFile")->trigger();
        const QByteArray good = contentOf(dir.filePath("pass1.csv"));
        // Six line ends: the header and the five frames of A.kss.
        QCOMPARE(good.count("\r\n"), 6);

        // None of these 300 files exists, so the Open reads nothing. All the failures together
        // must give one message, not 300.
        QStringList many;
        for (int i = 0; i < 300; ++i)
            many << dir.filePath(QStringLiteral("pass-%1.kss").arg(i, 4, 10, QChar('0')));
        dialogs.answers.push_back(many);
        w.openLogs();
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        // The earlier pass1.csv still stands in the folder. An export that went by the earlier
        // load's name would replace its six lines with a bare header, so with nothing read both
        // commands must refuse.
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
        // Removed first because QFile::copy does not overwrite an existing file.
        QVERIFY(QFile::remove(csvLog));
        QVERIFY(QFile::copy(path("b.kss"), csvLog));
        const QByteArray logBytes = contentOf(csvLog);
        w.openLogs({csvLog, log}); // pass1.kss is read last
        // The export is named after the current file, so pass1.kss leads to pass1.csv, which is
        // the other log just read.
        QCOMPARE(session.currentFile(), log);
        w.action("WriteCSVFile")->trigger();
        QVERIFY2(w.view().statusText().contains("another log of this load"),
                 qPrintable(w.view().statusText()));
        QCOMPARE(contentOf(csvLog), logBytes);

        // A link named like the export points elsewhere: refused, its target untouched.
        const QString elsewhere = dir.filePath("elsewhere.txt");
        QVERIFY(writeFile(elsewhere, bytesOf("not yours")));
        // Opening this name for writing would follow the link and change elsewhere.txt, so the
        // target's bytes are compared below as well as the status text.
        QVERIFY(QFile::link(elsewhere, dir.filePath("pass1.tlm")));
        w.openLogs({log});
        w.action("WriteTLMFile")->trigger();
        QVERIFY2(w.view().statusText().contains("symbolic link"),
                 qPrintable(w.view().statusText()));
        QVERIFY(!w.view().statusText().contains("has been written"));
        QCOMPARE(contentOf(elsewhere), QByteArray("not yours"));
    }

    // Cancel on a file's progress dialog (or the window closing) writes nothing: no new file,
    // an earlier one byte for byte as it was, and the status line says it was cancelled,
    // neither that it was written nor that it failed. Meanwhile the table is the writer's:
    // Open and the other export are refused.
    void cancelledExportChangesNoFile_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("earlier"); // a file of that name stands there already
        QTest::addColumn<bool>("closeWindow"); // cancelled by closing the window
        // Each format runs with and without an earlier file; closing the window runs over an
        // earlier file, where a half-written export would do the most harm.
        QTest::newRow("CSV, new") << "WriteCSVFile"
                                  << ".csv" << false << false;
        QTest::newRow("CSV over an earlier file") << "WriteCSVFile"
                                                  << ".csv" << true << false;
        QTest::newRow("TLM, new") << "WriteTLMFile"
                                  << ".tlm" << false << false;
        QTest::newRow("TLM over an earlier file") << "WriteTLMFile"
                                                  << ".tlm" << true << false;
        QTest::newRow("CSV, the window closed") << "WriteCSVFile"
                                                << ".csv" << true << true;
    }
    void cancelledExportChangesNoFile()
    {
        QFETCH(QString, command);
        QFETCH(QString, extension);
        QFETCH(bool, earlier);
        QFETCH(bool, closeWindow);
        QTemporaryDir dir;
        const QString log = dir.filePath("pass.kss");
        // Exports are written beside their log, so the log is copied into a folder of its own,
        // whose whole listing can be checked at the end.
        QVERIFY(QFile::copy(path("large.kss"), log));
        const QString target = dir.filePath("pass" + extension);
        const QByteArray before("an earlier file\r\n");
        if (earlier) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(before);
        }

        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        // With no delay the dialog is due at once; the timer below can act only while it is on
        // show.
        w.setProgressDelay(0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openLogs({log});
        const std::size_t loaded = session.frames().count();
        QCOMPARE(loaded, std::size_t(LargeLog));

        // Filled in by the timer's handler and compared after the command has returned, because a
        // failing check inside the handler would leave only the handler, not the test.
        struct Seen
        {
            bool dialog = false, modal = false;
            QString openRefused, exportRefused;
            std::size_t framesAfterOpen = 0;
        } seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &w, [&] {
            QProgressDialog *progress = shownDialog("ExportProgress");
            if (!progress)
                return;
            // Stopped before the calls below, so that events handled during them cannot start this
            // handler a second time.
            poll.stop();
            seen.dialog = true;
            seen.modal = progress->windowModality() == Qt::WindowModal;
            // Tried while the writer is at work: a load now would change the table being written,
            // so the frame count is taken straight after to show that it stayed.
            w.openLogs({path("A.kss")});
            seen.openRefused = w.view().statusText();
            seen.framesAfterOpen = session.frames().count();
            // The export of the other format, so that the refusal is shown to hold across the two
            // commands.
            w.action(command == "WriteCSVFile" ? "WriteTLMFile" : "WriteCSVFile")->trigger();
            seen.exportRefused = w.view().statusText();
            if (closeWindow) {
                w.close();
            } else {
                QPushButton *cancel = progress->findChild<QPushButton *>();
                QVERIFY(cancel);
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
        });
        poll.start(0);
        // Returns only after the handler has cancelled the export. Had no dialog appeared, the
        // export would have run to its end and the check on seen.dialog would fail.
        w.action(command)->trigger();
        poll.stop();

        QVERIFY(seen.dialog && seen.modal);
        QCOMPARE(seen.openRefused, QStringLiteral("wait until the file is written"));
        QCOMPARE(seen.exportRefused, QStringLiteral("wait until the file is written"));
        QCOMPARE(seen.framesAfterOpen, loaded);
        QCOMPARE(session.frames().count(), loaded);
        const QString status = w.view().statusText();
        QCOMPARE(status, QStringLiteral("Cancelled: nothing was written to ") + target);
        QVERIFY(!status.contains("has been written") && !status.contains("failed"));
        if (earlier)
            QCOMPARE(fileBytes(target), before);
        else
            QVERIFY(!QFile::exists(target));
        QStringList files {"pass.kss"}; // and no temporary file
        if (earlier)
            files << "pass" + extension;
        // Sorted to match the listing's order by name: pass.csv comes before pass.kss, but
        // pass.tlm after it.
        files.sort();
        // Hidden files are listed too, so a leftover temporary file whose name starts with a dot
        // would also be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
        QVERIFY(!shownDialog("ExportProgress"));
        QCOMPARE(w.isVisible(), !closeWindow);
    }

    // An export that runs its course with the dialog on show writes what the writers write
    // without one, byte for byte, and says so.
    void finishedExportWritesTheSameBytes_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("extension");
        QTest::newRow("CSV") << "WriteCSVFile"
                             << ".csv";
        QTest::newRow("TLM") << "WriteTLMFile"
                             << ".tlm";
    }
    void finishedExportWritesTheSameBytes()
    {
        QFETCH(QString, command);
        QFETCH(QString, extension);
        QTemporaryDir dir;
        const QString log = dir.filePath("pass.kss");
        QVERIFY(QFile::copy(path("big.kss"), log));
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.setProgressDelay(0);
        w.openLogs({log});
        w.showFrame(7);
        bool dialogSeen = false;
        QTimer poll;
        // Keeps running through the whole export and only remembers that the dialog was seen;
        // nothing is pressed, so the file is finished.
        connect(&poll, &QTimer::timeout, &w,
                [&] { dialogSeen = dialogSeen || shownDialog("ExportProgress"); });
        poll.start(0);
        w.action(command)->trigger();
        poll.stop();
        const QString target = dir.filePath("pass" + extension);
        QCOMPARE(w.view().statusText(), target + " has been written");
        QVERIFY(dialogSeen);
        QVERIFY(!shownDialog("ExportProgress"));

        QByteArray expected;
        // The reference comes from the same writers called directly on a memory buffer, with the
        // session's frames and the view's own locale or texts, so any difference is due to the
        // window's way of writing.
        QBuffer buffer(&expected);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(extension == ".csv"
                    ? writeCsv(buffer, session.frames(), w.view().locale())
                    : writeTlmReport(buffer, session.frames(), w.view().fileTexts()));
        QCOMPARE(fileBytes(target), expected);
    }

    // Save Chart As on a chart that takes a while to draw: a busy dialog with Cancel. A
    // cancel leaves no new file and an earlier one as it was; a save that runs its course
    // writes the bytes a save without the dialog writes.
    void chartSaveCanBeCancelled_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("earlier");
        QTest::newRow("cancelled, new") << true << false;
        QTest::newRow("cancelled over an earlier chart") << true << true;
        // The save that finishes also starts over an earlier file, so it must replace the old
        // bytes completely.
        QTest::newRow("saved") << false << true;
    }
    void chartSaveCanBeCancelled()
    {
        QFETCH(bool, cancel);
        QFETCH(bool, earlier);
        QTemporaryDir dir;
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.setProgressDelay(0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openLogs({path("big.kss")});
        w.selectField(1);
        const QString chart = dir.filePath("chart.png");
        const QByteArray before("an earlier chart");
        if (earlier) {
            QFile old(chart);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(before);
        }
        dialogs.chartAnswer = chart;
        bool dialogSeen = false;
        QTimer poll;
        // The timer is not stopped in the handler, so Cancel may be pressed again while the dialog
        // is still visible.
        connect(&poll, &QTimer::timeout, &w, [&] {
            QProgressDialog *progress = shownDialog("ChartProgress");
            if (!progress)
                return;
            dialogSeen = true;
            if (cancel)
                progress->findChild<QPushButton *>()->click();
        });
        poll.start(0);
        // Emitted directly in place of the operator's request; the file name then comes from the
        // scripted answer set above.
        emit w.chart()->saveRequested();
        poll.stop();
        QVERIFY(dialogSeen);
        QVERIFY(!shownDialog("ChartProgress"));
        QVERIFY(dialogs.messages.empty());
        if (cancel) {
            QCOMPARE(w.view().statusText(),
                     QStringLiteral("Cancelled: the chart was not saved to ") + chart);
            if (earlier)
                QCOMPARE(fileBytes(chart), before);
            else
                QVERIFY(!QFile::exists(chart));
            // The log was read from the fixture's folder, so the earlier chart is the only file
            // that may be here: one with it, none without.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
                     earlier ? 1 : 0); // no temporary file left
            return;
        }
        QCOMPARE(w.view().statusText(), QStringLiteral("chart saved to ") + chart);
        const QString plain = dir.filePath("plain.png");
        // Saved a second time from the same plot, without the window and its dialog, to give the
        // bytes to compare with.
        QCOMPARE(saveChart(*w.chart()->plot(), plain), QString());
        QCOMPARE(fileBytes(chart), fileBytes(plain));
    }

    // An archive being followed: its file is written on a thread of its own as any other
    // (the frames stored meanwhile wait), and what stations store joins the load after.
    void exportWhileFollowing()
    {
        const QString db = path("followed.db");
        // Clears a leftover database, so that the archive holds only what this test imports.
        QFile::remove(db);
        QString error;
        // A second connection to the database the window follows, playing the station that stores
        // frames while the window reads.
        Archive station;
        QVERIFY(station.open(*parseArchiveLocation(db, error), Archive::Access::Import, error));
        QVERIFY(station.importLog(path("A.kss"), "GS1").ok);
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.setProgressDelay(0);
        Dialogs::ArchiveRequest request {db, std::nullopt, std::nullopt};
        request.follow = true;
        QVERIFY(w.openArchive(request));
        const std::size_t before = session.frames().count();
        // Waits until the corner names GS1, so that following is under way before the export
        // starts.
        QTRY_VERIFY_WITH_TIMEOUT(w.cornerStatus()->live()->text().contains("GS1"), 10000);

        bool dialogSeen = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &w, [&] {
            if (dialogSeen || !shownDialog("ExportProgress"))
                return;
            // Set before the import, so the second log is stored once, however often the timer
            // fires during the export.
            dialogSeen = true;
            QVERIFY(station.importLog(path("b.kss"), "GS2").ok);
        });
        poll.start(0);
        w.action("WriteCSVFile")->trigger();
        poll.stop();
        QVERIFY(dialogSeen);
        QCOMPARE(w.view().statusText(), path("followed.csv") + " has been written");
        // One line end per frame loaded before the export, plus the header: with 5 frames, 6. A
        // frame of GS2 that slipped into the file would raise the count.
        QCOMPARE(fileBytes(path("followed.csv")).count("\r\n"), qsizetype(before + 1));
        // The frames held back during the export must still arrive, so the count is awaited and
        // not read at once.
        QTRY_VERIFY_WITH_TIMEOUT(session.frames().count() > before, 10000);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWindowExports)
#include "tst_windowexports.moc"
