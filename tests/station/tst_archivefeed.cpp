// The definition's headers first: the test logs' Bytes would shadow a name of theirs.
#include "satellite.h"
#include "satellitelog.h"

#include "../archive/archivetests.h"
#include "archivefeed.h"
#include "archivefollower.h"
#include "livereceiver.h"
#include "owncluster.h"
#include "unstoredrecordings.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>

// Live frames stored as they arrive, through a database that comes and goes.
class TestArchiveFeed : public ArchiveTestBase
{
    Q_OBJECT

    // The frames of a pass as a TNC sends them: beacon after beacon, frame f with filler f.
    static QByteArray beacons(const QList<int> &fillers)
    {
        QByteArray bytes;
        for (const int f : fillers)
            bytes += toQByteArray(beaconBlock(
                frameWith({{17, static_cast<std::uint8_t>(f)}, {18, 0}, {19, 0}, {20, 0}},
                          static_cast<std::uint8_t>(f))));
        return bytes;
    }

    static std::span<const std::uint8_t> span(const QByteArray &b)
    {
        return {reinterpret_cast<const std::uint8_t *>(b.constData()),
                static_cast<std::size_t>(b.size())};
    }

    static qlonglong value(const QString &where, const QString &sql)
    {
        QVariant v;
        return runSql(where, {sql}, &v) ? v.toLongLong() : -1;
    }

    static ArchiveLocation location(const QString &where)
    {
        QString error;
        return parseArchiveLocation(where, error).value_or(ArchiveLocation());
    }

    std::unique_ptr<OwnCluster> m_cluster;

    OwnCluster *ownCluster()
    {
        if (!m_cluster) {
            m_cluster = std::make_unique<OwnCluster>(m_dir.filePath("own-pg"));
            if (!m_cluster->start())
                return nullptr;
        }
        return m_cluster.get();
    }

private slots:
    void initTestCase() { readServerUrl(); }

