// The definition's headers first: the test logs' Bytes would shadow a name of theirs.
#include "satellite.h"

#include "archiveschema.h"
#include "archivetests.h"
#include "decodersession.h"
#include "fieldcatalogue.h"
#include "frametimes.h"
#include "generatedlogs.h"
#include "importrows.h"
#include "loggenerator.h"

#include <QRegularExpression>
#include <QSet>

#include <cstring>

// The archive's tables as people and dashboards use them: older layouts brought forward,
// the readable view, the indexes a time query takes, and the README's SQL, run as written.
class TestArchiveSchema : public ArchiveTestBase
{
    Q_OBJECT

    // The layouts of versions 1 and 2, as those versions made them: a reception known by
    // station, log name and place in the log.
    static QStringList oldSchema(const QString &kind, int version)
    {
        const bool sqlite = kind == "sqlite";
        QStringList fields;
        // One column for each catalogue entry, named by its index, as in f12. Rows written by
        // oldRows fill f0 alone and leave the others null.
        for (const auto &entry : FieldCatalogue)
            fields << QStringLiteral("f%1 %2")
                          .arg(entry.index)
                          .arg(sqlite ? "REAL" : "DOUBLE PRECISION");
        // Both databases number the rows themselves, so the inserts in oldRows leave id out.
        const QString id
            = sqlite ? "INTEGER PRIMARY KEY" : "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
        // The two versions differ in how a frame is unique: version 1 by its bytes alone, in the
        // column (%3), version 2 by on-board time and bytes together, in a constraint after the
        // fields (%5). Receptions are unique by station, source and position, so the same log
        // under a second name is accepted as new receptions.
        QStringList s {"CREATE TABLE archive_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
                       QStringLiteral("CREATE TABLE frames (id %1, raw %2 NOT NULL %3, obc_seconds "
                                      "BIGINT NOT NULL, obc_time TEXT NOT NULL, first_source TEXT "
                                      "NOT NULL, first_rx_time TEXT, %4%5)")
                           .arg(id, sqlite ? "BLOB" : "BYTEA", version == 1 ? "UNIQUE" : "",
                                fields.join(", "),
                                version == 1 ? "" : ", UNIQUE (obc_seconds, raw)"),
                       QStringLiteral("CREATE TABLE receptions (id %1, frame_id BIGINT NOT NULL "
                                      "REFERENCES frames (id), source TEXT NOT NULL, position "
                                      "BIGINT NOT NULL, rx_time TEXT, station TEXT NOT NULL, "
                                      "imported_at TEXT NOT NULL, UNIQUE (station, source, "
                                      "position))")
                           .arg(id),
                       "CREATE INDEX receptions_by_frame ON receptions (frame_id)",
                       QStringLiteral("INSERT INTO archive_meta VALUES ('schema_version', '%1')")
                           .arg(version)};
        // Version 2 needs no such index, because its unique constraint begins with obc_seconds and
        // can serve a search by time.
        if (version == 1)
            s << "CREATE INDEX frames_by_obc ON frames (obc_seconds)";
        return s;
    }

    // Rows as the old versions wrote them for a log read by a station under a name.
    static QStringList oldRows(const QString &kind, const FrameTable &frames, const QString &source,
                               const QString &station, const QString &rxTime)
    {
        QStringList s;
        // Frames are counted from 1, and the same number becomes the reception's position in the
        // log.
        for (std::size_t n = 1; n <= frames.count(); ++n) {
            const auto raw = frames.frame(n);
            const QString hex = QByteArray(reinterpret_cast<const char *>(raw.data()),
                                           static_cast<qsizetype>(raw.size()))
                                    .toHex();
            // The bytes go into the statement as a literal, which SQLite writes as X'0a' and
            // PostgreSQL as '\x0a'::bytea.
            const QString bytes = kind == "sqlite" ? QStringLiteral("X'%1'").arg(hex)
                                                   : QStringLiteral("'\\x%1'::bytea").arg(hex);
            // The frame goes in first, because the reception's insert finds frame_id by looking up
            // the same bytes. A frame already there is passed over, where a plain insert would
            // break version 1's constraint, but its reception is still added. f0 gets n + 0.5, so
            // frame 1 stores 1.5, a value made up here and not decoded from the bytes.
            s << QStringLiteral("INSERT INTO frames (raw, obc_seconds, obc_time, first_source, "
                                "first_rx_time, f0) SELECT %1, %2, 'then', '%3', '%4', %5 "
                                "WHERE NOT EXISTS (SELECT 1 FROM frames WHERE raw = %1)")
                     .arg(bytes)
                     .arg(obcSecondsOf(frames, n))
                     .arg(source, rxTime)
                     .arg(n + 0.5)
              << QStringLiteral("INSERT INTO receptions (frame_id, source, position, rx_time, "
                                "station, imported_at) SELECT id, '%1', %2, '%3', '%4', 'then' "
                                "FROM frames WHERE raw = %5")
                     .arg(source)
                     .arg(n)
                     .arg(rxTime, station, bytes);
        }
        return s;
    }

