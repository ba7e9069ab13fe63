/*
 * Drives log imports into an archive both in this process, through Archive, and by starting the
 * corvex-decoder program where a kill, a race, a lock or the environment is what matters. Most
 * tests run once for each kind of database: the data function supplies the kind, the PostgreSQL
 * row is skipped when no server URL was read, and freshArchive gives each run an empty database.
 * Results are checked by counting frames (distinct beacons) and receptions (a beacon heard by a
 * station), or by loading the archive back into a FrameTable. Child processes open the archive by
 * its location text, so an Archive held here is closed by its scope before the next one needs it.
 */
#include "archivetests.h"
#include "decodersession.h"
#include "fieldcatalogue.h"
#include "frametimes.h"
#include "generatedlogs.h"
#include "storedname.h"

#include <QDir>
#include <QProcess>
#include <QSysInfo>

#include <QScopeGuard>

#include <csignal>

#include <unistd.h>

// Importing on an SQLite file and on a PostgreSQL server alike: what a reception is, how
// older archives come forward, imports that race or are killed.
class TestArchive : public ArchiveTestBase
{
    Q_OBJECT

    // One import of the sequence below: a log (rewritten first when frames are given) taken
    // by a station, whole from its file or as if from standard input.
    struct Step
    {
        // Only named in failure messages, so a failing step in the long sequence can be told from
        // the others.
        const char *what;
        QString name;
        QList<int> frames; // empty: the file as it is
        QString station;
        bool standardInput;
        // What this step alone adds, not running totals; the test sums them for its final check.
        std::size_t newFrames;
        std::size_t newReceptions;
    };

    // The step's file stays in the temporary folder afterwards, so later steps can import it again
    // or overwrite it.
    ImportResult import(Archive &a, const Step &step)
    {
        // log() truncates an existing file, so a step with frames replaces what an earlier step
        // wrote under that name, and a step without frames reads whatever the latest one left
        // there.
        const QString path
            = step.frames.isEmpty() ? m_dir.filePath(step.name) : log(step.name, step.frames);
        if (!step.standardInput)
            return a.importLog(path, step.station);
        // Standard input cannot be read twice or hashed first: every frame is looked up.
        DecoderSession s;
        // The session only decodes the file into frames; importFrames then takes the inclusive
        // range 1 to count, since frame numbers start at 1, with "-" as the source in place of the
        // path.
        s.loadBatch({path});
        return a.importFrames(s.frames(), 1, s.frames().count(), QStringLiteral("-"), step.station);
    }

private slots:
    // Must run before the tests: they decide whether to skip their PostgreSQL row by whether this
    // left m_pgUrl empty.
    void initTestCase() { readServerUrl(); }

