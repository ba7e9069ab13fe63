#include "archiveschema.h"
#include "archivetests.h"
#include "frametimes.h"
#include "generatedlogs.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

// What the archive must never do: write where it only reads, take another program's
// database for its own, lose rows without a word, read a value it has not checked; and
// what it offers people who query it with SQL.
class TestArchiveSafety : public ArchiveTestBase
{
    Q_OBJECT

    QProcess *run(const QStringList &args, int timeoutMs = 60000)
    {
        auto *p = new QProcess(this);
        p->start(m_bin + "/corvex-decoder", args);
        if (!p->waitForFinished(timeoutMs))
            qWarning("corvex-decoder %s did not finish", qPrintable(args.join(' ')));
        return p;
    }

    // An archive with a few frames, two stations and an import under a name used twice.
    QString sampleArchive(const QString &kind)
    {
        const QString db = freshArchive(kind);
        Archive a;
        if (!open(a, db) || !a.importLog(log("s1.kss", {1, 2, 3}), "GS1").ok
            || !a.importLog(log("s1.kss", {3, 4}, "2024-01-02 00:00:01"), "GS2").ok)
            qWarning("cannot make the sample archive");
        return db;
    }

private slots:
    void initTestCase() { readServerUrl(); }

    // Another program's SQLite file, an empty one and one with a frames table of its own stay
    // byte for byte as they were, whether exported from, opened in the window's way or
    // imported into; each is refused with what is wrong.
    void foreignFilesAreLeftAlone_data()
    {
        QTest::addColumn<QStringList>("setup"); // statements that make the file; none: empty
        QTest::addColumn<QString>("said");
        QTest::newRow("another program's")
            << QStringList {"CREATE TABLE t (a)", "INSERT INTO t VALUES (1)"}
            << "tables of another program (t)";
        QTest::newRow("a frames table of its own")
            << QStringList {"CREATE TABLE frames (x)", "INSERT INTO frames VALUES (1)"}
            << "tables of another program (frames)";
        QTest::newRow("ours without a version")
            << QStringList {"CREATE TABLE archive_meta (key TEXT, value TEXT)"}
            << "no schema version";
        QTest::newRow("empty") << QStringList() << "holds no archive yet";
        QTest::newRow("not a database") << QStringList {"text"} << "not an archive";
    }
    void foreignFilesAreLeftAlone()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, said);
        const QString db = freshArchive("sqlite");
        if (setup == QStringList {"text"}) {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("some text\n");
        } else if (setup.isEmpty()) {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(runSql(db, setup));
        }
        const QByteArray before = fileBytes(db);
        const QStringList files = QDir(m_dir.path()).entryList(QDir::Files);

        QProcess *exported = run({"--archive", db, "--jsonl", "-"});
        QCOMPARE(exported->exitCode(), 1);
        QVERIFY2(exported->readAllStandardError().contains(said.toUtf8()), qPrintable(said));
        FrameTable t;
        const ArchiveLoad load = loadArchive(db, std::nullopt, std::nullopt, t);
        QVERIFY(!load.ok);
        QVERIFY2(load.error.contains(said), qPrintable(load.error));
        QCOMPARE(fileBytes(db), before);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), files); // no journal, no log

        // An empty file is a new archive to an import; the others are refused unchanged.
        QProcess *imported = run({"--archive", db, "--station", "GS1", log("f.kss", {1})});
        if (setup.isEmpty()) {
            QCOMPARE(imported->exitCode(), 0);
        } else {
            QCOMPARE(imported->exitCode(), 1);
            QVERIFY(imported->readAllStandardError().contains("left as it is")
                    || setup == QStringList {"text"});
            QCOMPARE(fileBytes(db), before);
        }
    }

    // A PostgreSQL database of another program gains nothing from an export or an import,
    // nor does an empty one from an export.
    void foreignServerDatabasesAreLeftAlone()
    {
        if (m_pgUrl.isEmpty())
            QSKIP("no PostgreSQL test server");
        const QString other = freshArchive("postgres");
        const QString empty = freshArchive("postgres");
        QVERIFY(
            runSql(other, {"CREATE TABLE frames (x integer)", "INSERT INTO frames VALUES (1)"}));
        const QString tables = "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'";
        for (const QStringList &args :
             {QStringList {"--archive", other, "--jsonl", "-"},
              QStringList {"--archive", other, "--station", "GS1", log("o.kss", {1})},
              QStringList {"--archive", empty, "--data-csv", "-"}}) {
            QProcess *p = run(args);
            QCOMPARE(p->exitCode(), 1);
            const QByteArray said = p->readAllStandardError();
            QVERIFY2(said.contains("left as it is") || said.contains("holds no archive yet"),
                     said.constData());
        }
        QVariant count;
        QVERIFY(runSql(other, {tables}, &count));
        QCOMPARE(count.toInt(), 1);
        QVERIFY(runSql(empty, {tables}, &count));
        QCOMPARE(count.toInt(), 0);
    }

    // Reading an archive of ours leaves it as it was, no files beside it.
    void readingWritesNothing()
    {
        const QString db = sampleArchive("sqlite");
        const QByteArray before = fileBytes(db);
        const QStringList files = QDir(m_dir.path()).entryList(QDir::Files);
        QProcess *exported = run({"--archive", db, "--data-csv", "-"});
        QCOMPARE(exported->exitCode(), 0);
        QCOMPARE(exported->readAllStandardOutput().count('\n'), 5); // header and 4 frames
        QCOMPARE(fileBytes(db), before);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), files);
    }

    // A reader started while a long import runs answers at once with what was committed.
    void readersCarryOnDuringAnImport()
    {
        const QString db = sampleArchive("sqlite");
        const QString big = m_dir.filePath("reader-big.kss");
        QVERIFY(writeGeneratedLog(big, 60000, 600, 3));
        const QByteArray log = fileBytes(big);
        // The import reads standard input, so it cannot end before the test lets it.
        QProcess importer;
        importer.start(m_bin + "/corvex-decoder", {"--archive", db, "--station", "GS3", "-"});
        QVERIFY(importer.waitForStarted());
        importer.write(log.left(log.size() * 2 / 3));
        // Its transaction is open once the write-ahead log is there; batches go in meanwhile.
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(db + "-wal") && waited.elapsed() < 30000)
            QTest::qWait(20);
        QVERIFY(QFile::exists(db + "-wal"));
        QTest::qWait(1000);
        QElapsedTimer t;
        t.start();
        QProcess *reader = run({"--archive", db, "--jsonl", "-"}, 20000);
        QVERIFY2(reader->exitCode() == 0, reader->readAllStandardError().constData());
        QCOMPARE(reader->readAllStandardOutput().count('\n'), 4); // the last commit's frames
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(importer.state(), QProcess::Running);

        importer.write(log.mid(log.size() * 2 / 3));
        importer.closeWriteChannel();
        QVERIFY(importer.waitForFinished(300000));
        QVERIFY2(importer.exitCode() == 0, importer.readAllStandardError().constData());
        Archive a;
        QVERIFY(open(a, db, Archive::Access::Read));
        QCOMPARE(a.frameCount(), std::size_t(60004));
        for (const char *beside : {"-journal", "-wal", "-shm"})
            QVERIFY2(!QFile::exists(db + beside), beside);
    }

    // Rows whose bytes are not a beacon are counted and said; the rest loads.
    void damagedRowsAreCounted_data() { kinds(); }
    void damagedRowsAreCounted()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QString db = sampleArchive(kind);
        const QString shorten = kind == "sqlite" ? "UPDATE frames SET raw = X'0102' WHERE id = 2"
                                                 : "UPDATE frames SET raw = '\\x0102' WHERE id = 2";
        QVERIFY(runSql(db, {shorten}));
        FrameTable t;
        const ArchiveLoad load = loadArchive(db, std::nullopt, std::nullopt, t);
        QVERIFY2(load.ok, qPrintable(load.error));
        QCOMPARE(load.damaged, std::size_t(1));
        QCOMPARE(t.count(), std::size_t(3));
        QProcess *exported = run({"--archive", db, "--jsonl", "-"});
        QCOMPARE(exported->exitCode(), 0);
        QCOMPARE(exported->readAllStandardOutput().count('\n'), 3);
        QVERIFY(exported->readAllStandardError().contains("1 damaged row passed by"));
    }

    // A row whose obc_seconds says another time than its frame's own (an archive edited by
    // hand) loads where the frame's time puts it: the table a load gives is in on-board time
    // order, which a followed load's merge needs, whatever the column says.
    void framesLoadByTheirOwnTime_data() { kinds(); }
    void framesLoadByTheirOwnTime()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QString db = sampleArchive(kind);
        QVERIFY(runSql(db, {"UPDATE frames SET obc_seconds = 1000 WHERE id = 1"}));
        FrameTable t;
        const ArchiveLoad load = loadArchive(db, std::nullopt, std::nullopt, t);
        QVERIFY2(load.ok, qPrintable(load.error));
        QCOMPARE(load.damaged, std::size_t(0));
        QCOMPARE(t.count(), std::size_t(4));
        for (std::size_t n = 1; n <= t.count(); ++n)
            QCOMPARE(obcSecondsOf(t, n), std::uint32_t(n));
    }

    // Columns of another type than ours are refused before a value is read: an integer id
    // would be read as eight bytes it does not have.
    void foreignColumnTypesAreRefused()
    {
        if (m_pgUrl.isEmpty())
            QSKIP("no PostgreSQL test server");
        const QString db = sampleArchive("postgres");
        QVERIFY(
            runSql(db, {"DROP VIEW telemetry", "ALTER TABLE frames ALTER COLUMN id TYPE integer"}));
        for (const auto access : {Archive::Access::Read, Archive::Access::Import}) {
            QString error;
            Archive a;
            QVERIFY(!a.open(*parseArchiveLocation(db, error), access, error));
            QVERIFY2(error.contains("frames.id is integer, not bigint"), qPrintable(error));
        }
    }

    // Locations that look like a URL but are not one are usage errors that make nothing and
    // never print a password; a server without TLS refuses a connection that asks for it.
    void locationsOnTheCommandLine_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::newRow("no //") << "postgresql:ops:s3cret@localhost" << 2 << "not one";
        QTest::newRow("upper-case scheme, no //") << "POSTGRESQL:ops:s3cret@h" << 2 << "not one";
        QTest::newRow("password") << "postgresql://ops:s3cret@localhost/x" << 2 << "PGPASSWORD";
        QTest::newRow("another scheme") << "http://ops:s3cret@h/x" << 2 << "not a URL";
        QTest::newRow("TLS asked of a server without it") << "@?sslmode=require" << 1 << "SSL";
        QTest::newRow("upper-case scheme") << "@upper" << 0 << "";
        QTest::newRow("key=value") << "@keys" << 0 << "";
        QTest::newRow("socket folder") << "@socket" << 0 << "";
    }
    void locationsOnTheCommandLine()
    {
        QFETCH(QString, location);
        QFETCH(int, status);
        QFETCH(QString, said);
        if (location.startsWith('@')) {
            if (m_pgUrl.isEmpty())
                QSKIP("no PostgreSQL test server");
            const QUrl url(freshArchive("postgres"));
            if (location == "@upper")
                location = "POSTGRESQL:" + url.toString().mid(11);
            else if (location == "@socket")
                location = QStringLiteral("postgresql:///%1?host=%2&port=%3&user=%4")
                               .arg(url.path().mid(1),
                                    QFileInfo(qEnvironmentVariable("CORVEX_PG_URL_FILE")).path())
                               .arg(url.port())
                               .arg(url.userName());
            else if (location == "@keys")
                location = QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                               .arg(url.host())
                               .arg(url.port())
                               .arg(url.userName(), url.path().mid(1));
            else
                location = url.toString() + location.mid(1);
        }
        const QString pass = log("l.kss", {1});
        const QStringList before = QDir(m_dir.path()).entryList();
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start(m_bin + "/corvex-decoder", {"--archive", location, "--station", "GS1", pass});
        QVERIFY(p.waitForFinished(60000));
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == status, err.constData());
        QVERIFY2(err.contains(said.toUtf8()), err.constData());
        QVERIFY(!err.contains("s3cret"));
        QCOMPARE(QDir(m_dir.path()).entryList(), before);
    }
};

QTEST_GUILESS_MAIN(TestArchiveSafety)
#include "tst_archivesafety.moc"