    // Gives one value of a query's result. QVERIFY can't be used in a function that returns
    // something, so a failed statement is only named in a warning and it is left to the caller's
    // comparison to fail the test.
    static QVariant value(const QString &db, const QString &sql)
    {
        QVariant v;
        if (!runSql(db, {sql}, &v))
            qWarning("%s failed", qPrintable(sql));
        return v;
    }

private slots:
    void initTestCase() { readServerUrl(); }

    // An archive of an older layout is brought forward by the next import, keeping its
    // frames, values and receptions: one log once imported under two names (so each
    // reception twice) keeps each reception once, a beacon heard twice in one log twice.
    void olderSchemasAreBroughtForward_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("version");
        for (const char *kind : {"sqlite", "postgres"})
            for (const int version : {1, 2})
                QTest::addRow("%s, version %d", kind, version) << kind << version;
    }
    void olderSchemasAreBroughtForward()
    {
        QFETCH(QString, kind);
        QFETCH(int, version);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QString db = freshArchive(kind);
        // Beacon 3 is in the log twice, to tell a beacon heard twice from a log imported twice.
        const QString pass = log(QStringLiteral("old%1.kss").arg(version), {1, 2, 3, 3});
        DecoderSession s;
        s.loadBatch({pass});
        QStringList statements = oldSchema(kind, version);
        // The same four beacons under two names: the first call adds 3 frames and 4 receptions,
        // the second only 4 more receptions, which makes 8. The time has to be the one the log
        // itself carries, because importing pass again below must recognise these receptions.
        statements << oldRows(kind, s.frames(), pass, "GS1", "2024-01-01 16:28:39")
                   << oldRows(kind, s.frames(), "copy.kss", "GS1", "2024-01-01 16:28:39");
        QVERIFY(runSql(db, statements));
        QCOMPARE(value(db, "SELECT count(*) FROM receptions").toInt(), 8);

        {
            // Reading takes an older layout as it is, and changes nothing.
            FrameTable t;
            // No bounds on either side, so the whole archive is loaded: 3 frames, as beacon 3 is
            // stored once.
            QVERIFY(loadArchive(db, std::nullopt, std::nullopt, t).ok);
            QCOMPARE(t.count(), std::size_t(3));
            // The old layout puts a single row in archive_meta, so the query needs no key. Finding
            // the old version still there shows that reading did not bring the archive forward.
            QCOMPARE(value(db, "SELECT value FROM archive_meta").toInt(), version);
        }
        Archive a;
        QVERIFY(open(a, db));
        const ImportResult again = a.importLog(pass, "GS1");
        QVERIFY2(again.ok, qPrintable(again.error));
        // Neither count can be negative, so a sum of zero means that both are zero.
        QCOMPARE(again.newFrames + again.newReceptions, std::size_t(0));
        // Beacon 3 is known with its reception, so beacon 4 alone brings a new frame and a new
        // reception.
        const ImportResult more = a.importLog(log("more.kss", {3, 4}), "GS1");
        QCOMPARE(more.newFrames, std::size_t(1));
        QCOMPARE(more.newReceptions, std::size_t(1)); // frame 3 at that time is heard

        QCOMPARE(value(db, "SELECT value FROM archive_meta WHERE key = 'schema_version'").toInt(),
                 ArchiveSchema::Version);
        QCOMPARE(a.frameCount(), std::size_t(4));
        // Of the 8 old receptions 4 remain, for beacons 1, 2, 3 and 3 again, and beacon 4 adds the
        // fifth.
        QCOMPARE(a.receptionCount(), std::size_t(5));
        // The one row is the second hearing of beacon 3 within a log. Were the copy under the
        // other name kept as repeats, beacons 1 and 2 would have such rows too.
        QCOMPARE(value(db, "SELECT count(*) FROM receptions WHERE occurrence = 1").toInt(), 1);
        // The old tables had the receive time only as text in rx_time, so rx_at has to be filled
        // in for the old rows as well.
        QCOMPARE(value(db, "SELECT count(*) FROM receptions WHERE rx_at IS NULL").toInt(), 0);
        // Three log names went in: pass, copy.kss and more.kss. Importing pass a second time must
        // not make a fourth row.
        QCOMPARE(value(db, "SELECT count(*) FROM imports").toInt(), 3);
        // The values stored beside the bytes went; the view reads them from the bytes.
        QCOMPARE(value(db, "SELECT obc_mode FROM telemetry ORDER BY frame_id LIMIT 1").toDouble(),
                 1.0);
    }

    // The fields table and the view name every field once, readably; the view's values are
    // the program's own to the last bit, for ordinary values and for every field at its
    // extremes; the PostgreSQL view's obc_at is the on-board time.
    void fieldsAndTheView_data() { kinds(); }
    void fieldsAndTheView()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QString db = freshArchive(kind);
        const QString extremes = m_dir.filePath("extremes.kss");
        {
            GeneratorOptions options;
            options.beacons = 80;
            options.extremes = true;
            std::FILE *out = std::fopen(QFile::encodeName(extremes).constData(), "wb");
            // The test on out comes first, so nothing is written through a null pointer when the
            // file can't be opened.
            QVERIFY(out && LogGenerator(options).write(out));
            // Buffered bytes may reach the disk only on closing, so a failed write can show up
            // here for the first time.
            QCOMPARE(std::fclose(out), 0);
        }
        QVERIFY(writeGeneratedLog(m_dir.filePath("ordinary.kss"), 120, 60, 4));
        DecoderSession s;
        // The session's table is both what gets imported and what the view is compared with, so
        // row n of the view must be frame n here.
        s.loadBatch({extremes, m_dir.filePath("ordinary.kss")});
        {
            Archive a;
            QVERIFY(open(a, db));
            QVERIFY(a.importFrames(s.frames(), 1, s.frames().count(), "both", "GS1").ok);
        }
        // The set finds names used twice, while the list keeps the catalogue's order, on which the
        // column positions in the query below depend.
        QSet<QString> names;
        // Lower case without spaces or signs, because the names go into the SELECT unquoted and
        // PostgreSQL folds unquoted names to lower case.
        static const QRegularExpression sqlName("^[a-z][a-z0-9_]*$");
        QStringList columns;
        for (const auto &entry : FieldCatalogue) {
            const QString name
                = QString::fromLatin1(entry.name.data(), qsizetype(entry.name.size()));
            QVERIFY2(sqlName.match(name).hasMatch(), qPrintable(name));
            names << name;
            columns << name;
            QCOMPARE(value(db,
                           QStringLiteral("SELECT column_name FROM fields WHERE field_index = %1")
                               .arg(entry.index))
                         .toString(),
                     name);
        }
        QCOMPARE(names.size(), qsizetype(FieldCatalogue.size()));
        QCOMPARE(value(db, "SELECT unit FROM fields WHERE field_index = 1").toString(), "V");
        // A field without a unit has NULL there, not an empty text.
        QVERIFY(value(db, "SELECT unit FROM fields WHERE field_index = 109").isNull());

        // Frames in the order they went in: the table's order.
        int mismatches = 0;
        {
            QSqlDatabase d = connection(db, "view");
            QVERIFY(d.open());
            QSqlQuery q(d);
            QVERIFY(q.exec(QStringLiteral("SELECT obc_time, %1 FROM telemetry ORDER BY frame_id")
                               .arg(columns.join(", "))));
            // Raised before its first use, since the session counts its records from 1.
            std::size_t n = 0;
            while (q.next()) {
                ++n;
                const BeaconRecord r = s.frames().record(n);
                QCOMPARE(q.value(0).toString(),
                         QString::fromLatin1(isoMoment(obcSecondsOf(s.frames(), n))));
                // Column 0 is obc_time, so catalogue entry k is in column k + 1. The decoded value
                // is found by the entry's own index, which need not equal k.
                for (std::size_t k = 0; k < FieldCatalogue.size(); ++k) {
                    const double want = r.values[static_cast<std::size_t>(FieldCatalogue[k].index)];
                    const double got = q.value(static_cast<int>(k + 1)).toDouble();
                    // Comparing bits tells 0.0 from -0.0 and lets a NaN match the same NaN,
                    // neither of which == would do. The count rises with each mismatch, because
                    // memcmp is tested first, but only the first five are printed.
                    if (std::memcmp(&want, &got, sizeof got) != 0 && mismatches++ < 5)
                        qWarning("frame %zu, %s: %.17g in the view, %.17g decoded", n,
                                 qPrintable(columns[static_cast<qsizetype>(k)]), got, want);
                }
            }
            // Fails if the view lacks frames at the end, which the loop alone would not notice.
            QCOMPARE(n, s.frames().count());
            // The query has to let go of the connection before it is closed, and d has to leave
            // its block before removeDatabase, or Qt warns that the connection is still in use.
            q = QSqlQuery();
            d.close();
        }
        QSqlDatabase::removeDatabase("view");
        QCOMPARE(mismatches, 0);
        // The time is written in UTC in the form of obc_time, whatever the session's time zone.
        // The smallest text is also the earliest time, because ISO times of one form sort in time
        // order.
        if (kind == "postgres")
            QCOMPARE(value(db,
                           "SELECT to_char(min(obc_at) AT TIME ZONE 'UTC', "
                           "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') FROM telemetry")
                         .toString(),
                     value(db, "SELECT min(obc_time) FROM telemetry").toString());
    }

    // A day's frames are found through an index on both databases, a day's receptions on
    // PostgreSQL (on a small table PostgreSQL would rather scan, so it is told not to: the
    // plan shows that an index answers the query's shape).
    void timeQueriesUseAnIndex_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("query");
        // The bounds are 86400 seconds apart, one day, with the upper one left out so that
        // neighbouring days share no frame.
        QTest::newRow("sqlite, frames") << "sqlite"
                                        << "SELECT * FROM telemetry WHERE obc_seconds >= 552096000 "
                                           "AND obc_seconds < 552182400";
        // The Z fixes the bounds to UTC, so the day does not shift with the session's time zone.
        QTest::newRow("postgres, frames") << "postgres"
                                          << "SELECT * FROM telemetry WHERE obc_at >= "
                                             "'2017-06-30Z' AND obc_at < '2017-07-01Z'";
        QTest::newRow("postgres, receptions") << "postgres"
                                              << "SELECT * FROM receptions WHERE rx_at >= "
                                                 "'2017-06-30Z' AND rx_at < '2017-07-01Z'";
    }
    void timeQueriesUseAnIndex()
    {
        QFETCH(QString, kind);
        QFETCH(QString, query);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QString db = freshArchive(kind);
        Archive a;
        QVERIFY(open(a, db));
        // The log is generated once and kept for the later rows. For the first row the import
        // fails because there is no file yet, and the second half then writes it and imports
        // again.
        QVERIFY(a.importLog(m_dir.filePath("plan.kss"), "GS1").ok
                || (writeGeneratedLog(m_dir.filePath("plan.kss"), 2000)
                    && a.importLog(m_dir.filePath("plan.kss"), "GS1").ok));
        QString plan;
        {
            const bool pg = kind == "postgres";
            QSqlDatabase d = connection(db, "plan");
            QVERIFY(d.open());
            QSqlQuery q(d);
            // The setting holds for this connection only, so EXPLAIN must run on the same one. It
            // makes a sequential scan look costly but does not forbid it, so a Seq Scan in the
            // plan still means that no index fits.
            if (pg)
                QVERIFY(q.exec("SET enable_seqscan = off"));
            QVERIFY(q.exec((pg ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + query));
            // PostgreSQL gives its plan as one text column, while SQLite puts id, parent and an
            // unused number before the text, hence column 3.
            while (q.next())
                plan += q.value(pg ? 0 : 3).toString() + '\n';
            q = QSqlQuery();
            d.close();
        }
        QSqlDatabase::removeDatabase("plan");
        QVERIFY2(plan.contains("Index") || plan.contains("INDEX"), qPrintable(plan));
        // An index somewhere in the plan is not enough, since another table in it could still be
        // read from end to end.
        QVERIFY2(!plan.contains("Seq Scan") && !plan.contains("SCAN frames")
                     && !plan.contains("SCAN receptions"),
                 qPrintable(plan));
    }

    // The README's SQL runs as written: ```sql blocks on both databases, ```sql postgresql
    // blocks on PostgreSQL, Grafana's macro standing in for a time range.
    void readmeSqlRuns_data() { kinds(); }
    void readmeSqlRuns()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        QFile readme(qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/README.md");
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        // A line break must follow sql or sql postgresql directly, so the sql grants block is not
        // matched here. The lazy group ends at the nearest closing fence, which keeps neighbouring
        // blocks apart.
        static const QRegularExpression block("```sql( postgresql)?\\n(.*?)```",
                                              QRegularExpression::DotMatchesEverythingOption);
        const QString db = freshArchive(kind);
        {
            Archive a;
            QVERIFY(open(a, db));
            QVERIFY(writeGeneratedLog(m_dir.filePath("readme.kss"), 600));
            QVERIFY(a.importLog(m_dir.filePath("readme.kss"), "GS1").ok);
            // The same log from a second station, so that queries which compare stations have two
            // to work with.
            QVERIFY(a.importLog(m_dir.filePath("readme.kss"), "GS2").ok);
            // The satellite the README's examples name.
            const QString samples = qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/samples/";
            const auto kestrel = Satellite::fromFile(samples + "satellites/kestrel1.ksy");
            QVERIFY(kestrel.satellite);
            QVERIFY(
                a.importSatelliteLog(*kestrel.satellite, samples + "satellites/kestrel1.kss", "GS1")
                    .ok);
        }
        int run = 0;
        for (auto it = block.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            if (!match.captured(1).isEmpty() && kind != "postgres")
                continue;
            QString sql = match.captured(2);
            // Only Grafana expands the macro, so $__timeFilter(rx_at) becomes rx_at BETWEEN two
            // dates a century apart, wide enough for the generated frames.
            for (const QString column : {"obc_at", "rx_at"})
                sql.replace("$__timeFilter(" + column + ")",
                            column + " BETWEEN '2000-01-01Z' AND '2100-01-01Z'");
            // A statement ends at a semicolon that closes its line; one inside a line does not
            // split it.
            for (const QString &statement : sql.split(";\n", Qt::SkipEmptyParts)) {
                if (statement.trimmed().isEmpty())
                    continue;
                QVariant first;
                QVERIFY2(runSql(db, {statement}, &first), qPrintable(statement));
                // Running without an error is not enough: a query that finds no row in an archive
                // filled for it fails too.
                QVERIFY2(first.isValid(), qPrintable("no rows: " + statement));
                ++run;
            }
        }
        // Were the README's fences to change so that the pattern found nothing, the loop would
        // pass without running any SQL. The minimum also has to be met on SQLite, where the
        // PostgreSQL blocks are left out.
        QVERIFY(run >= 6);
    }

    // The README's grants give a dashboard a role that reads what the archive holds, also
    // what the first import makes after them, and cannot write.
    void readmeGrantsReadOnly()
    {
        if (m_pgUrl.isEmpty())
            QSKIP("no PostgreSQL test server");
        QFile readme(qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/README.md");
        QVERIFY(readme.open(QIODevice::ReadOnly));
        static const QRegularExpression block("```sql grants\\n(.*?)```",
                                              QRegularExpression::DotMatchesEverythingOption);
        const auto match = block.match(QString::fromUtf8(readme.readAll()));
        QVERIFY(match.hasMatch());
        const QString db = freshArchive("postgres");
        // The URL's path is a slash and the database's name, so the first character is dropped.
        const QString dbName = QUrl(db).path().mid(1);
        // PostgreSQL's roles belong to the whole server and not to one database, so the role
        // carries the database's name to keep it apart from others there.
        const QString role = "dashboard_" + dbName;
        QString grants = match.captured(1);
        // Only corvex right after DATABASE is replaced, so the word stays as written elsewhere in
        // the block.
        grants.replace("dashboard", role).replace("DATABASE corvex", "DATABASE " + dbName);
        for (const QString &statement : grants.split(";\n", Qt::SkipEmptyParts))
            QVERIFY2(runSql(db, {statement}), qPrintable(statement));
        // The schema is made after the grants, as a migration makes tables.
        {
            // In PostgreSQL a grant on all tables covers those that exist at that moment, so the
            // grants must also provide for later ones. Default privileges depend on who creates a
            // table, which is why the archive is opened with the same URL that ran the grants.
            Archive a;
            QVERIFY(open(a, db));
            QVERIFY(a.importLog(log("grants.kss", {1, 2}), "GS1").ok);
        }
        QUrl asDashboard(db);
        // Only the user changes; the server and the database stay those of the archive just
        // filled.
        asDashboard.setUserName(role);
        const QString reader = asDashboard.toString();
        QVariant frames;
        QVERIFY(runSql(reader, {"SELECT count(*) FROM telemetry"}, &frames));
        QCOMPARE(frames.toInt(), 2);
        QVERIFY(runSql(reader, {"SELECT count(*) FROM receptions"}));
        // Set before the statement that causes the message. Qt Test fails the test if the message
        // does not come, so a DELETE that fails for another reason, such as a lost connection,
        // does not count as refused.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("permission denied"));
        QVERIFY(!runSql(reader, {"DELETE FROM frames"}));
    }
};

// Makes a main with a QCoreApplication, so the tests need no display. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestArchiveSchema)
#include "tst_archiveschema.moc"