    // Each row pairs what a user may type with the text the parsed location shows. Several refused
    // rows carry the word "secret" where a password would stand, so that locations() can see
    // whether the error message repeats it.
    void locations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown"); // empty: refused
        QTest::newRow("file") << "missions/corvex.db"
                              << "missions/corvex.db";
        // The leading "./" is what makes this a file: without it the text would begin like a
        // server's scheme.
        QTest::newRow("a file that looks like a scheme") << "./postgresql:x.db"
                                                         << "./postgresql:x.db";
        QTest::newRow("server") << "postgresql://ops@db.local:5433/corvex"
                                << "postgresql://ops@db.local:5433/corvex";
        QTest::newRow("short scheme, any case") << "POSTGRES://ops@db/corvex"
                                                << "postgresql://ops@db/corvex";
        // Only the shown text is checked here: it drops both parameters. The next row's host
        // parameter does stay, as it is the only thing there that says where the server is.
        QTest::newRow("parameters kept for libpq")
            << "postgresql://ops@db/corvex?sslmode=require&application_name=x"
            << "postgresql://ops@db/corvex";
        QTest::newRow("socket folder") << "postgresql:///corvex?host=/run/postgresql"
                                       << "postgresql:///corvex?host=/run/postgresql";
        // The libpq form of key=value pairs comes back as a URL, so one server reads the same
        // whichever form was typed.
        QTest::newRow("key=value") << "host=db port=5433 dbname=corvex user=ops"
                                   << "postgresql://ops@db:5433/corvex";
        QTest::newRow("service") << "service=corvex"
                                 << "postgresql:///?service=corvex";
        QTest::newRow("password in the URL") << "postgresql://ops:secret@db/corvex"
                                             << "";
        QTest::newRow("password as a parameter") << "host=db dbname=corvex password=secret"
                                                 << "";
        QTest::newRow("a client key's passphrase")
            << "postgresql://ops@db/corvex?sslpassword=secret"
            << "";
        QTest::newRow("a client key's passphrase as a parameter")
            << "host=db dbname=corvex sslpassword=secret"
            << "";
        QTest::newRow("standard input") << "-"
                                        << "";
        QTest::newRow("no //") << "postgresql:ops:secret@db"
                               << "";
        QTest::newRow("another scheme") << "mysql://ops:secret@db/corvex"
                                        << "";
        QTest::newRow("bad parameter") << "postgresql://ops@db/corvex?secret=1"
                                       << "";
        QTest::newRow("unclosed quote") << "host=db password='secret"
                                        << "";
        QTest::newRow("nothing") << ""
                                 << "";
    }
    void locations()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QString error;
        const auto l = parseArchiveLocation(text, error);
        // A refused location compares as a null string, which QString holds equal to the empty
        // text of the refused rows.
        QCOMPARE(l ? l->text() : QString(), shown);
        // An error must be set exactly when the location is refused: a refusal without a message
        // fails here, and so does a message beside an accepted location.
        QCOMPARE(error.isEmpty(), !shown.isEmpty());
        QVERIFY2(!error.contains("secret"), qPrintable(error));
    }

    void namesKeepTheirBytes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        // A lone low surrogate stands for a byte that is not valid UTF-8, its low eight bits being
        // the byte: 0xDCFF is 0xFF. Proper UTF-16 text never holds one alone, so it cannot be
        // confused with a real character.
        const QChar ff(char16_t(0xDCFF));
        QTest::newRow("plain") << "pass.kss"
                               << "pass.kss";
        QTest::newRow("a byte that is not UTF-8") << QString("pass") + ff + ".kss"
                                                  << "pass\\xff.kss";
        // Nothing after this backslash makes it look like an escape, so it is stored as it is.
        QTest::newRow("a backslash") << "a\\b"
                                     << "a\\b";
        // Here the name really holds a backslash, x, f, f. The backslash is doubled in the stored
        // form, or reading it back would give the single byte 0xFF.
        QTest::newRow("a backslash that reads as an escape") << "a\\xff"
                                                             << "a\\\\xff";
        // Stored as three backslashes and "xff": the name's own backslash doubled, then the escape
        // for the byte.
        QTest::newRow("a backslash before a byte") << QString("a\\") + ff << "a\\\\\\xff";
        // Two backslashes are stored as three: the first is followed by another and so is doubled,
        // the last has nothing after it and stays single. Read back, the pair gives one and the
        // lone one gives the other.
        QTest::newRow("backslashes") << "a\\\\"
                                     << "a\\\\\\";
        QTest::newRow("UTF-8") << QString::fromUtf8("Stati\u00f6n")
                               << QString::fromUtf8("Stati\u00f6n");
    }
    void namesKeepTheirBytes()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        QCOMPARE(storedName(name), stored);
        QCOMPARE(nameFromStored(stored), name);
        // Compares the bytes the file system would be given as well, since these decide whether a
        // stored name still opens the same file.
        QCOMPARE(nativePath(nameFromStored(storedName(name))), nativePath(name));
    }

    // What was received identifies a reception, never where the log lies: each row imports
    // after the ones before it.
    void receptionIdentity_data() { kinds(); }
    void receptionIdentity()
    {
        QFETCH(QString, kind);
        // QSKIP returns only from the function it stands in, so the helper just answers and each
        // test skips for itself. The SQLite row still runs.
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QChar ff(char16_t(0xDCFF));
        const QChar fe(char16_t(0xDCFE));
        // The order matters, as each expected count depends on the steps before. When GS2 imports
        // pass.kss it holds 6, 7 and 8, not the first five: no new frame, three receptions.
        // Beacons 20, 20, 21 in one log make two frames but three receptions, and importing them
        // again adds none. The stations with stray bytes each add four receptions for the grown
        // rec.kss; were both bytes turned into the same replacement character, the second station
        // would add none.
        const QList<Step> steps {
            {"a pass", "pass.kss", {1, 2, 3, 4, 5}, "GS1", false, 5, 5},
            {"the same log again", "pass.kss", {}, "GS1", false, 0, 0},
            {"a copy under another name", "copy.kss", {1, 2, 3, 4, 5}, "GS1", false, 0, 0},
            {"the same log on standard input", "pass.kss", {}, "GS1", true, 0, 0},
            {"another log under a name used before", "pass.kss", {6, 7, 8}, "GS1", false, 3, 3},
            {"a recording during a pass", "rec.kss", {10, 11}, "GS1", false, 2, 2},
            {"the recording grown", "rec.kss", {10, 11, 12, 13}, "GS1", false, 2, 2},
            {"the same beacons heard by a second station", "pass.kss", {}, "GS2", false, 0, 3},
            {"a beacon twice in one log", "twice.kss", {20, 20, 21}, "GS1", false, 2, 3},
            {"that log again on standard input", "twice.kss", {}, "GS1", true, 0, 0},
            {"a station named with a stray byte", "rec.kss", {}, QString("GS") + ff, false, 0, 4},
            {"and one with another", "rec.kss", {}, QString("GS") + fe, false, 0, 4},
            {"a log named with a stray byte", QString("p") + ff, {30}, "GS1", false, 1, 1},
            {"and one with another", QString("p") + fe, {31}, "GS1", false, 1, 1},
        };
        // One archive serves all the steps; a fresh one for each would hide the repeats they are
        // about.
        Archive a;
        QVERIFY(open(a, freshArchive(kind)));
        std::size_t frames = 0;
        std::size_t receptions = 0;
        for (const Step &step : steps) {
            const ImportResult r = import(a, step);
            QVERIFY2(r.ok, qPrintable(QStringLiteral("%1: %2").arg(step.what, r.error)));
            QVERIFY2(r.newFrames == step.newFrames && r.newReceptions == step.newReceptions,
                     qPrintable(QStringLiteral("%1: %2 new frames, %3 new receptions")
                                    .arg(step.what)
                                    .arg(r.newFrames)
                                    .arg(r.newReceptions)));
            frames += step.newFrames;
            receptions += step.newReceptions;
        }
        // The archive's own totals must agree with the sum of what the imports reported: 16 frames
        // and 28 receptions.
        QCOMPARE(a.frameCount(), frames);
        QCOMPARE(a.receptionCount(), receptions);

        // QTemporaryDir cannot remove names that are not UTF-8.
        auto removeLater = qScopeGuard([&] {
            for (const QChar stray : {ff, fe})
                ::unlink(nativePath(m_dir.filePath(QString("p") + stray)).constData());
        });
        // The names come back byte for byte: frames first heard in the two logs with stray
        // bytes name each its own log.
        FrameTable t;
        // No lower and no upper time bound: the whole archive.
        QVERIFY(a.load(t, std::nullopt, std::nullopt).ok);
        QCOMPARE(t.count(), frames);
        // Frames load in on-board order and a beacon's filler is also its second, so 30 and 31,
        // the highest fillers used, are the last two of the table.
        QCOMPARE(nativePath(t.sourcePath(t.count() - 1)),
                 nativePath(m_dir.filePath(QString("p") + ff)));
        QCOMPARE(nativePath(t.sourcePath(t.count())),
                 nativePath(m_dir.filePath(QString("p") + fe)));
    }

    // Overlapping logs: each beacon one frame, loaded back in on-board order from its first
    // reception's log, whichever log went in first.
    void overlapsLoadInOrder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("lateFirst");
        for (const char *kind : {"sqlite", "postgres"}) {
            QTest::addRow("%s", kind) << kind << false;
            QTest::addRow("%s, the later log first", kind) << kind << true;
        }
    }
    void overlapsLoadInOrder()
    {
        QFETCH(QString, kind);
        QFETCH(bool, lateFirst);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        Archive a;
        QVERIFY(open(a, freshArchive(kind)));
        const QString early = log("early.kss", {1, 2, 3, 4, 5});
        // The empty time leaves out the reception block, which the check of frame 6 relies on.
        const QString late = log("late.kss", {4, 5, 6, 7}, "");
        QVERIFY(a.importLog(lateFirst ? late : early, "GS1").ok);
        const ImportResult overlap = a.importLog(lateFirst ? early : late, "GS1");
        // The logs share beacons 4 and 5. With the early log in first, the late one adds frames 6
        // and 7 but four receptions; the other way round the early one adds frames 1, 2 and 3 but
        // five receptions.
        QCOMPARE(overlap.newFrames, std::size_t(lateFirst ? 3 : 2));
        QCOMPARE(overlap.newReceptions, std::size_t(lateFirst ? 5 : 4));

        FrameTable t;
        QVERIFY(a.load(t, std::nullopt, std::nullopt).ok);
        QCOMPARE(t.count(), std::size_t(7));
        // Index 16 is the byte that log() sets as number 17, the lowest byte of the on-board time,
        // so frame n must carry second n whichever log went in first.
        for (std::size_t n = 1; n <= 7; ++n)
            QCOMPARE(t.frame(n)[16], std::uint8_t(n));
        QCOMPARE(t.sourcePath(1), early);
        // Beacon 5 is in both logs and belongs to the one imported first.
        QCOMPARE(t.sourcePath(5), lateFirst ? late : early);
        QCOMPARE(t.sourcePath(7), late);
        QCOMPARE(t.rxTime(1), QStringLiteral("2024-01-01 16:28:39"));
        QCOMPARE(t.rxTime(6), QString()); // heard first in a log without reception times
        // A range of on-board times (frame k sits k seconds after 2000-01-01).
        const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
        // Both bounds are inclusive: seconds 3 to 5 give three frames. Loading into the same table
        // replaces the seven it held, and numbering starts at 1 again.
        QVERIFY(a.load(t, epoch.addSecs(3), epoch.addSecs(5)).ok);
        QCOMPARE(t.count(), std::size_t(3));
        QCOMPARE(t.frame(1)[16], std::uint8_t(3));
    }

    // A kill in the middle of an import leaves the archive as it was before that log, and
    // the import done again completes it.
    void killedImportLeavesNoHalfLog_data() { kinds(); }
    void killedImportLeavesNoHalfLog()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        // Enough beacons that the import is meant to be still running when the kill comes 1.5
        // seconds after the start.
        const std::uint64_t beacons = kind == "sqlite" ? 100000 : 60000;
        const QString big = m_dir.filePath(QStringLiteral("big%1.kss").arg(beacons));
        // The count is part of the name, so each kind gets a log of its own size and an existing
        // one is used again.
        if (!QFile::exists(big))
            QVERIFY(writeGeneratedLog(big, beacons, 600, 5));
        const QString db = freshArchive(kind);
        QProcess child;
        child.start(m_bin + "/corvex-decoder", {"--archive", db, "--station", "GS1", big});
        QVERIFY(child.waitForStarted(10000));
        QTest::qWait(1500); // rows going in
        const qint64 pid = child.processId();
        if (pid > 0 && child.state() == QProcess::Running) { // never kill(0): our own group
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            // Waits until the process is really gone before the archive is opened; SIGKILL gives
            // it no chance to tidy up, so what is found is what the database itself kept.
            QVERIFY(child.waitForFinished(10000));
        }
        {
            Archive a;
            QVERIFY(open(a, db));
            const std::size_t frames = a.frameCount();
            // Nothing or everything: a machine quick enough to finish before the kill also passes,
            // but any number between means that part of a log was committed.
            QVERIFY2(frames == 0 || frames == beacons, qPrintable(QString::number(frames)));
            QCOMPARE(a.receptionCount(), frames);
        }
        QProcess again;
        again.start(m_bin + "/corvex-decoder", {"--archive", db, "--station", "GS1", big});
        QVERIFY(again.waitForFinished(300000));
        QVERIFY2(again.exitCode() == 0, again.readAllStandardError().constData());
        Archive a;
        QVERIFY(open(a, db));
        // Holds whichever way the kill fell: after an empty archive the second run brings in the
        // whole log, after a complete one it adds nothing.
        QCOMPARE(a.frameCount(), std::size_t(beacons));
        QCOMPARE(a.receptionCount(), std::size_t(beacons));
    }

    // Two stations import the same pass at the same time, in opposite orders, into an
    // archive neither has made yet: both finish, each frame once, every reception.
    void concurrentImports_data() { kinds(); }
    void concurrentImports()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        constexpr std::size_t Beacons = 20000;
        const QString forward = m_dir.filePath("pass-gs1.kss");
        const QString backward = m_dir.filePath("pass-gs2.kss");
        // The backward log is written last, so if it exists the forward one does too, and the
        // second kind uses both again.
        if (!QFile::exists(backward)) {
            QVERIFY(writeGeneratedLog(forward, Beacons, 600, 9));
            DecoderSession s;
            s.loadBatch({forward});
            Bytes reversed;
            // Counts down to 1 and stops at 0, which suits both frame numbers that start at 1 and
            // an unsigned counter.
            for (std::size_t n = s.frames().count(); n >= 1; --n) {
                const Bytes block = beaconBlock(s.frames().frame(n));
                reversed.insert(reversed.end(), block.begin(), block.end());
            }
            writeFile(backward, reversed);
        }
        const QString db = freshArchive(kind);
        QProcess one;
        QProcess two;
        // Both are started before either is waited for. freshArchive gave only a file name or an
        // empty database, so they also race to create the tables. Opposite orders matter because
        // two transactions inserting the same keys in opposite directions can end up each waiting
        // for the other.
        one.start(m_bin + "/corvex-decoder", {"--archive", db, "--station", "GS1", forward});
        two.start(m_bin + "/corvex-decoder", {"--archive", db, "--station", "GS2", backward});
        QVERIFY(one.waitForFinished(300000) && two.waitForFinished(300000));
        QVERIFY2(one.exitCode() == 0, one.readAllStandardError().constData());
        QVERIFY2(two.exitCode() == 0, two.readAllStandardError().constData());
        Archive a;
        QVERIFY(open(a, db));
        QCOMPARE(a.frameCount(), Beacons);
        // The stations differ, so each of the 20000 beacons counts once as a frame and twice as a
        // reception.
        QCOMPARE(a.receptionCount(), 2 * Beacons);
    }

    // An SQLite import waits for another writer however long it takes, past a reader's
    // patience, and then goes in.
    void importWaitsForAnotherWriter()
    {
        const QString db = freshArchive("sqlite");
        {
            // Makes the tables first, since the blocking writer below inserts into archive_meta,
            // and leaves one frame for the final count.
            Archive made;
            QVERIFY(open(made, db));
            QVERIFY(made.importLog(log("first.kss", {1}), "GS1").ok);
        }
        QProcess child;
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
            other.setDatabaseName(db);
            QVERIFY(other.open());
            QSqlQuery q(other);
            // Takes SQLite's write lock at once instead of at the first write, so the lock is
            // surely held before the child starts.
            QVERIFY(q.exec("BEGIN IMMEDIATE"));
            QVERIFY(q.exec("INSERT INTO archive_meta (key, value) VALUES ('busy', 'yes')"));
            child.start(m_bin + "/corvex-decoder",
                        {"--archive", db, "--station", "GS1", log("waiting.kss", {2, 3, 4})});
            QVERIFY(!child.waitForFinished(11000)); // still waiting
            // Frees the lock and drops the 'busy' row, so the archive is as it was before the
            // wait.
            QVERIFY(q.exec("ROLLBACK"));
            // The query has to let go of the connection, and the database object has to leave its
            // scope, before removeDatabase; otherwise Qt warns that the connection is still in
            // use.
            q = QSqlQuery();
            other.close();
        }
        QSqlDatabase::removeDatabase("other");
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
        Archive a;
        QVERIFY(open(a, db, Archive::Access::Read));
        // One frame from first.kss and three from the import that waited.
        QCOMPARE(a.frameCount(), std::size_t(4));
    }

    // An import names its station: the one given, else conf.ini's, else the host name, and
    // says which when it was not given.
    void stationWhenNoneIsGiven_data()
    {
        QTest::addColumn<QString>("confIni");
        QTest::addColumn<QString>("station"); // empty: the host name
        QTest::newRow("no conf.ini") << ""
                                     << "";
        QTest::newRow("STATION in conf.ini") << "STATION=OE1XYZ\n"
                                             << "OE1XYZ";
    }
    void stationWhenNoneIsGiven()
    {
        QFETCH(QString, confIni);
        QFETCH(QString, station);
        // Named after the row, so the conf.ini of one row is not found by the other.
        const QString config
            = m_dir.filePath(QStringLiteral("config%1").arg(QTest::currentDataTag()));
        QDir().mkpath(config + "/corvex-decoder");
        if (!confIni.isEmpty()) {
            QFile f(config + "/corvex-decoder/conf.ini");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(confIni.toUtf8());
        }
        const QString expected = station.isEmpty() ? QSysInfo::machineHostName() : station;
        const QString db = freshArchive("sqlite");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config);
        // Points at a folder that is not created, so a system-wide conf.ini on the test machine
        // cannot supply a station.
        env.insert("XDG_CONFIG_DIRS", config + "/none");
        child.setProcessEnvironment(env);
        child.start(m_bin + "/corvex-decoder", {"--archive", db, log("nameless.kss", {1})});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray said = child.readAllStandardError();
        QVERIFY2(child.exitCode() == 0, said.constData());
        QVERIFY2(said.contains("station " + expected.toUtf8()), said.constData());
        QVariant stored;
        // Read past the program, to check the name in the table itself as well as the one in the
        // message. The log has one beacon, so there is one reception to read.
        QVERIFY(runSql(db, {"SELECT station FROM receptions"}, &stored));
        QCOMPARE(stored.toString(), expected);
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
        // The server's folder also holds the URL and the password of a database that asks for one,
        // in files beside the URL file.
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
        // A password inherited from the caller's environment would let the row without one
        // succeed.
        env.remove("PGPASSWORD");
        // Never the .pgpass of whoever runs the tests.
        const QString pgpass = m_dir.filePath(how == "pgpass" ? "pgpass" : "no-pgpass");
        // For every row but ".pgpass" this names a file that is never written, so libpq finds no
        // password there.
        env.insert("PGPASSFILE", pgpass);
        if (how == "environment")
            env.insert("PGPASSWORD", password);
        else if (how == "wrong")
            env.insert("PGPASSWORD", "not" + password);
        if (how == "pgpass") {
            QFile f(pgpass);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // libpq's format is host:port:database:user:password, and the first four must match
            // the connection for the password to be used.
            f.write(QStringLiteral("127.0.0.1:%1:corvex_pw:corvex_pw:%2\n")
                        .arg(QUrl(url).port())
                        .arg(password)
                        .toUtf8());
            f.close();
            // libpq ignores a password file that its group or others can read, so the mode is part
            // of what makes this row work.
            QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(m_bin + "/corvex-decoder",
                    {"--archive", url, "--station", "GS1", log("pw.kss", {1, 2, 3})});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray said = child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(child.exitCode() == status, said.constData());
        // Covers the wrong password as well, because that one is the right one with "not" in front
        // and so contains it.
        QVERIFY(!said.contains(password.toUtf8()));
        if (status != 0)
            QVERIFY2(said.contains("password"), said.constData()); // says what is missing
    }

    void newerSchemaIsRefused_data() { kinds(); }
    void newerSchemaIsRefused()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QString db = freshArchive(kind);
        {
            // The import creates archive_meta with its version row, and the scope closes the
            // archive before that row is changed from outside.
            Archive a;
            QVERIFY(open(a, db));
            QVERIFY(a.importLog(log("n.kss", {1}), "GS1").ok);
        }
        QVERIFY(runSql(db, {"UPDATE archive_meta SET value = '99' WHERE key = 'schema_version'"}));
        // Reading is refused as well as importing.
        for (const auto access : {Archive::Access::Read, Archive::Access::Import}) {
            QString error;
            Archive a;
            // The location can be dereferenced unchecked: open() above has already parsed the same
            // text with success.
            QVERIFY(!a.open(*parseArchiveLocation(db, error), access, error));
            QVERIFY2(error.contains("schema version 99"), qPrintable(error));
        }
    }
};

// Runs on QCoreApplication, so no display is needed. The moc file is included below because the
// class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
