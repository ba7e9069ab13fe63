/*
 * Drives satellite windows through their actions, scroll bar and captions, with dialog answers
 * scripted in advance and sample definitions and logs as input. Frames reach a window from a log,
 * over a local TCP socket that plays the TNC, or out of an archive, and are checked against the
 * view's texts, the chart, the CSV file and a recording read again. The tests share one temporary
 * folder, so each gives its files names of its own. The last test follows the remembered choice
 * from step to step and needs a configuration folder where nothing has been chosen yet.
 */
#include "decodersession.h"
#include "httpsink.h"
#include "livecontroller.h"
#include "mainwindow.h"
#include "programwindows.h"
#include "satellitegrid.h"
#include "satellitewindow.h"
#include "scripteddialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <qcustomplot.h>

#include <cmath>

namespace {

// Set before main runs. Without CORVEX_SOURCE_DIR the path would start at the file system's root
// and no sample would be found.
const QString Samples = qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/samples/satellites/";

// Gives the caller a satellite of its own at each call, as a window takes over the one it is
// given. Of the load's result only the satellite is kept.
std::unique_ptr<Satellite> sample(const QString &name)
{
    return Satellite::fromFile(Samples + name + ".ksy").satellite;
}

// Looks the action up by its object name, at any depth below the window. An unknown name gives
// null, and the callers use the result at once, so the names here must match those the window
// sets.
QAction *actionIn(QWidget *window, const QString &name)
{
    return window->findChild<QAction *>(name);
}

} // namespace

