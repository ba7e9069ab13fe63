#include "archive.h"
#include "chartfile.h"
#include "cornerstatus.h"
#include "csvexport.h"
#include "decodersession.h"
#include "generatedlogs.h"
#include "mainwindow.h"
#include "progressstrip.h"
#include "scripteddialogs.h"
#include "telemetryview.h"
#include "textbox.h"
#include "tlmreport.h"
#include "trendchart.h"
#include "windowfixture.h"

#include <QAction>
#include <QBuffer>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

QByteArray contentOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The progress dialog the window shows now, if any.
QProgressDialog *shownDialog(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return qobject_cast<QProgressDialog *>(w);
    }
    return nullptr;
}

} // namespace

// Long work in the window shows how far it is and can be stopped or cancelled: a load by
// the strip over the status line, the TLM and CSV files and a chart by a progress dialog.
class TestWindowProgress : public QObject, protected WindowFixture
{
    Q_OBJECT

    // Large enough that reading it and writing its files takes many rounds of events.
    static constexpr std::uint64_t LargeLog = 150'000;

private slots:
    void initTestCase()
    {
        QVERIFY(writeLogs());
        QVERIFY(writeGeneratedLog(path("large.kss"), LargeLog, 600, 9));
    }

    // A batch whose second log is a pipe that delivers three frames and then stays silent:
    // after a moment the strip names the pipe and its place in the batch, with a moving bar
    // (a pipe has no size), and its Stop keeps what was read, as Stop Loading does.
    void stripNamesTheLogAndStops()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath("0-pass.kss");
        QVERIFY(QFile::copy(path("A.kss"), log));
        const QString pipe = dir.filePath("1-pipe.kss");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QByteArray threeFrames = contentOf(path("c.kss"));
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
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ProgressStrip *strip = w.progressStrip();
        QVERIFY(!strip->isVisible());
        struct Seen
        {
            QString label;
            int minimum = -1, maximum = -1;
            bool overStatusLine = false;
        } seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &w, [&] {
            if (session.frames().count() < 8 || !strip->isVisible())
                return; // the log and the pipe's frames are in, and the strip shows
            poll.stop();
            seen = {strip->label()->text(), strip->bar()->minimum(), strip->bar()->maximum(),
                    strip->geometry().intersects(w.statusLine()->geometry())};
            QTest::mouseClick(strip->stopButton(), Qt::LeftButton);
        });
        poll.start(20);
        w.openLogs({pipe, log});
        done = true;
        writer.join();

        QCOMPARE(seen.label, QStringLiteral("1-pipe.kss (2 of 2)"));
        QCOMPARE(seen.minimum, 0);
        QCOMPARE(seen.maximum, 0); // a moving bar
        QVERIFY(seen.overStatusLine);
        QVERIFY(!strip->isVisible()); // gone with the load
        QCOMPARE(session.frames().count(), std::size_t(8));
        QVERIFY2(w.view().statusText().contains("reading stopped"),
                 qPrintable(w.view().statusText()));
        w.action("WriteCSVFile")->trigger();
        QCOMPARE(w.view().statusText(),
                 QStringLiteral("the load was stopped before its end; open the logs again"));
    }

    // A large log: the strip names it and says how much of it was read, never less than
    // before; Stop keeps the frames read so far.
    void stripShowsHowMuchOfTheLogWasRead()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.setProgressDelay(0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ProgressStrip *strip = w.progressStrip();
        QList<int> percents;
        QStringList labels;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &w, [&] {
            if (!strip->isVisible())
                return;
            percents << strip->bar()->value();
            labels << strip->label()->text();
            QCOMPARE(strip->bar()->maximum(), 100);
            if (percents.last() > 0)
                strip->stopButton()->click();
        });
        poll.start(0);
        w.openLogs({path("large.kss")});
        poll.stop();

        QVERIFY(!percents.isEmpty());
        QVERIFY2(percents.last() > 0 && percents.last() < 100,
                 qPrintable(QString::number(percents.last())));
        QVERIFY(std::is_sorted(percents.begin(), percents.end()));
        QCOMPARE(labels.last(), QStringLiteral("large.kss"));
        QVERIFY(!strip->isVisible());
        QVERIFY(session.frames().count() > 0 && session.frames().count() < LargeLog);
        QVERIFY2(w.view().statusText().contains("reading stopped"),
                 qPrintable(w.view().statusText()));
    }

    // A small log reads within the moment the strip waits for: it never shows.
    void smallLogShowsNoStrip()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        bool shown = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &w,
                [&] { shown = shown || w.progressStrip()->isVisible(); });
        poll.start(0);
        w.openLogs({path("A.kss"), path("b.kss")});
        QCOMPARE(session.frames().count(), std::size_t(12));
        QVERIFY(!shown);
        QVERIFY(!w.progressStrip()->isVisible());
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
        w.setProgressDelay(0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openLogs({log});
        const std::size_t loaded = session.frames().count();
        QCOMPARE(loaded, std::size_t(LargeLog));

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
            poll.stop();
            seen.dialog = true;
            seen.modal = progress->windowModality() == Qt::WindowModal;
            w.openLogs({path("A.kss")});
            seen.openRefused = w.view().statusText();
            seen.framesAfterOpen = session.frames().count();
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
            QCOMPARE(contentOf(target), before);
        else
            QVERIFY(!QFile::exists(target));
        QStringList files {"pass.kss"}; // and no temporary file
        if (earlier)
            files << "pass" + extension;
        files.sort();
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
        QBuffer buffer(&expected);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(extension == ".csv"
                    ? writeCsv(buffer, session.frames(), w.view().locale())
                    : writeTlmReport(buffer, session.frames(), w.view().fileTexts()));
        QCOMPARE(contentOf(target), expected);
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
        connect(&poll, &QTimer::timeout, &w, [&] {
            QProgressDialog *progress = shownDialog("ChartProgress");
            if (!progress)
                return;
            dialogSeen = true;
            if (cancel)
                progress->findChild<QPushButton *>()->click();
        });
        poll.start(0);
        emit w.chart()->saveRequested();
        poll.stop();
        QVERIFY(dialogSeen);
        QVERIFY(!shownDialog("ChartProgress"));
        QVERIFY(dialogs.messages.empty());
        if (cancel) {
            QCOMPARE(w.view().statusText(),
                     QStringLiteral("Cancelled: the chart was not saved to ") + chart);
            if (earlier)
                QCOMPARE(contentOf(chart), before);
            else
                QVERIFY(!QFile::exists(chart));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
                     earlier ? 1 : 0); // no temporary file left
            return;
        }
        QCOMPARE(w.view().statusText(), QStringLiteral("chart saved to ") + chart);
        const QString plain = dir.filePath("plain.png");
        QCOMPARE(saveChart(*w.chart()->plot(), plain), QString());
        QCOMPARE(contentOf(chart), contentOf(plain));
    }

    // An archive's load shows the strip with the archive's name and the frames read; Stop
    // keeps them and marks the load stopped, so no export stands for the whole archive.
    void archiveLoadShowsProgressAndStops()
    {
        const QString db = path("progress.db");
        QFile::remove(db);
        QVERIFY(writeGeneratedLog(path("archived.kss"), 30000, 600, 6));
        {
            QString error;
            Archive archive;
            QVERIFY(archive.open(*parseArchiveLocation(db, error), Archive::Access::Import, error));
            QVERIFY(archive.importLog(path("archived.kss"), "GS1").ok);
        }
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.setProgressDelay(0);
        w.show();
        ProgressStrip *strip = w.progressStrip();
        QString label;
        int maximum = -1;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &w, [&] {
            if (!strip->isVisible() || session.frames().count() > 0)
                return;
            poll.stop();
            label = strip->label()->text();
            maximum = strip->bar()->maximum();
            strip->stopButton()->click();
        });
        poll.start(0);
        QVERIFY(w.openArchive({db, std::nullopt, std::nullopt}));
        poll.stop();
        QVERIFY2(label.startsWith(db + ": ") && label.endsWith(" frames"), qPrintable(label));
        QCOMPARE(maximum, 100); // the whole archive: its estimate gives a percentage
        QVERIFY(!strip->isVisible());
        QVERIFY(session.frames().count() > 0 && session.frames().count() < 30000);
        QVERIFY2(w.view().statusText().contains("reading stopped"),
                 qPrintable(w.view().statusText()));
        w.action("WriteCSVFile")->trigger();
        QCOMPARE(w.view().statusText(),
                 QStringLiteral("the load was stopped before its end; open the archive again"));
        QVERIFY(!QFile::exists(path("progress.csv")));

        QVERIFY(w.openArchive({db, std::nullopt, std::nullopt})); // read to its end
        QCOMPARE(session.frames().count(), std::size_t(30000));
        w.action("WriteCSVFile")->trigger();
        QVERIFY2(w.view().statusText().endsWith(" has been written"),
                 qPrintable(w.view().statusText()));
    }

    // An archive being followed: its file is written on a thread of its own as any other
    // (the frames stored meanwhile wait), and what stations store joins the load after.
    void exportWhileFollowing()
    {
        const QString db = path("followed.db");
        QFile::remove(db);
        QString error;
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
        QTRY_VERIFY_WITH_TIMEOUT(w.cornerStatus()->live()->text().contains("GS1"), 10000);

        bool dialogSeen = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &w, [&] {
            if (dialogSeen || !shownDialog("ExportProgress"))
                return;
            dialogSeen = true;
            QVERIFY(station.importLog(path("b.kss"), "GS2").ok);
        });
        poll.start(0);
        w.action("WriteCSVFile")->trigger();
        poll.stop();
        QVERIFY(dialogSeen);
        QCOMPARE(w.view().statusText(), path("followed.csv") + " has been written");
        QCOMPARE(contentOf(path("followed.csv")).count("\r\n"), qsizetype(before + 1));
        QTRY_VERIFY_WITH_TIMEOUT(session.frames().count() > before, 10000);
    }
};

QTEST_MAIN(TestWindowProgress)
#include "tst_windowprogress.moc"