    void storesWhatImportingTheRecordingWould_data() { kinds(); }
    // Batches cut a run of identical blocks of one second in two; stored batch by batch they
    // are the receptions an import of the recording makes, so importing it afterwards, as
    // the next run catches up, adds nothing.
    void storesWhatImportingTheRecordingWould()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QString where = freshArchive(kind);
        QDateTime now = QDateTime::fromString("2024-01-01T16:28:39Z", Qt::ISODate);
        FrameTable table;
        LiveReceiver receiver(table, [&] { return now; });
        ArchiveFeed feed(location(where), "GS1");
        QSignalSpy stored(&feed, &ArchiveFeed::stored);
        const QString recording = m_dir.filePath("identical.kss");
        feed.start({}, table, recording);
        QByteArray recorded;
        auto feedIn = [&](const QByteArray &bytes) {
            receiver.feed(span(bytes));
            recorded += receiver.takeRecording();
            feed.takeNew();
        };
        feedIn(beacons({1, 1, 2}));
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, 20000);
        feedIn(beacons({1, 2}));
        now = now.addSecs(1);
        feedIn(beacons({1}));
        QVERIFY(feed.finish(std::chrono::seconds(20)));
        QCOMPARE(feed.storedFrames(), 6u);
        QCOMPARE(value(where, "SELECT count(*) FROM receptions"), 6);
        QCOMPARE(value(where, "SELECT count(*) FROM frames"), 2);
        QCOMPARE(value(where, "SELECT count(*) FROM imports"), 1);

        QVERIFY(writeFile(recording, bytesOf(recorded)));
        Archive archive;
        QVERIFY(open(archive, where));
        const ImportResult again = archive.importLog(recording, "GS1");
        QVERIFY2(again.ok, qPrintable(again.error));
        QCOMPARE(again.beacons, 6u);
        QCOMPARE(again.newReceptions, 0u);
    }

    void aFollowerSeesWhatStationsStore_data() { kinds(); }
    // A window following the archive learns of frames as a station stores them (PostgreSQL
    // tells it, an SQLite file is looked at), and of every station's latest reception.
    void aFollowerSeesWhatStationsStore()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QString where = freshArchive(kind);
        Archive first;
        QVERIFY(open(first, where));
        QVERIFY(first.importLog(log("heard.kss", {30, 31}), "GS1").ok);
        FrameTable loaded;
        const ArchiveLoad load = first.load(loaded, std::nullopt, std::nullopt);
        QVERIFY(load.ok);

        ArchiveFollower follower(location(where), load.lastFrameId);
        follower.start();
        QTRY_VERIFY_WITH_TIMEOUT(follower.stationsHeard().contains("GS1"), 10000);
        FrameTable followed;
        std::size_t shown = 0;
        QCOMPARE(follower.takeArrived(followed, shown), 0u); // what was loaded does not come again

        FrameTable table;
        LiveReceiver receiver(table);
        ArchiveFeed feed(location(where), "GS2");
        feed.start({}, table, m_dir.filePath("followed.kss"));
        receiver.feed(span(beacons({31, 32, 33})));
        feed.takeNew();
        std::size_t got = 0;
        QTRY_VERIFY_WITH_TIMEOUT((got += follower.takeArrived(followed, shown)) == 2, 10000);
        QCOMPARE(followed.count(), 2u); // 32 and 33: 31 was stored before, by GS1
        QTRY_VERIFY_WITH_TIMEOUT(follower.stationsHeard().contains("GS2"), 10000);
        QVERIFY(feed.finish(std::chrono::seconds(10)));
    }

    // The server stops in the middle of a pass and starts again: reception goes on, the
    // frames wait, and they are stored in order, each once.
    void framesWaitWhileTheServerIsAway()
    {
        if (m_pgUrl.isEmpty())
            QSKIP("no PostgreSQL");
        OwnCluster *cluster = ownCluster();
        QVERIFY(cluster);
        const QString where = cluster->url();
        FrameTable table;
        LiveReceiver receiver(table);
        ArchiveFeed feed(location(where), "GS2");
        QSignalSpy stored(&feed, &ArchiveFeed::stored);
        QSignalSpy waiting(&feed, &ArchiveFeed::waiting);
        feed.start({}, table, m_dir.filePath("away.kss"));
        receiver.feed(span(beacons({10, 11, 12})));
        feed.takeNew();
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, 20000);

        QVERIFY(cluster->pause());
        receiver.feed(span(beacons({13, 14})));
        feed.takeNew();
        QTRY_VERIFY_WITH_TIMEOUT(waiting.count() >= 1, 20000);
        receiver.feed(span(beacons({15})));
        feed.takeNew();
        QTRY_COMPARE_WITH_TIMEOUT(feed.waitingFrames(), 3u, 5000);
        QCOMPARE(stored.count(), 1);

        QVERIFY(cluster->resume());
        QTRY_COMPARE_WITH_TIMEOUT(feed.waitingFrames(), 0u, 30000);
        QVERIFY(feed.finish(std::chrono::seconds(10)));
        QCOMPARE(value(where, "SELECT count(*) FROM receptions WHERE station = 'GS2'"), 6);
        // In the order received: positions follow the frames' own order.
        QCOMPARE(value(where,
                       "SELECT count(*) FROM receptions r JOIN frames f ON "
                       "f.id = r.frame_id WHERE r.station = 'GS2' AND "
                       "r.position <> f.obc_seconds - 9"),
                 0);
    }

    // A stop signal while the server is away ends the run with the frames left in its
    // recording; the next run, the server back, stores them first. None is lost or doubled.
    void aStopWithTheServerAwayLeavesTheFramesToTheNextRun()
    {
        if (m_pgUrl.isEmpty())
            QSKIP("no PostgreSQL");
        OwnCluster *cluster = ownCluster();
        QVERIFY(cluster);
        const QString where = cluster->url();
        const QString folder = m_dir.filePath("recordings");
        QVERIFY(QDir().mkpath(folder));
        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        // The recording named relative to where the program runs, as an operator types it.
        auto receiver = [&](QProcess &p, const QString &recording) {
            p.setWorkingDirectory(m_dir.path());
            p.start(m_bin + "/corvex-decoder",
                    {QStringLiteral("--kiss-tcp=127.0.0.1:%1").arg(tnc.serverPort()), "--archive",
                     where, "--station", "GS3", "--record", "recordings/" + recording});
            return p.waitForStarted(30000);
        };
        const QString stationFrames = "SELECT count(*) FROM receptions WHERE station = 'GS3'";

        QProcess first;
        QVERIFY(receiver(first, "first.kss"));
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 20000);
        QTcpSocket *peer = tnc.nextPendingConnection();
        peer->write(beacons({20, 21, 22}));
        QTRY_COMPARE_WITH_TIMEOUT(value(where, stationFrames), 3, 20000);
        QVERIFY(cluster->pause());
        peer->write(beacons({23, 24}));
        QVERIFY(peer->waitForBytesWritten(5000));
        QByteArray err;
        for (int i = 0; i < 400 && !err.contains("cannot store"); ++i) {
            first.waitForReadyRead(50);
            err += first.readAllStandardError();
        }
        QVERIFY2(err.contains("cannot store"), err.constData());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder + "/first.kss").size() > 0, 5000);
        ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(30000));
        err += first.readAllStandardError();
        QCOMPARE(first.exitCode(), 0);
        QVERIFY2(err.contains("2 frames wait in first.kss for the next run"), err.constData());
        QVERIFY(QFileInfo::exists(folder + "/first.kss.unstored"));
        delete peer;

        QVERIFY(cluster->resume());
        QProcess second;
        QVERIFY(receiver(second, "second.kss"));
        QTRY_COMPARE_WITH_TIMEOUT(value(where, stationFrames), 5, 30000);
        ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
        QVERIFY(second.waitForFinished(30000));
        err = second.readAllStandardError();
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(err.contains("first.kss: left unstored by an earlier run; 2 receptions stored"),
                 err.constData());
        QVERIFY(!QFileInfo::exists(folder + "/first.kss.unstored"));
        QCOMPARE(value(where,
                       "SELECT count(DISTINCT frame_id) FROM receptions WHERE station "
                       "= 'GS3'"),
                 5);
        // The live run and the next one's catch-up name the recording alike.
        QCOMPARE(value(where,
                       "SELECT count(DISTINCT source) FROM imports WHERE station = 'GS3' "
                       "AND source LIKE '%first.kss'"),
                 1);
    }

    // A satellite's station: its frames stored as they come, those a stop left with the
    // server away taken up by the next run with the same definition alone (a run for
    // Corvex's beacons leaves them be), so the archive ends holding the recording's frames,
    // each once, as the definition reads them.
    void aSatellitesFramesWaitForItsNextRun()
    {
        if (m_pgUrl.isEmpty())
            QSKIP("no PostgreSQL");
        OwnCluster *cluster = ownCluster();
        QVERIFY(cluster);
        const QString where = cluster->url();
        const QString folder = m_dir.filePath("satellite-recordings");
        QVERIFY(QDir().mkpath(folder));
        const QString samples = qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/samples/satellites/";
        const QString ksy = samples + "kestrel1.ksy";
        const QByteArray pass = fileBytes(samples + "kestrel1.kss");
        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        auto receiver = [&](QProcess &p, const QStringList &definition) {
            p.start(
                m_bin + "/corvex-decoder",
                definition
                    + QStringList {QStringLiteral("--kiss-tcp=127.0.0.1:%1").arg(tnc.serverPort()),
                                   "--archive", where, "--station", "GS4", "--record", folder});
            return p.waitForStarted(30000);
        };
        const QString stored = "SELECT count(*) FROM satellite_receptions WHERE station = 'GS4'";

        QProcess first;
        QVERIFY(receiver(first, {"--definition", ksy}));
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 20000);
        QTcpSocket *peer = tnc.nextPendingConnection();
        peer->write(pass.left(pass.size() / 3));
        QTRY_VERIFY_WITH_TIMEOUT(value(where, stored) > 0, 20000);
        QVERIFY(cluster->pause());
        peer->write(pass.mid(pass.size() / 3));
        QVERIFY(peer->waitForBytesWritten(5000));
        QByteArray err;
        for (int i = 0; i < 400 && !err.contains("cannot store"); ++i) {
            first.waitForReadyRead(50);
            err += first.readAllStandardError();
        }
        QVERIFY2(err.contains("cannot store"), err.constData());
        QTest::qWait(500); // the rest of the pass into the recording
        ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(30000));
        err += first.readAllStandardError();
        QCOMPARE(first.exitCode(), 0);
        QVERIFY2(err.contains("storing Kestrel-1's frames into")
                     && err.contains("for the next run"),
                 err.constData());
        delete peer;
        const QStringList marks = QDir(folder).entryList({"*.unstored"}, QDir::Files);
        QCOMPARE(marks.size(), 1);
        const QString recording = folder + "/" + marks.front().chopped(9);
        QVERIFY(cluster->resume());

        // Corvex's station in the same folder does not take a satellite's recording up.
        QProcess corvex;
        QVERIFY(receiver(corvex, {}));
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 20000);
        delete tnc.nextPendingConnection();
        QTest::qWait(1500);
        ::kill(static_cast<pid_t>(corvex.processId()), SIGTERM);
        QVERIFY(corvex.waitForFinished(30000));
        QVERIFY(QFileInfo::exists(recording + ".unstored"));

        QProcess second;
        QVERIFY(receiver(second, {"--definition", ksy}));
        Satellite::Load kestrel = Satellite::fromFile(ksy);
        QVERIFY(kestrel.satellite);
        std::size_t recorded = 0;
        SatelliteLogReader(*kestrel.satellite).read(recording, [&](const SatelliteFrame &) {
            ++recorded;
            return true;
        });
        QVERIFY(recorded > 100);
        QTRY_COMPARE_WITH_TIMEOUT(value(where, stored), qlonglong(recorded), 30000);
        ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
        QVERIFY(second.waitForFinished(30000));
        err = second.readAllStandardError();
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(err.contains("left unstored by an earlier run"), err.constData());
        QVERIFY(!QFileInfo::exists(recording + ".unstored"));
        QCOMPARE(value(where, "SELECT count(*) FROM telemetry_kestrel1"), qlonglong(recorded));
        QCOMPARE(value(where, "SELECT count(*) FROM receptions WHERE station = 'GS4'"), 0);
    }
};

QTEST_GUILESS_MAIN(TestArchiveFeed)
#include "tst_archivefeed.moc"
