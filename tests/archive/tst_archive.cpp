#include "archive.h"
#include "decodersession.h"
#include "fieldcatalogue.h"
#include "framelisting.h"
#include "generatedlogs.h"
#include "testlogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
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

    // Runs statements on an archive through a connection of its own, past the program.
    static bool runSql(const QString &where, const QStringList &statements,
                       QVariant *lastValue = nullptr)
    {
        bool ok = true;
        {
            const bool pg = where.startsWith("postgresql://");
            QSqlDatabase db = QSqlDatabase::addDatabase(pg ? "QPSQL" : "QSQLITE", "raw");
            if (pg) {
                const QUrl url(where);
                db.setHostName(url.host());
                db.setPort(url.port());
                db.setUserName(url.userName());
                db.setDatabaseName(url.path().mid(1));
            } else {
                db.setDatabaseName(where);
            }
            ok = db.open();
            QSqlQuery q(db);
            for (const QString &sql : statements) {
                if (!ok)
                    break;
                ok = q.exec(sql);
                if (!ok)
                    qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            }
            if (ok && lastValue)
                *lastValue = q.next() ? q.value(0) : QVariant();
            q = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase("raw");
        return ok;
    }

    // A new, empty archive of the row's kind.
    QString freshArchive(const QString &kind)
    {
        // Names of their own: a server outlives one run of the tests.
        m_fresh = static_cast<int>(QRandomGenerator::global()->bounded(1 << 30));
        if (kind == "sqlite")
            return m_dir.filePath(QStringLiteral("archive%1.db").arg(m_fresh));
        runSql(m_pgUrl, {QStringLiteral("CREATE DATABASE t%1").arg(m_fresh)});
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

    // A log of the given frames (distinct by their filler byte), with or without a
    // reception time.
    QString log(const QString &name, std::initializer_list<int> fillers,
                const QByteArray &rxTime = "2024-01-01 16:28:39")
    {
        Bytes bytes = rxTime.isEmpty() ? Bytes() : rxBlock(rxTime);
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

        // The log grew (a recording imported while the pass went on): only what it gained.
        QCOMPARE(log("one.kss", {1, 2, 3, 4, 5, 6, 7}), one);
        const ImportResult grown = import(a, one, "GS1");
        QVERIFY2(grown.ok, qPrintable(grown.error));
        QCOMPARE(grown.newFrames, std::size_t(2));
        QCOMPARE(grown.newReceptions, std::size_t(2));
        QCOMPARE(a.receptionCount(), std::size_t(7));

        // A beacon twice in one log (a digipeated copy): one frame, two receptions.
        const ImportResult twice = import(a, log("twice.kss", {8, 8, 9}), "GS1");
        QVERIFY2(twice.ok, qPrintable(twice.error));
        QCOMPARE(twice.newFrames, std::size_t(2));
        QCOMPARE(twice.newReceptions, std::size_t(3));
    }

    // Overlapping logs and two stations: each beacon one frame, each hearing a reception.
    // Either log first: the archive's rows then come back out of on-board order.
    void overlapsAndStations_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("lateFirst");
        for (const char *kind : {"sqlite", "postgres"}) {
            QTest::addRow("%s", kind) << kind << false;
            QTest::addRow("%s, the later log first", kind) << kind << true;
        }
    }
    void overlapsAndStations()
    {
        QFETCH(QString, kind);
        QFETCH(bool, lateFirst);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        QString error;
        Archive a;
        QVERIFY2(a.open(*parseArchiveLocation(freshArchive(kind), error), error),
                 qPrintable(error));
        const QString early = log("early.kss", {1, 2, 3, 4, 5});
        const QString late = log("late.kss", {4, 5, 6, 7}, "");
        const ImportResult one = import(a, lateFirst ? late : early, "GS1");
        QVERIFY2(one.ok, qPrintable(one.error));
        const ImportResult overlap = import(a, lateFirst ? early : late, "GS1");
        QCOMPARE(overlap.newFrames, std::size_t(lateFirst ? 3 : 2));
        QCOMPARE(overlap.newReceptions, std::size_t(lateFirst ? 5 : 4));
        QCOMPARE(import(a, early, "GS2").newReceptions, std::size_t(5));
        QCOMPARE(a.frameCount(), std::size_t(7));
        QCOMPARE(a.receptionCount(), std::size_t(14));

        // Loaded back: each frame once, in on-board order, from its first reception's log.
        FrameTable t;
        QVERIFY2(a.load(t, std::nullopt, std::nullopt, error), qPrintable(error));
        QCOMPARE(t.count(), std::size_t(7));
        for (std::size_t n = 1; n <= 7; ++n)
            QCOMPARE(t.frame(n)[16], std::uint8_t(n));
        // Frames 4 and 5 were heard first in whichever log went in first.
        QCOMPARE(t.sourcePath(1), early);
        QCOMPARE(t.sourcePath(3), early);
        QCOMPARE(t.sourcePath(5), lateFirst ? late : early);
        QCOMPARE(t.sourcePath(6), late);
        QCOMPARE(t.sourcePath(7), late);
        QCOMPARE(t.rxTime(1), QStringLiteral("2024-01-01 16:28:39"));
        QCOMPARE(t.rxTime(5), lateFirst ? QString() : QStringLiteral("2024-01-01 16:28:39"));
        QCOMPARE(t.rxTime(6), QString()); // heard first in a log without reception times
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
        const std::uint64_t beacons = kind == "sqlite" ? 100000 : 60000;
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

    // An archive made by the first schema (each frame's bytes unique on their own) is brought
    // up to date when opened, keeping its frames, receptions and values, and imports into it
    // go on finding what it holds.
    // Two stations import the same pass at the same time, in opposite orders (the worst case
    // for two writers taking the same rows): both finish, each frame once, every reception.
    void concurrentImports_data() { kinds(); }
    void concurrentImports()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        constexpr std::size_t Beacons = 20000;
        const QString forward = m_dir.filePath("pass-gs1.kss");
        const QString backward = m_dir.filePath("pass-gs2.kss");
        if (!QFile::exists(backward)) {
            QVERIFY(writeGeneratedLog(forward, Beacons, 600, 9));
            DecoderSession s;
            s.loadBatch({forward});
            Bytes reversed;
            for (std::size_t n = s.frames().count(); n >= 1; --n) {
                const Bytes block = beaconBlock(s.frames().frame(n));
                reversed.insert(reversed.end(), block.begin(), block.end());
            }
            writeFile(backward, reversed);
        }
        const QString db = freshArchive(kind);
        {
            QString error;
            Archive made; // the schema, before the two race to make it
            QVERIFY2(made.open(*parseArchiveLocation(db, error), error), qPrintable(error));
        }
        QProcess one;
        QProcess two;
        one.start(m_bin + "/corvex-decoder", {"--archive", db, "--station", "GS1", forward});
        two.start(m_bin + "/corvex-decoder", {"--archive", db, "--station", "GS2", backward});
        QVERIFY(one.waitForFinished(300000) && two.waitForFinished(300000));
        QVERIFY2(one.exitCode() == 0, one.readAllStandardError().constData());
        QVERIFY2(two.exitCode() == 0, two.readAllStandardError().constData());
        QString error;
        Archive a;
        QVERIFY2(a.open(*parseArchiveLocation(db, error), error), qPrintable(error));
        QCOMPARE(a.frameCount(), Beacons);
        QCOMPARE(a.receptionCount(), 2 * Beacons);
    }

    // An SQLite import waits for another writer however long it takes, past Qt's five
    // seconds, and then goes in.
    void importWaitsForAnotherWriter()
    {
        const QString db = freshArchive("sqlite");
        const QString pass = log("waiting.kss", {1, 2, 3});
        {
            QString error;
            Archive made;
            QVERIFY2(made.open(*parseArchiveLocation(db, error), error), qPrintable(error));
        }
        QProcess child;
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
            other.setDatabaseName(db);
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.exec("BEGIN IMMEDIATE"));
            QVERIFY(q.exec("INSERT INTO archive_meta (key, value) VALUES ('busy', 'yes')"));
            child.start(m_bin + "/corvex-decoder", {"--archive", db, pass});
            QVERIFY(!child.waitForFinished(6500)); // still waiting
            QVERIFY(q.exec("ROLLBACK"));
            q = QSqlQuery();
            other.close();
        }
        QSqlDatabase::removeDatabase("other");
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
        QString error;
        Archive a;
        QVERIFY2(a.open(*parseArchiveLocation(db, error), error), qPrintable(error));
        QCOMPARE(a.frameCount(), std::size_t(3));
    }

    void firstSchemaIsMigrated_data() { kinds(); }
    void firstSchemaIsMigrated()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const bool sqlite = kind == "sqlite";
        const QString db = freshArchive(kind);
        const QString early = log("early-v1.kss", {1, 2, 3, 4, 5});
        DecoderSession s;
        s.loadBatch({early});
        QStringList fields;
        for (const auto &entry : FieldCatalogue)
            fields << QStringLiteral("f%1 %2")
                          .arg(entry.index)
                          .arg(sqlite ? "REAL" : "DOUBLE PRECISION");
        const QString id
            = sqlite ? "INTEGER PRIMARY KEY" : "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
        QStringList v1 {
            "CREATE TABLE archive_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
            QStringLiteral("CREATE TABLE frames (id %1, raw %2 NOT NULL UNIQUE, obc_seconds BIGINT "
                           "NOT NULL, obc_time TEXT NOT NULL, first_source TEXT NOT NULL, "
                           "first_rx_time TEXT, %3)")
                .arg(id, sqlite ? "BLOB" : "BYTEA", fields.join(", ")),
            "CREATE INDEX frames_by_obc ON frames (obc_seconds)",
            QStringLiteral("CREATE TABLE receptions (id %1, frame_id BIGINT NOT NULL REFERENCES "
                           "frames (id), source TEXT NOT NULL, position BIGINT NOT NULL, rx_time "
                           "TEXT, station TEXT NOT NULL, imported_at TEXT NOT NULL, "
                           "UNIQUE (station, source, position))")
                .arg(id),
            "CREATE INDEX receptions_by_frame ON receptions (frame_id)",
            "INSERT INTO archive_meta VALUES ('schema_version', '1')"};
        for (std::size_t n = 1; n <= s.frames().count(); ++n) {
            const auto raw = s.frames().frame(n);
            const QString hex = QByteArray(reinterpret_cast<const char *>(raw.data()),
                                           static_cast<qsizetype>(raw.size()))
                                    .toHex();
            const QString bytes = sqlite ? QStringLiteral("X'%1'").arg(hex)
                                         : QStringLiteral("'\\x%1'::bytea").arg(hex);
            v1 << QStringLiteral("INSERT INTO frames (raw, obc_seconds, obc_time, first_source, "
                                 "first_rx_time, f0) VALUES (%1, %2, 'then', '%3', "
                                 "'2024-01-01 16:28:39', %4)")
                      .arg(bytes)
                      .arg(obcSecondsOf(s.frames(), n))
                      .arg(early)
                      .arg(n + 0.5)
               << QStringLiteral("INSERT INTO receptions (frame_id, source, position, rx_time, "
                                 "station, imported_at) SELECT id, '%1', %2, "
                                 "'2024-01-01 16:28:39', 'GS1', 'then' FROM frames "
                                 "WHERE raw = %3")
                      .arg(early)
                      .arg(n)
                      .arg(bytes);
        }
        QVERIFY(runSql(db, v1));

        QString error;
        Archive a;
        QVERIFY2(a.open(*parseArchiveLocation(db, error), error), qPrintable(error));
        QCOMPARE(a.frameCount(), std::size_t(5));
        QCOMPARE(a.receptionCount(), std::size_t(5));
        const ImportResult again = import(a, early, "GS1");
        QVERIFY2(again.ok, qPrintable(again.error));
        QCOMPARE(again.newFrames + again.newReceptions, std::size_t(0));
        const ImportResult overlap = import(a, log("late-v1.kss", {4, 5, 6, 7}), "GS1");
        QVERIFY2(overlap.ok, qPrintable(overlap.error));
        QCOMPARE(overlap.newFrames, std::size_t(2));
        QCOMPARE(overlap.newReceptions, std::size_t(4));
        FrameTable t;
        QVERIFY2(a.load(t, std::nullopt, std::nullopt, error), qPrintable(error));
        QCOMPARE(t.count(), std::size_t(7));
        for (std::size_t n = 1; n <= 7; ++n)
            QCOMPARE(t.frame(n)[16], std::uint8_t(n));

        QVariant value;
        QVERIFY(
            runSql(db, {"SELECT value FROM archive_meta WHERE key = 'schema_version'"}, &value));
        QCOMPARE(value.toInt(), Archive::SchemaVersion);
        QVERIFY(runSql(db, {"SELECT f0 FROM frames ORDER BY id LIMIT 1"}, &value));
        QCOMPARE(value.toDouble(), 1.5);
        QVERIFY(runSql(db, {"SELECT COUNT(*) FROM receptions r JOIN frames f ON f.id = r.frame_id"},
                       &value));
        QCOMPARE(value.toInt(), 9);
    }

    // A server's password comes from PGPASSWORD or a .pgpass file, never from the URL, and
    // is printed by no message.
    void passwordFromEnvironmentOrPgpass_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::newRow("PGPASSWORD") << "environment" << 0;
        QTest::newRow(".pgpass") << "pgpass" << 0;
        QTest::newRow("none") << "none" << 1;
        QTest::newRow("wrong") << "wrong" << 1;
    }
    void passwordFromEnvironmentOrPgpass()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        const QDir cluster = QFileInfo(qEnvironmentVariable("CORVEX_PG_URL_FILE")).dir();
        auto contents = [&](const QString &name) {
            QFile f(cluster.filePath(name));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed()
                                               : QString();
        };
        const QString url = contents("password-url");
        const QString password = contents("password");
        if (m_pgUrl.isEmpty() || url.isEmpty() || password.isEmpty())
            QSKIP("no PostgreSQL test server");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("PGPASSWORD");
        // Never the .pgpass of whoever runs the tests.
        const QString pgpass = m_dir.filePath(how == "pgpass" ? "pgpass" : "no-pgpass");
        env.insert("PGPASSFILE", pgpass);
        if (how == "environment")
            env.insert("PGPASSWORD", password);
        else if (how == "wrong")
            env.insert("PGPASSWORD", "not" + password);
        if (how == "pgpass") {
            QFile f(pgpass);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("127.0.0.1:%1:corvex_pw:corvex_pw:%2\n")
                        .arg(QUrl(url).port())
                        .arg(password)
                        .toUtf8());
            f.close();
            QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(m_bin + "/corvex-decoder", {"--archive", url, log("pw.kss", {1, 2, 3})});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray said = child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(child.exitCode() == status, said.constData());
        QVERIFY(!said.contains(password.toUtf8()));
        if (status != 0)
            QVERIFY2(said.contains("password"), said.constData()); // says what is missing
    }

    void newerSchemaIsRefused()
    {
        const QString db = freshArchive("sqlite");
        QString error;
        {
            Archive a;
            QVERIFY(a.open(*parseArchiveLocation(db, error), error));
        }
        QVERIFY(runSql(db, {"UPDATE archive_meta SET value = '99' WHERE key = 'schema_version'"}));
        Archive a;
        QVERIFY(!a.open(*parseArchiveLocation(db, error), error));
        QVERIFY2(error.contains("schema version 99"), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
