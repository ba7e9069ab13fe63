/*
 * Counts the same twelve frames at three ends: rows in the archive, frames in the window and
 * bodies posted to the sink. Both receivers are real corvex-decoder processes, so the test sees
 * them only through SQL, HTTP and exit codes. The order matters: both receivers are connected
 * before the first frame, four frames are stored before the window opens, and the rest are sent
 * while the server is paused.
 */
#include "../archive/archivetests.h"
#include "cornerstatus.h"
#include "decodersession.h"
#include "direwolfpass.h"
#include "httpsink.h"
#include "mainwindow.h"
#include "owncluster.h"
#include "scripteddialogs.h"

#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <csignal>

// Two stations on one archive, end to end: one fed by Dire Wolf decoding a pass from audio,
// one by a feeder, both storing into one PostgreSQL server that stops for ten seconds in the
// middle of the pass, both forwarding to a telemetry server, and a window following the
// archive.
class TestNetwork : public ArchiveTestBase
{
    Q_OBJECT

    static constexpr int Count = 12;

    QProcess *receiver(const QString &tnc, const QString &station, const QString &archive,
                       const QString &sink)
    {
        // Each station records into a folder of its own, so the two processes never share a
        // recording.
        const QString folder = m_dir.filePath(station);
        QDir().mkpath(folder);
        // The test object is the parent: a process left running by a failed check is killed when
        // that object is destroyed.
        auto *p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(m_bin + "/corvex-decoder",
                 {"--kiss-tcp", tnc, "--archive", archive, "--station", station, "--record", folder,
                  "--forward", sink, "--callsign", "CALL-" + station, "--norad-id", "99999",
                  "--position", "48.21,16.37"});
        return p->waitForStarted(30000) ? p : nullptr;
    }

    static qlonglong value(const QString &where, const QString &sql)
    {
        // A failed query gives -1, which no count can equal, so the polling checks simply try
        // again while the server cannot answer.
        QVariant v;
        return runSql(where, {sql}, &v) ? v.toLongLong() : -1;
    }

private slots:
    void initTestCase()
    {
        readServerUrl();
        // The URL only shows that PostgreSQL is at hand. The test pauses its server, so it starts
        // a cluster of its own.
        if (m_pgUrl.isEmpty())
            QSKIP("no PostgreSQL");
        if (QStandardPaths::findExecutable("direwolf").isEmpty()
            || QStandardPaths::findExecutable("gen_packets").isEmpty())
            QSKIP("direwolf is not installed (scripts/deps.sh installs it)");
    }

    void twoStationsOneArchive()
    {
        OwnCluster cluster(m_dir.filePath("pg"));
        QVERIFY(cluster.start());
        const QString archive = cluster.url();
        HttpSink sink;
        QVERIFY(sink.listen());
        const QByteArray audio = passAudio(m_dir.path(), Count);
        QVERIFY(!audio.isEmpty());

        DireWolf direwolf;
        QVERIFY2(direwolf.start(m_dir.path()), direwolf.output.constData());
        QTcpServer feeder;
        QVERIFY(feeder.listen(QHostAddress::LocalHost));

        QProcess *a = receiver(QStringLiteral("127.0.0.1:%1").arg(direwolf.port), "GS-A", archive,
                               sink.url());
        QProcess *b = receiver(QStringLiteral("127.0.0.1:%1").arg(feeder.serverPort()), "GS-B",
                               archive, sink.url());
        QVERIFY(a && b);
        QVERIFY2(direwolf.says("Attached to KISS TCP client"), direwolf.output.constData());
        QTRY_VERIFY_WITH_TIMEOUT(feeder.hasPendingConnections(), 20000);
        QTcpSocket *peer = feeder.nextPendingConnection();
        // The range is half open: feed(0, 4) sends beacons 0 to 3 and feed(4, Count) sends 4 to
        // 11, so GS-B gets each of the twelve once.
        auto feed = [&](int from, int to) {
            for (int i = from; i < to; ++i)
                peer->write(toQByteArray(beaconBlock(direWolfBeacon(i))));
            QVERIFY(peer->waitForBytesWritten(5000));
        };
        feed(0, 4);
        QTRY_COMPARE_WITH_TIMEOUT(value(archive, "SELECT count(*) FROM receptions"), 4, 20000);

        // A window follows the archive from here on.
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        Dialogs::ArchiveRequest follow {archive, std::nullopt, std::nullopt};
        follow.follow = true;
        QVERIFY(w.openArchive(follow));
        QCOMPARE(session.frames().count(), 4u);

        // The server goes away for ten seconds while the pass goes on at both stations.
        QVERIFY(cluster.pause());
        // The write is buffered. It reaches Dire Wolf as the event loop runs, which qWait below
        // keeps going; a plain sleep would hold the audio back until after the outage.
        direwolf.process.write(audio);
        feed(4, Count);
        QTest::qWait(10000);
        QVERIFY(cluster.resume());

        QTRY_COMPARE_WITH_TIMEOUT(value(archive, "SELECT count(*) FROM receptions"), 2 * Count,
                                  30000);
        // A frame heard by both stations is one row here and two in receptions: 12 frames, 24
        // receptions.
        QCOMPARE(value(archive, "SELECT count(*) FROM frames"), Count);
        // As many distinct pairs as rows, 24 of each, means that no station's frame was stored
        // twice when the server came back.
        QCOMPARE(value(archive, "SELECT count(DISTINCT (frame_id, station)) FROM receptions"),
                 2 * Count);
        // The window saw the rest come, from both stations.
        QTRY_COMPARE_WITH_TIMEOUT(session.frames().count(), std::size_t(Count), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w.cornerStatus()->live()->text().contains("GS-A")
                                     && w.cornerStatus()->live()->text().contains("GS-B"),
                                 20000);
        // The telemetry server got each frame once from each station, in the convention's form.
        QTRY_COMPARE_WITH_TIMEOUT(sink.bodies.size(), 2 * Count, 30000);
        // The set drops repeats, so 24 bodies that leave 24 entries prove that none was posted
        // twice.
        QSet<QString> posted;
        for (const QByteArray &body : sink.bodies) {
            const QUrlQuery form(QString::fromLatin1(body));
            QCOMPARE(form.queryItemValue("noradID"), "99999");
            QCOMPARE(form.queryItemValue("latitude"), "48.21N");
            posted << form.queryItemValue("source") + ' ' + form.queryItemValue("frame");
        }
        QCOMPARE(posted.size(), 2 * Count);

        // The receivers stop while both their TNCs are still up, and must end by themselves with
        // status 0 on SIGTERM.
        for (QProcess *p : {a, b}) {
            ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
            QVERIFY(p->waitForFinished(30000));
            QCOMPARE(p->exitCode(), 0);
        }
        direwolf.process.closeWriteChannel();
        direwolf.process.waitForFinished(10000);
        // The socket is a child of feeder. Deleted first, it leaves its parent, so feeder does not
        // delete it again.
        delete peer;
    }
};

QTEST_MAIN(TestNetwork)
#include "tst_network.moc"
