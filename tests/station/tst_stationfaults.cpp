#include "../archive/archivetests.h"
#include "generatedlogs.h"
#include "owncluster.h"
#include "smalldisk.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <memory>

// A station when things go wrong around it: disks that fill, databases another program
// holds locked, a stop in the middle of it. The program must neither lie nor hang.
class TestStationFaults : public ArchiveTestBase
{
    Q_OBJECT

    struct Run
    {
        int status = -1;
        QString out;
        QString err;
    };

    Run run(const QStringList &args)
    {
        QProcess p;
        p.start(m_bin + "/corvex-decoder", args);
        if (!p.waitForFinished(120000))
            qWarning("corvex-decoder %s did not finish", qPrintable(args.join(' ')));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    static QByteArray beacons(int first, int count)
    {
        QByteArray bytes;
        for (int i = first; i < first + count; ++i)
            bytes += toQByteArray(beaconBlock(
                frameWith({{17, std::uint8_t(i)}, {18, std::uint8_t(i >> 8)}, {19, 0}, {20, 0}})));
        return bytes;
    }

    static qlonglong value(const QString &where, const QString &sql)
    {
        QVariant v;
        return runSql(where, {sql}, &v) ? v.toLongLong() : -1;
    }

    // A connection of the test's own that holds the archive locked as another program
    // would, until it lets go.
    class Holder
    {
    public:
        Holder(const QString &where, const QStringList &statements)
        {
            QSqlDatabase db = connection(where, "holder");
            m_ok = db.open();
            QSqlQuery q(db);
            for (const QString &sql : statements)
                m_ok = m_ok && q.exec(sql);
        }
        ~Holder() { letGo(); }
        bool isHolding() const { return m_ok; }
        void letGo()
        {
            if (!QSqlDatabase::contains("holder"))
                return;
            {
                QSqlDatabase db = QSqlDatabase::database("holder");
                QSqlQuery(db).exec("ROLLBACK");
                db.close();
            }
            QSqlDatabase::removeDatabase("holder");
        }

    private:
        bool m_ok = false;
    };

    // A new archive of the kind with one frame in it, its schema made; empty when it cannot
    // be made.
    QString archiveWithAFrame(const QString &kind, const QString &logName)
    {
        const QString where = freshArchive(kind);
        Archive a;
        return open(a, where) && a.importLog(log(logName, {1}), "GS0").ok ? where : QString();
    }

    static QStringList lockStatements(const QString &kind)
    {
        return kind == "sqlite"
            ? QStringList {"BEGIN EXCLUSIVE"}
            : QStringList {"BEGIN", "LOCK TABLE frames IN ACCESS EXCLUSIVE MODE"};
    }

    // A receiver storing into where as station, recording into folder, its TNC a server of
    // the test's own.
    struct Receiver
    {
        QProcess process;
        QTcpServer tnc;
        std::unique_ptr<QTcpSocket> peer;
        QByteArray err;

        bool start(const QString &bin, const QString &where, const QString &station,
                   const QString &folder)
        {
            if (!tnc.listen(QHostAddress::LocalHost))
                return false;
            process.start(bin + "/corvex-decoder",
                          {QStringLiteral("--kiss-tcp=127.0.0.1:%1").arg(tnc.serverPort()),
                           "--archive", where, "--station", station, "--record", folder});
            if (!process.waitForStarted(30000))
                return false;
            for (int i = 0; i < 400 && !tnc.hasPendingConnections(); ++i)
                QTest::qWait(50);
            peer.reset(tnc.nextPendingConnection());
            return peer != nullptr;
        }
        void send(const QByteArray &bytes)
        {
            peer->write(bytes);
            peer->waitForBytesWritten(5000);
        }
        // Whether it said this within the time.
        bool says(const QByteArray &what, int ms = 30000)
        {
            QElapsedTimer t;
            t.start();
            while (!err.contains(what) && t.elapsed() < ms) {
                process.waitForReadyRead(50);
                err += process.readAllStandardError();
                QCoreApplication::processEvents();
            }
            return err.contains(what);
        }
        // Stopped as the service manager stops it: how long it took.
        qint64 stop()
        {
            QElapsedTimer t;
            t.start();
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
            process.waitForFinished(120000);
            err += process.readAllStandardError();
            return t.elapsed();
        }
    };

private slots:
    void initTestCase() { readServerUrl(); }

    // An import on a disk that fills as the archive is made one file again: said, status 1,
    // nothing lost, and the next import with room finishes the job.
    void anImportOnAFillingDiskSaysSo()
    {
        const QString log = m_dir.filePath("fill.kss");
        QVERIFY(writeGeneratedLog(log, 20000, 600, 5));
        const QString roomy = m_dir.filePath("roomy.db");
        Run r = run({"--archive", roomy, "--station", "GS1", log});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const qint64 archiveBytes = QFileInfo(roomy).size();
        const int frames = run({"--archive", roomy, "--jsonl", "-"}).out.count('\n');
        QVERIFY(frames > 0);

        // Room for the write-ahead log, not for it and the file it is copied into.
        SmallDisk disk(m_dir.filePath("small"), archiveBytes * 3 / 2);
        if (!disk.isMounted())
            QSKIP("cannot mount a tmpfs (needs root)");
        const QString db = disk.path() + "/a.db";
        r = run({"--archive", db, "--station", "GS1", log});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(db + " could not be made one file again"), qPrintable(r.err));
        QVERIFY(QFile::exists(db + "-wal"));
        // What was imported is there, in the file with its log.
        r = run({"--archive", db, "--jsonl", "-"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(r.out.count('\n'), frames);

        QVERIFY(disk.grow(archiveBytes * 4));
        r = run({"--archive", db, "--station", "GS1", log});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        for (const char *beside : {"-wal", "-shm", "-journal"})
            QVERIFY2(!QFile::exists(db + beside), beside);
        QCOMPARE(run({"--archive", db, "--jsonl", "-"}).out.count('\n'), frames);
    }

    // Another program holds the archive locked while frames come; a stop still ends within
    // the seconds it gives what waits, and says where the frames wait.
    void aStopWithTheArchiveLockedIsBounded_data() { kinds(); }
    void aStopWithTheArchiveLockedIsBounded()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QString where = archiveWithAFrame(kind, "locked-before.kss");
        QVERIFY(!where.isEmpty());
        const QString folder = m_dir.filePath("locked-" + kind);
        QVERIFY(QDir().mkpath(folder));
        Holder holder(where, lockStatements(kind));
        QVERIFY(holder.isHolding());
        Receiver receiver;
        QVERIFY(receiver.start(m_bin, where, "GS9", folder));
        receiver.send(beacons(100, 20));
        QVERIFY2(receiver.says("cannot store"), receiver.err.constData());
        const qint64 took = receiver.stop();
        QCOMPARE(receiver.process.exitCode(), 0);
        QVERIFY2(took < 10000, qPrintable(QString("%1 ms").arg(took)));
        QVERIFY2(QRegularExpression("20 frames wait in corvex-[0-9-]+\\.kss for the next run")
                     .match(QString::fromUtf8(receiver.err))
                     .hasMatch(),
                 receiver.err.constData());
        holder.letGo();
        QCOMPARE(value(where, "SELECT count(*) FROM receptions WHERE station = 'GS9'"), 0);
    }

    // An import that waits for a lock says so after a second, and goes in once it is free.
    void anImportWaitingForALockSaysSo_data() { kinds(); }
    void anImportWaitingForALockSaysSo()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QString where = archiveWithAFrame(kind, "waits-before.kss");
        QVERIFY(!where.isEmpty());
        Holder holder(where, lockStatements(kind));
        QVERIFY(holder.isHolding());
        QProcess import;
        import.start(m_bin + "/corvex-decoder",
                     {"--archive", where, "--station", "GS1", log("waits.kss", {2, 3})});
        QByteArray err;
        QElapsedTimer t;
        t.start();
        while (!err.contains("waiting") && t.elapsed() < 20000) {
            import.waitForReadyRead(50);
            err += import.readAllStandardError();
        }
        QVERIFY2(err.contains("waiting"), err.constData());
        QVERIFY2(t.elapsed() >= 900, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(import.state(), QProcess::Running);
        holder.letGo();
        QVERIFY(import.waitForFinished(60000));
        err += import.readAllStandardError();
        QVERIFY2(import.exitCode() == 0, err.constData());
        QCOMPARE(value(where, "SELECT count(*) FROM receptions WHERE station = 'GS1'"), 2);
    }

    // A reader that finds the file locked past its patience says so, not that the file is
    // another program's.
    void aLockedArchiveIsSaidLocked()
    {
        const QString where = archiveWithAFrame("sqlite", "locked-read.kss");
        QVERIFY(!where.isEmpty());
        Holder holder(where, lockStatements("sqlite"));
        QVERIFY(holder.isHolding());
        const Run r = run({"--archive", where, "--jsonl", "-"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(where + " is locked by another program"), qPrintable(r.err));
        QVERIFY(!r.err.contains("not an archive"));
    }

    // The recording's disk fills while the database is away: the frames received are kept
    // in memory and stored once the database is back; stopped before that, the run says
    // how many wait in the recording and how many were neither recorded nor stored, and
    // the next run stores exactly those the recording holds.
    void aFullRecordingDiskWhileTheDatabaseIsAway()
    {
        if (m_pgUrl.isEmpty())
            QSKIP("no PostgreSQL");
        SmallDisk disk(m_dir.filePath("recordings"), 128 * 1024);
        if (!disk.isMounted())
            QSKIP("cannot mount a tmpfs (needs root)");
        OwnCluster cluster(m_dir.filePath("full-pg"));
        QVERIFY(cluster.start());
        const QString where = cluster.url();
        const QString stored = "SELECT count(*) FROM receptions WHERE station = '%1'";

        // The database comes back before the stop: every frame goes in.
        {
            Receiver receiver;
            QVERIFY(receiver.start(m_bin, where, "GS5", disk.path()));
            receiver.send(beacons(0, 10));
            QTRY_COMPARE_WITH_TIMEOUT(value(where, QString(stored).arg("GS5")), 10, 30000);
            QVERIFY(cluster.pause());
            receiver.send(beacons(10, 2990));
            QVERIFY2(receiver.says("the recording stopped"), receiver.err.constData());
            QVERIFY(cluster.resume());
            QTRY_COMPARE_WITH_TIMEOUT(value(where, QString(stored).arg("GS5")), 3000, 60000);
            receiver.stop();
            QVERIFY2(receiver.err.contains("none waiting"), receiver.err.constData());
        }
        for (const QString &name : QDir(disk.path()).entryList(QDir::Files))
            QFile::remove(disk.path() + "/" + name);

        // Stopped while it is away: the summary counts both kinds exactly.
        Receiver receiver;
        QVERIFY(receiver.start(m_bin, where, "GS6", disk.path()));
        receiver.send(beacons(0, 10));
        QTRY_COMPARE_WITH_TIMEOUT(value(where, QString(stored).arg("GS6")), 10, 30000);
        QVERIFY(cluster.pause());
        receiver.send(beacons(10, 2990));
        QVERIFY2(receiver.says("the recording stopped"), receiver.err.constData());
        QVERIFY(receiver.says("cannot store"));
        QTest::qWait(1000); // every frame sent has arrived
        receiver.stop();
        const auto said = QRegularExpression("(\\d+) frames wait in (corvex-[0-9-]+\\.kss) for "
                                             "the next run; (\\d+) frames were neither recorded "
                                             "nor stored")
                              .match(QString::fromUtf8(receiver.err));
        QVERIFY2(said.hasMatch(), receiver.err.right(600).constData());
        const int waiting = said.captured(1).toInt();
        QCOMPARE(waiting + said.captured(3).toInt(), 2990);
        Run stats = run({"--stats", disk.path() + "/" + said.captured(2)});
        const QStringList total = stats.out.split('\n', Qt::SkipEmptyParts).last().split('\t');
        QCOMPARE(total.value(3).toInt(), 10 + waiting); // beacons the recording holds

        QVERIFY(cluster.resume());
        QVERIFY(disk.grow(4 << 20));
        Receiver next;
        QVERIFY(next.start(m_bin, where, "GS6", disk.path()));
        QTRY_COMPARE_WITH_TIMEOUT(value(where, QString(stored).arg("GS6")), 10 + waiting, 60000);
        next.stop();
    }
};

QTEST_GUILESS_MAIN(TestStationFaults)
#include "tst_stationfaults.moc"
