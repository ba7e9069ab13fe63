#include "archive.h"
#include "decodersession.h"
#include "generatedlogs.h"
#include "mainwindow.h"
#include "pipefeeder.h"
#include "progressstrip.h"
#include "scripteddialogs.h"
#include "telemetryview.h"
#include "textbox.h"
#include "windowfixture.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray contentOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A load shows how far it is on the strip over the status line, and the strip's Stop keeps
// what was read. (The files' and the chart's progress dialogs: tst_windowexports.)
class TestWindowProgress : public QObject, protected WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(writeLogs()); }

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
        PipeFeeder feeder(pipe, threeFrames);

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
        QElapsedTimer waited;
        waited.start();
        QTimer poll;
        connect(&poll, &QTimer::timeout, &w, [&] {
            if (waited.elapsed() > 20000)
                w.stopLoading(); // no strip: the load ends, and the test fails below
            if (session.frames().count() < 8 || !strip->isVisible())
                return; // the log and the pipe's frames are in, and the strip shows
            poll.stop();
            seen = {strip->label()->text(), strip->bar()->minimum(), strip->bar()->maximum(),
                    strip->geometry().intersects(w.statusLine()->geometry())};
            QTest::mouseClick(strip->stopButton(), Qt::LeftButton);
        });
        poll.start(20);
        w.openLogs({pipe, log});
        feeder.stop();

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

    // A batch counts as one: before its second log is read, the strip names it with its
    // place and says how much of the batch's bytes the first one was; Stop there keeps the
    // first log's frames.
    void stripCountsTheBatchAsOne()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath("a.kss");
        const QString second = dir.filePath("b.kss");
        QVERIFY(QFile::copy(path("A.kss"), first));
        QVERIFY(QFile::copy(path("big.kss"), second));
        const qint64 a = QFileInfo(first).size();
        const qint64 b = QFileInfo(second).size();
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.setProgressDelay(0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ProgressStrip *strip = w.progressStrip();
        QStringList labels;
        int percent = -1;
        int maximum = -1;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &w, [&] {
            if (!strip->isVisible())
                return;
            if (labels.isEmpty() || labels.last() != strip->label()->text())
                labels << strip->label()->text();
            if (labels.last() != "b.kss (2 of 2)")
                return;
            poll.stop();
            percent = strip->bar()->value();
            maximum = strip->bar()->maximum();
            strip->stopButton()->click();
        });
        poll.start(0);
        w.openLogs({second, first});
        poll.stop();

        QCOMPARE(labels, QStringList({"a.kss (1 of 2)", "b.kss (2 of 2)"}));
        QCOMPARE(maximum, 100);
        QCOMPARE(percent, int(a * 100 / (a + b)));
        QVERIFY(percent > 0);
        QVERIFY(!strip->isVisible());
        QCOMPARE(session.frames().count(), std::size_t(5)); // a.kss alone
        w.action("WriteCSVFile")->trigger();
        QCOMPARE(w.view().statusText(),
                 QStringLiteral("the load was stopped before its end; open the logs again"));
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
};

QTEST_MAIN(TestWindowProgress)
#include "tst_windowprogress.moc"