// A satellite's window, built from its definition: the grid shows the frame the scroll bar
// picks, a caption charts its field, Write CSV File writes beside the log, and the program
// switches between Corvex and satellites, remembering the choice.
class TestSatelliteWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Qt Test runs this before the other slots, so the variable is in place before any window or
    // ProgramWindows exists.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The remembered choice goes to a folder of the test's own.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
    }

    void showsFramesAndCharts()
    {
        ScriptedDialogs dialogs;
        auto s = sample("ibis3");
        QVERIFY(s);
        // Taken before the pointer moves into the window: moving a unique_ptr leaves the satellite
        // itself where it is, so its fields can still be counted.
        const Satellite &satellite = *s;
        SatelliteWindow w(std::move(s), Samples + "ibis3.ksy", dialogs);
        QCOMPARE(w.windowTitle(), QString("Ibis-3 - Corvex Telemetry Decoder"));
        const int fields = static_cast<int>(satellite.fields().size());
        QCOMPARE(w.grid()->findChildren<QRadioButton *>().size(), fields);
        // The window opens a copy because the CSV goes beside the log, which would otherwise be
        // the samples folder.
        QFile::copy(Samples + "ibis3.kss", m_dir.filePath("ibis3.kss"));
        // Answers have to be in place before the action is triggered, as the dialog is answered
        // during the trigger.
        dialogs.answers = {QStringList {m_dir.filePath("ibis3.kss")}};
        actionIn(&w, "MenuFileOpen")->trigger();
        const std::size_t count = w.view().count();
        QVERIFY(count > 100);
        // Frames count from 1, so the scroll bar's maximum is the count itself and not one less.
        QCOMPARE(w.frameScroll()->maximum(), static_cast<int>(count));

        // The scroll bar picks the frame; each box shows the view's text for it.
        w.frameScroll()->setValue(7);
        QCOMPARE(w.view().position(), std::size_t(7));
        // Two empty texts compare equal, so a grid showing nothing would pass the loop below; at
        // least one box has to hold text.
        bool anyText = false;
        for (int i = 0; i < fields; ++i) {
            QCOMPARE(w.grid()->valueBox(i)->text(), w.view().texts()[static_cast<std::size_t>(i)]);
            anyText = anyText || !w.grid()->valueBox(i)->text().isEmpty();
        }
        QVERIFY(anyText);

        // A caption charts its field over the load, gaps where a frame has no number.
        const int last = fields - 1;
        QTest::mouseClick(w.grid()->caption(last), Qt::LeftButton);
        QCOMPARE(w.view().selectedField(), last);
        // A frame without a number still has its point in the graph, so the points match the
        // frames and not the numbers.
        QCOMPARE(w.chart()->graph(0)->dataCount(), static_cast<int>(count));
        QCOMPARE(w.chart()->yAxis->label(), w.view().chartTitle(last));

        actionIn(&w, "WriteCSVFile")->trigger();
        const QString csv = m_dir.filePath("ibis3.csv");
        QVERIFY2(w.statusLine()->text().contains("has been written"),
                 qPrintable(w.statusLine()->text()));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Each line ends in a newline, so the split leaves an empty last piece: 300 frames would
        // give a header, 300 rows and that piece, 302 in all.
        QCOMPARE(static_cast<std::size_t>(lines.size()), count + 2); // header, rows, end
    }

    // A TNC's frames join the load as they arrive, the newest shown while the operator stays
    // on it, their alarms raised as they come; the recording read again gives the same
    // frames at the same times.
    void liveFromATnc()
    {
        QTcpServer tnc;
        // No port is named, so the system picks a free one, which serverPort() tells the window
        // below.
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        ScriptedDialogs dialogs;
        SatelliteWindow w(sample("ibis3"), Samples + "ibis3.ksy", dialogs);
        QFile limits(m_dir.filePath("live-limits.ini"));
        QVERIFY(limits.open(QIODevice::WriteOnly));
        // The fourth place is the upper alarm bound, so only a counter above 39999 raises an
        // alarm; the three bounds before it are left open.
        limits.write("[ibis3]\ncounter = , , , 39999\n");
        // Closed first so that the buffered text is in the file when the window reads it.
        limits.close();
        w.applyLimits(limits.fileName());
        const QString recording = m_dir.filePath("live.kss");
        QVERIFY(
            w.connectTo({TncTarget::Kind::Tcp, "127.0.0.1", tnc.serverPort(), {}, 0}, recording));
        // The connection comes about in the event loop, which the QTRY macros keep running; the
        // TNC's end is awaited first, then the window's.
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 10000);
        QTcpSocket *peer = tnc.nextPendingConnection();
        QTRY_VERIFY_WITH_TIMEOUT(w.live()->isConnected(), 10000);
        QVERIFY(actionIn(&w, "MenuFileDisconnect")->isEnabled());
        QVERIFY(!actionIn(&w, "MenuFileConnect")->isEnabled());

        // Half the log, cut inside a block; the operator steps back; then the rest.
        const QByteArray log = [] {
            QFile f(Samples + "ibis3.kss");
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        peer->write(log.left(log.size() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(w.view().count() > 100, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(w.view().position(), w.view().count(), 5000);
        // Over 100 frames have come and one line is expected, from the first frame: a counter that
        // stays beyond its bound is not listed again for each frame.
        QCOMPARE(w.view().alarmLines().size(), 1);
        QVERIFY2(w.view().alarmLines()[0].startsWith("frame 1 "),
                 qPrintable(w.view().alarmLines()[0]));
        w.showFrame(3);
        peer->write(log.mid(log.size() / 2));
        // Exactly 300 shows that the block cut in two by the separate writes was put together
        // again, neither lost nor counted twice.
        QTRY_COMPARE_WITH_TIMEOUT(w.view().count(), std::size_t(300), 10000);
        QCOMPARE(w.view().position(), std::size_t(3)); // stays where the operator put it
        QCOMPARE(w.frameScroll()->maximum(), 300);
        QCOMPARE(w.chart()->graph(0)->dataCount(), 300);
        QVERIFY2(w.statusLine()->text().contains("connected to 127.0.0.1")
                     && w.statusLine()->text().contains(" · 300 frames of Ibis-3"),
                 qPrintable(w.statusLine()->text()));

        actionIn(&w, "MenuFileDisconnect")->trigger();
        QVERIFY(actionIn(&w, "MenuFileConnect")->isEnabled());
        // The first satellite went into the window, so reading the recording takes a fresh one.
        auto s = sample("ibis3");
        const SatelliteLoad again = readSatelliteLoad(*s, {recording});
        QCOMPARE(again.frames.size(), std::size_t(300));
        for (std::size_t i = 0; i < 300; ++i) {
            QCOMPARE(again.frames[i].raw, w.view().load().frames[i].raw);
            QCOMPARE(again.frames[i].rxTime, w.view().load().frames[i].rxTime);
        }
    }

    // Connect's archive and telemetry server take the satellite's frames as Corvex's take
    // its beacons: each frame stored with the definition, each posted under the
    // definition's NORAD number (conf.ini's is Corvex's).
    void storesAndForwardsWhatComes()
    {
        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        HttpSink sink;
        QVERIFY(sink.listen());
        const QString archive = m_dir.filePath("window-satellites.db");
        ScriptedDialogs dialogs;
        dialogs.tncAnswer = TncTarget {TncTarget::Kind::Tcp, "127.0.0.1", tnc.serverPort(), {}, 0};
        dialogs.destinations.archive = archive;
        dialogs.destinations.station = "GS9";
        dialogs.destinations.forward = sink.url();
        Settings settings;
        settings.callSign = "OE1XYZ";
        // Differs on purpose from the definition's 99103, so a post under the wrong number would
        // show in the check of the bodies.
        settings.noradId = "12345";
        settings.latitude = "48.21";
        settings.longitude = "16.37";
        {
            // Lives in a block of its own, so this window is gone before the archive and the
            // recording are read back.
            SatelliteWindow w(sample("ibis3"), Samples + "ibis3.ksy", dialogs);
            w.setRecordFolder(m_dir.filePath("window-recordings"));
            // A folder used by this test alone, which is why exactly one recording can be expected
            // in it later.
            QVERIFY(QDir().mkpath(m_dir.filePath("window-recordings")));
            w.setStationSettings(settings);
            w.connectToTnc();
            QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 10000);
            QTcpSocket *peer = tnc.nextPendingConnection();
            QFile log(Samples + "ibis3.kss");
            QVERIFY(log.open(QIODevice::ReadOnly));
            peer->write(log.readAll());
            // Showing, posting and storing finish at different times, so each is awaited by
            // itself; only then does Disconnect follow, with all 300 through.
            QTRY_COMPARE_WITH_TIMEOUT(w.view().count(), std::size_t(300), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(sink.bodies.size(), 300, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(w.statusLine()->text().contains(" · 300 stored"), 10000);
            actionIn(&w, "MenuFileDisconnect")->trigger();
            QVERIFY2(w.statusLine()->text().contains("300 frames stored into"),
                     qPrintable(w.statusLine()->text()));
        }
        for (const QByteArray &body : std::as_const(sink.bodies))
            QCOMPARE(QUrlQuery(QString::fromLatin1(body)).queryItemValue("noradID"),
                     QString("99103"));
        // Open Archive shows what went in, the frames as they came, the recording's times.
        SatelliteWindow reader(sample("ibis3"), Samples + "ibis3.ksy", dialogs);
        dialogs.archiveAnswer = Dialogs::ArchiveRequest {archive, {}, {}, false, false};
        actionIn(&reader, "MenuFileOpenArchive")->trigger();
        QVERIFY(!dialogs.archiveSuggestions.empty());
        QVERIFY(!dialogs.archiveSuggestions.back().offerFollow);
        QCOMPARE(reader.view().count(), std::size_t(300));
        auto s = sample("ibis3");
        // The window names the recording itself, so the file is found by listing the folder.
        const QStringList recordings
            = QDir(m_dir.filePath("window-recordings")).entryList({"*.kss"}, QDir::Files);
        QCOMPARE(recordings.size(), 1);
        const SatelliteLoad recorded
            = readSatelliteLoad(*s, {m_dir.filePath("window-recordings/" + recordings[0])});
        QCOMPARE(recorded.frames.size(), std::size_t(300));
        for (std::size_t i = 0; i < 300; ++i) {
            QCOMPARE(reader.view().load().frames[i].raw, recorded.frames[i].raw);
            QCOMPARE(reader.view().load().frames[i].rxTime, recorded.frames[i].rxTime);
        }
        QVERIFY2(reader.statusLine()->text().startsWith("300 frames of Ibis-3 from the archive "),
                 qPrintable(reader.statusLine()->text()));
    }

    // A definition may read frames and name no field: the window says so and charts
    // nothing.
    void aDefinitionWithoutFields()
    {
        ScriptedDialogs dialogs;
        // With size-eos the one entry takes all bytes to the frame's end, so the definition reads
        // frames of any length, even those of kestrel1.kss below.
        Satellite::Load load = Satellite::fromText("meta:\n  id: blob\nseq:\n  - id: a\n"
                                                   "    size-eos: true\n");
        QVERIFY(load.satellite);
        SatelliteWindow w(std::move(load.satellite), "blob.ksy", dialogs);
        w.openLogs({Samples + "kestrel1.kss"});
        QVERIFY(w.view().count() > 300);
        // The graph itself must exist even with no field to chart; it just holds no points.
        QCOMPARE(w.chart()->graph(0)->dataCount(), 0);
        QVERIFY2(w.statusLine()->text().endsWith(" blob has no field to show."),
                 qPrintable(w.statusLine()->text()));
        w.showFrame(2);
        QCOMPARE(w.view().position(), std::size_t(2));
    }

    // The remembered choice has three states: nullopt while none has been made, an empty string
    // for Corvex, and a path for a definition. The steps build on each other, each starting from
    // the window and choice the one before left.
    void switchesAndRemembers()
    {
        QCOMPARE(ProgramWindows::rememberedDefinition(), std::nullopt);
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow corvex(session, dialogs);
        corvex.show();
        ProgramWindows windows(corvex, dialogs, m_dir.filePath("limits.ini"));

        // A definition that cannot be read: said, and Corvex stays.
        QFile bad(m_dir.filePath("bad.ksy"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // The process key is what makes this definition unreadable, and the message has to name
        // it.
        bad.write("meta:\n  id: z\nseq:\n  - id: a\n    size-eos: true\n    process: zlib\n");
        bad.close();
        dialogs.definitionAnswers = {bad.fileName()};
        corvex.action("MenuFileOpenDefinition")->trigger();
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QVERIFY(dialogs.messages[0].text.contains("process"));
        QVERIFY(corvex.isVisible());
        QVERIFY(!windows.satelliteWindow());
        QCOMPARE(ProgramWindows::rememberedDefinition(), std::nullopt);

        // The start's definition (the command line's, conf.ini's) is not the operator's
        // choice: nothing is remembered until one is made in a window.
        QVERIFY(windows.showDefinition(Samples + "ibis3.ksy", {Samples + "ibis3.kss"},
                                       ProgramWindows::Choice::Start));
        QVERIFY(windows.satelliteWindow()->view().count() > 100);
        QVERIFY(!corvex.isVisible());
        QCOMPARE(ProgramWindows::rememberedDefinition(), std::nullopt);
        actionIn(windows.satelliteWindow(), "MenuFileCorvex")->trigger();
        QVERIFY(corvex.isVisible());
        QCOMPARE(ProgramWindows::rememberedDefinition(), QString());
        // The test never returns to an event loop between steps, so deletions put off with
        // deleteLater would stay pending; this carries them out now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        dialogs.definitionAnswers = {Samples + "kestrel1.ksy"};
        corvex.action("MenuFileOpenDefinition")->trigger();
        SatelliteWindow *kestrel = windows.satelliteWindow();
        QVERIFY(kestrel && kestrel->isVisible());
        QVERIFY(!corvex.isVisible());
        QCOMPARE(kestrel->windowTitle(), QString("Kestrel-1 - Corvex Telemetry Decoder"));
        QCOMPARE(ProgramWindows::rememberedDefinition(), Samples + "kestrel1.ksy");

        // From one satellite to another, and back to Corvex.
        dialogs.definitionAnswers = {Samples + "ternsat.ksy"};
        actionIn(kestrel, "MenuFileOpenDefinition")->trigger();
        // Compared before the pending deletions are carried out below; after that kestrel must not
        // be used again.
        QVERIFY(windows.satelliteWindow() && windows.satelliteWindow() != kestrel);
        QCOMPARE(windows.satelliteWindow()->windowTitle(),
                 QString("TernSat - Corvex Telemetry Decoder"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        actionIn(windows.satelliteWindow(), "MenuFileCorvex")->trigger();
        QVERIFY(corvex.isVisible());
        QVERIFY(!windows.satelliteWindow());
        QCOMPARE(ProgramWindows::rememberedDefinition(), QString());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Corvex's own shipped definition is Corvex's window.
        const QString corvexKsy = qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/data/corvex.ksy";
        dialogs.definitionAnswers = {corvexKsy};
        corvex.action("MenuFileOpenDefinition")->trigger();
        QVERIFY(corvex.isVisible());
        QVERIFY(!windows.satelliteWindow());
        // Corvex's window stays, yet the path is remembered and not the empty string that going
        // back to Corvex leaves.
        QCOMPARE(ProgramWindows::rememberedDefinition(), corvexKsy);
    }
};

// Creates the QApplication the widgets need and runs the private slots in the order they are
// declared.
QTEST_MAIN(TestSatelliteWindow)
#include "tst_satellitewindow.moc"
