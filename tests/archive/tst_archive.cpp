#include "archive.h"
#include "decodersession.h"
#include "generatedlogs.h"
#include "testlogs.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The same archive tests on an SQLite file and on a throw-away PostgreSQL server (started
// by CTest through scripts/pg-cluster.sh; its URL comes in a file).
class TestArchive : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_pgUrl;
    QString m_bin = qEnvironmentVariable("CORVEX_BIN_DIR");
    int m_fresh = 0;

    // A new, empty archive of the row's kind.
    QString freshArchive(const QString &kind)
    {
        // Names of their own: a server outlives one run of the tests.
        m_fresh = static_cast<int>(QRandomGenerator::global()->bounded(1 << 30));
        if (kind == "sqlite")
            return m_dir.filePath(QStringLiteral("archive%1.db").arg(m_fresh));
        QSqlDatabase admin = QSqlDatabase::addDatabase("QPSQL", "admin");
        {
            const QUrl url(m_pgUrl);
            admin.setHostName(url.host());
            admin.setPort(url.port());
            admin.setUserName(url.userName());
            admin.setDatabaseName(url.path().mid(1));
            if (admin.open()) {
                QSqlQuery q(admin);
                q.exec(QStringLiteral("CREATE DATABASE t%1").arg(m_fresh));
            }
            admin.close();
        }
        admin = QSqlDatabase();
        QSqlDatabase::removeDatabase("admin");
        QUrl url(m_pgUrl);
        url.setPath(QStringLiteral("/t%1").arg(m_fresh));
        return url.toString();
    }

    void kinds()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgres") << "postgres";
    }

    bool skipUnavailable(const QString &kind) { return kind == "postgres" && m_pgUrl.isEmpty(); }

    // A log of the given frames (distinct by their filler byte).
    QString log(const QString &name, std::initializer_list<int> fillers)
    {
        Bytes bytes = rxBlock("2024-01-01 16:28:39");
        for (const int f : fillers)
            bytes = concat({bytes,
                            beaconBlock(frameWith(
                                {{17, static_cast<std::uint8_t>(f)}, {18, 0}, {19, 0}, {20, 0}},
                                static_cast<std::uint8_t>(f)))});
        const QString path = m_dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    static ImportResult import(Archive &a, const QString &path, const QString &station)
    {
        DecoderSession s;
        s.loadBatch({path});
        return a.importLog(s.frames(), 1, s.frames().count(), path, station);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile url(qEnvironmentVariable("CORVEX_PG_URL_FILE"));
        if (url.open(QIODevice::ReadOnly))
            m_pgUrl = QString::fromUtf8(url.readAll()).trimmed();
        if (m_pgUrl.isEmpty())
            qWarning("no PostgreSQL test server: the archive tests run on SQLite only");
    }

    void locations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown"); // empty: refused
        QTest::newRow("file") << "missions/corvex.db"
                              << "missions/corvex.db";
        QTest::newRow("server") << "postgresql://ops@db.local:5433/corvex"
                                << "postgresql://ops@db.local:5433/corvex";
        QTest::newRow("default port") << "postgresql://ops@db/corvex"
                                      << "postgresql://ops@db:5432/corvex";
        QTest::newRow("password refused") << "postgresql://ops:secret@db/corvex"
                                          << "";
        QTest::newRow("no database") << "postgresql://ops@db/"
                                     << "";
    }
    void locations()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QString error;
        const auto l = parseArchiveLocation(text, error);
        QCOMPARE(l ? l->text() : QString(), shown);
        QVERIFY(!error.contains("secret"));
    }

    void importIsIdempotent_data() { kinds(); }
    void importIsIdempotent()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        QString error;
        Archive a;
        QVERIFY2(a.open(*parseArchiveLocation(freshArchive(kind), error), error),
                 qPrintable(error));
        const QString one = log("one.kss", {1, 2, 3, 4, 5});
        const ImportResult first = import(a, one, "GS1");
        QVERIFY2(first.ok, qPrintable(first.error));
        QCOMPARE(first.newFrames, std::size_t(5));
        QCOMPARE(first.newReceptions, std::size_t(5));
        const ImportResult again = import(a, one, "GS1");
        QVERIFY(again.ok);
        QCOMPARE(again.newFrames + again.newReceptions, std::size_t(0));
        QCOMPARE(a.frameCount(), std::size_t(5));
        QCOMPARE(a.receptionCount(), std::size_t(5));
    }

    // Overlapping logs and two stations: each beacon one frame, each hearing a reception.
    void overlapsAndStations_data() { kinds(); }
    void overlapsAndStations()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        QString error;
        Archive a;
        QVERIFY2(a.open(*parseArchiveLocation(freshArchive(kind), error), error),
                 qPrintable(error));
        const QString early = log("early.kss", {1, 2, 3, 4, 5});
        const QString late = log("late.kss", {4, 5, 6, 7});
        QVERIFY(import(a, early, "GS1").ok);
        const ImportResult overlap = import(a, late, "GS1");
        QCOMPARE(overlap.newFrames, std::size_t(2));
        QCOMPARE(overlap.newReceptions, std::size_t(4));
        QCOMPARE(import(a, early, "GS2").newReceptions, std::size_t(5));
        QCOMPARE(a.frameCount(), std::size_t(7));
        QCOMPARE(a.receptionCount(), std::size_t(14));

        // Loaded back: each frame once, in on-board order, from its first reception's log.
        FrameTable t;
        QVERIFY2(a.load(t, std::nullopt, std::nullopt, error), qPrintable(error));
        QCOMPARE(t.count(), std::size_t(7));
        for (std::size_t n = 1; n <= 7; ++n)
            QCOMPARE(t.frame(n)[16], std::uint8_t(n));
        QCOMPARE(t.sourcePath(1), early);
        QCOMPARE(t.sourcePath(7), late);
        QCOMPARE(t.rxTime(1), QStringLiteral("2024-01-01 16:28:39"));
        // A range of on-board times (frame k sits k seconds after 2000-01-01).
        const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
        QVERIFY(a.load(t, epoch.addSecs(3), epoch.addSecs(5), error));
        QCOMPARE(t.count(), std::size_t(3));
        QCOMPARE(t.frame(1)[16], std::uint8_t(3));
    }

    // A kill in the middle of an import leaves the archive as it was before that log.
    void killedImportLeavesNoHalfLog_data() { kinds(); }
    void killedImportLeavesNoHalfLog()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        // Long enough that the kill lands while rows go in (SQLite is the quicker).
        const std::uint64_t beacons = kind == "sqlite" ? 100000 : 20000;
        const QString big = m_dir.filePath(QStringLiteral("big%1.kss").arg(beacons));
        if (!QFile::exists(big))
            QVERIFY(writeGeneratedLog(big, beacons, 600, 5));
        const QString db = freshArchive(kind);
        QProcess child;
        child.start(m_bin + "/corvex-decoder", {"--archive", db, big});
        QVERIFY(child.waitForStarted(10000));
        QTest::qWait(1500); // reading done, rows going in
        const qint64 pid = child.processId();
        if (pid > 0 && child.state() == QProcess::Running) { // never kill(0): our own group
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
        }

        QString error;
        Archive a;
        QVERIFY2(a.open(*parseArchiveLocation(db, error), error), qPrintable(error));
        const std::size_t frames = a.frameCount();
        QVERIFY2(frames == 0 || frames == beacons, qPrintable(QString::number(frames)));
        QCOMPARE(a.receptionCount(), frames);
        // The import done again completes it.
        QProcess again;
        again.start(m_bin + "/corvex-decoder", {"--archive", db, big});
        QVERIFY(again.waitForFinished(300000));
        QCOMPARE(again.exitCode(), 0);
        QCOMPARE(a.frameCount(), std::size_t(beacons));
        QCOMPARE(a.receptionCount(), std::size_t(beacons));
    }

    void newerSchemaIsRefused()
    {
        const QString db = freshArchive("sqlite");
        QString error;
        {
            Archive a;
            QVERIFY(a.open(*parseArchiveLocation(db, error), error));
        }
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
            raw.setDatabaseName(db);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            QVERIFY(q.exec("UPDATE archive_meta SET value = '99' WHERE key = 'schema_version'"));
            raw.close();
        }
        QSqlDatabase::removeDatabase("raw");
        Archive a;
        QVERIFY(!a.open(*parseArchiveLocation(db, error), error));
        QVERIFY2(error.contains("schema version 99"), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
