// The definition's headers first: the test logs' Bytes would shadow a name of theirs.
#include "satellite.h"
#include "satellitecolumns.h"
#include "satellitelog.h"

#include "archiveschema.h"
#include "archivetests.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlField>
#include <QSqlRecord>

#include <cmath>
#include <csignal>
#include <memory>

// Other satellites' frames in the archive: several satellites in one, SQL by field name on
// both databases, each reception once, definitions known by their bytes, an older archive
// brought forward, and names from a definition that must not break the SQL made of them.
class TestArchiveSatellites : public ArchiveTestBase
{
    Q_OBJECT

    QString m_samples;

    QString sample(const QString &file) const { return m_samples + file; }

    static std::unique_ptr<Satellite> satellite(const QString &path)
    {
        Satellite::Load load = Satellite::fromFile(path);
        if (!load.satellite)
            qWarning("%s: %s", qPrintable(path), qPrintable(load.error));
        return std::move(load.satellite);
    }

    static std::unique_ptr<Satellite> satelliteOf(const QByteArray &yaml)
    {
        Satellite::Load load = Satellite::fromText(yaml);
        if (!load.satellite)
            qWarning("%s", qPrintable(load.error));
        return std::move(load.satellite);
    }

    static ImportResult import(Archive &a, const Satellite &s, const QString &log,
                               const QString &station = "GS1")
    {
        const ImportResult r = a.importSatelliteLog(s, log, station);
        if (!r.ok)
            qWarning("%s: %s", qPrintable(log), qPrintable(r.error));
        return r;
    }

    static QVariant value(const QString &db, const QString &sql)
    {
        QVariant v;
        if (!runSql(db, {sql}, &v))
            qWarning("%s failed", qPrintable(sql));
        return v;
    }

    static QString viewOf(const QString &db, const QString &satellite)
    {
        return value(db,
                     QStringLiteral("SELECT view_name FROM definitions WHERE satellite = '%1' "
                                    "ORDER BY id")
                         .arg(satellite))
            .toString();
    }

    // Whether a column's value is the field's value as the program reads it.
    static bool sameValue(const KsField &field, const KsValue &expected, const QVariant &actual,
                          QString &why)
    {
        why = QStringLiteral("%1: %2 in the view, %3 read")
                  .arg(field.name, actual.toString(),
                       QString::fromUtf8(valueText(field, expected)));
        const auto *d = std::get_if<double>(&expected);
        if (std::holds_alternative<std::monostate>(expected) || (d && !std::isfinite(*d)))
            return actual.isNull();
        if (actual.isNull())
            return false;
        if (d)
            return actual.toDouble() == *d;
        if (const auto *b = std::get_if<bool>(&expected))
            return actual.toBool() == *b;
        // Integers to the last digit, texts, labels and bytes as the files write them.
        return actual.toString().toUtf8() == valueText(field, expected);
    }

    // Every field of every frame of a log, in the satellite's view, in the log's order.
    static void compareView(const QString &db, const QString &view, const Satellite &s,
                            const QString &log)
    {
        std::vector<std::vector<KsValue>> frames;
        SatelliteLogReader reader(s);
        reader.read(log, [&](const SatelliteFrame &f) {
            frames.push_back(s.values(*f.root));
            return true;
        });
        QVERIFY(!frames.empty());
        const auto columns = satelliteColumns(s);
        QStringList names;
        for (const SatelliteColumn &c : columns)
            names << QStringLiteral("\"%1\"").arg(QString::fromLatin1(c.column));
        QSqlDatabase conn = connection(db, "view");
        QVERIFY(conn.open());
        {
            QSqlQuery q(conn);
            q.setNumericalPrecisionPolicy(QSql::HighPrecision);
            QVERIFY2(q.exec(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY frame_id")
                                .arg(names.join(", "), view)),
                     qPrintable(q.lastError().text()));
            std::size_t n = 0;
            while (q.next()) {
                QVERIFY(n < frames.size());
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    QString why;
                    QVERIFY2(
                        sameValue(s.fields()[i], frames[n][i], q.value(static_cast<int>(i)), why),
                        qPrintable(QStringLiteral("frame %1: ").arg(n + 1) + why));
                }
                ++n;
            }
            QCOMPARE(n, frames.size());
        }
        conn.close();
        conn = QSqlDatabase();
        QSqlDatabase::removeDatabase("view");
    }

private slots:
    void initTestCase()
    {
        readServerUrl();
        m_samples = qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/samples/satellites/";
    }

    void threeSatellitesByName_data() { kinds(); }
    void threeSatellitesByName()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QString db = freshArchive(kind);
        Archive a;
        QVERIFY(open(a, db));
        // Corvex's beacons stay where they always were, beside the satellites'.
        QCOMPARE(
            a.importLog(qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/samples/corvex-sample.kss",
                        "GS1")
                .newFrames,
            std::size_t(300));
        for (const QString name : {"kestrel1", "ternsat", "ibis3"}) {
            const auto s = satellite(sample(name + ".ksy"));
            QVERIFY(s);
            const ImportResult r = import(a, *s, sample(name + ".kss"));
            QCOMPARE(r.beacons, std::size_t(300));
            QCOMPARE(r.newFrames, std::size_t(300));
            QCOMPARE(r.newReceptions, std::size_t(300));
            const QString view = viewOf(db, name);
            QCOMPARE(view, "telemetry_" + name);
            compareView(db, view, *s, sample(name + ".kss"));
            if (kind == "postgres") {
                // Each column of its SQL type, for dashboards that chart numbers.
                const auto columns = satelliteColumns(*s);
                QSqlDatabase conn = connection(db, "types");
                QVERIFY(conn.open());
                {
                    const QSqlRecord record = conn.record(view);
                    for (const SatelliteColumn &c : columns) {
                        const QMetaType::Type type = static_cast<QMetaType::Type>(
                            record.field(QString::fromLatin1(c.column)).metaType().id());
                        const bool fits = c.kind == ColumnKind::Real ? type == QMetaType::Double
                            : c.kind == ColumnKind::Integer          ? type == QMetaType::LongLong
                            : c.kind == ColumnKind::Boolean          ? type == QMetaType::Bool
                            : c.kind == ColumnKind::Text             ? type == QMetaType::QString
                                                                     : true;
                        QVERIFY2(fits, c.column.constData());
                    }
                }
                conn.close();
                conn = QSqlDatabase();
                QSqlDatabase::removeDatabase("types");
            }
        }
        QCOMPARE(a.frameCount(), std::size_t(300));
        QCOMPARE(value(db, "SELECT count(*) FROM satellite_receptions").toInt(), 900);
        QCOMPARE(value(db, "SELECT count(*) FROM telemetry").toInt(), 300);
        // A query a dashboard makes, by name.
        QCOMPARE(value(db,
                       "SELECT count(*) FROM telemetry_kestrel1 WHERE batt_v > 7.0 AND "
                       "mode IS NOT NULL")
                         .toInt()
                     > 0,
                 true);
    }

    // A reception is known by what was received, whatever the log is called, and a log read
    // for one satellite (or for Corvex's beacons) is read again for another.
    void eachReceptionOnce_data() { kinds(); }
    void eachReceptionOnce()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QString db = freshArchive(kind);
        const auto ibis = satellite(sample("ibis3.ksy"));
        QVERIFY(ibis);
        // One log of Corvex's beacons and Ibis-3's frames (which its magic number keeps apart).
        const QString both = m_dir.filePath("both.kss");
        QFile out(both);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(
            fileBytes(qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/samples/corvex-sample.kss"));
        out.write(fileBytes(sample("ibis3.kss")));
        out.close();

        Archive a;
        QVERIFY(open(a, db));
        QCOMPARE(a.importLog(both, "GS1").newReceptions, std::size_t(300));
        const ImportResult first = import(a, *ibis, both);
        QVERIFY(!first.alreadyImported);
        QCOMPARE(first.newReceptions, std::size_t(300));
        const ImportResult again = import(a, *ibis, both);
        QVERIFY(again.alreadyImported);
        QCOMPARE(again.beacons, std::size_t(300));
        // The same frames under another log's name add nothing; another station's
        // receptions add no frames.
        const ImportResult renamed = import(a, *ibis, sample("ibis3.kss"));
        QCOMPARE(renamed.newFrames + renamed.newReceptions, std::size_t(0));
        const ImportResult second = import(a, *ibis, sample("ibis3.kss"), "GS2");
        QCOMPARE(second.newFrames, std::size_t(0));
        QCOMPARE(second.newReceptions, std::size_t(300));
        QCOMPARE(value(db, "SELECT count(DISTINCT station) FROM satellite_receptions").toInt(), 2);

        // A stopped import leaves nothing behind, its definition included.
        const QString other = freshArchive(kind);
        Archive b;
        QVERIFY(open(b, other));
        int asked = 0;
        const ImportResult stopped
            = b.importSatelliteLog(*ibis, sample("ibis3.kss"), "GS1", [&] { return ++asked < 1; });
        QVERIFY(!stopped.ok);
        QString error;
        QVERIFY(b.definitions(error).empty());
        b.close(error);
        // Not even the tables: the database is as empty as it was.
        Archive reading;
        QVERIFY(!reading.open(*parseArchiveLocation(other, error), Archive::Access::Read, error));
        QVERIFY2(error.contains("holds no archive yet"), qPrintable(error));
    }

    // A definition is known by its bytes: an edited one is kept beside the first with a view
    // of its own, and reading the satellite gives each frame once.
    void editedDefinitionsKeptApart_data() { kinds(); }
    void editedDefinitionsKeptApart()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QString db = freshArchive(kind);
        const auto first = satellite(sample("kestrel1.ksy"));
        QVERIFY(first);
        const auto edited = satelliteOf(first->source() + "\n# the battery's unit corrected\n");
        QVERIFY(edited);
        Archive a;
        QVERIFY(open(a, db));
        QCOMPARE(import(a, *first, sample("kestrel1.kss")).newFrames, std::size_t(300));
        QCOMPARE(import(a, *edited, sample("kestrel1.kss")).newFrames, std::size_t(300));
        QString error;
        const auto stored = a.definitions(error);
        QCOMPARE(stored.size(), std::size_t(2));
        QCOMPARE(stored[0].viewName, "telemetry_kestrel1");
        QCOMPARE(stored[1].viewName, "telemetry_kestrel1_2");
        QCOMPARE(value(db, "SELECT count(*) FROM telemetry_kestrel1_2").toInt(), 300);
        a.close(error);

        Archive reading;
        QVERIFY(open(reading, db, Archive::Access::Read));
        std::size_t frames = 0;
        QByteArray firstRaw;
        const SatelliteArchiveRead read
            = reading.readSatellite("kestrel1", {}, [&](const StoredSatelliteRow &row) {
                  if (frames++ == 0)
                      firstRaw = row.raw.toByteArray();
                  return true;
              });
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.definitions, std::size_t(2));
        QCOMPARE(frames, std::size_t(300));
        QVERIFY(first->read(firstRaw).ok());
    }

    // An archive of the version before satellites takes them at its next import, its
    // beacons as they were.
    void olderArchiveTakesSatellites_data() { kinds(); }
    void olderArchiveTakesSatellites()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QString db = freshArchive(kind);
        {
            Archive a;
            QVERIFY(open(a, db));
            QVERIFY(a.importLog(log("pass.kss", {1, 2, 3}), "GS1").ok);
        }
        // Version 3's layout: what the current one has less its satellites'.
        QVERIFY(runSql(db,
                       {"DROP TABLE definitions", "DROP TABLE definition_fields",
                        "DROP TABLE satellite_frames", "DROP TABLE satellite_receptions",
                        "ALTER TABLE imports DROP COLUMN definition_id",
                        "UPDATE archive_meta SET value = '3' WHERE key = 'schema_version'"}));
        {
            // Read as it is: no satellites in it, nothing written.
            Archive reading;
            QVERIFY(open(reading, db, Archive::Access::Read));
            const SatelliteArchiveRead none = reading.readSatellite(
                "kestrel1", {}, [](const StoredSatelliteRow &) { return true; });
            QVERIFY(none.ok);
            QCOMPARE(none.frames, std::size_t(0));
        }
        QCOMPARE(value(db, "SELECT value FROM archive_meta WHERE key = 'schema_version'").toInt(),
                 3);
        const auto kestrel = satellite(sample("kestrel1.ksy"));
        Archive a;
        QVERIFY(open(a, db));
        QCOMPARE(import(a, *kestrel, sample("kestrel1.kss")).newFrames, std::size_t(300));
        QCOMPARE(value(db, "SELECT value FROM archive_meta WHERE key = 'schema_version'").toInt(),
                 ArchiveSchema::Version);
        QCOMPARE(a.frameCount(), std::size_t(3));
        QCOMPARE(value(db, "SELECT count(*) FROM telemetry_kestrel1").toInt(), 300);
        // The earlier import is still known as Corvex's.
        QVERIFY(a.importLog(m_dir.filePath("pass.kss"), "GS1").alreadyImported);
    }

    // Names come from a file anyone may write: whatever they hold, the SQL made of them
    // stays SQL, each field gets a column of its own and keywords stay names.
    void namesFromTheDefinition_data() { kinds(); }
    void namesFromTheDefinition()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        const QByteArray longName(70, 'x');
        const auto s = satelliteOf(
            "meta:\n  id: odd_names\ndoc: |\n"
            "  :field order: a\n  :field frame_id: b\n  :field Batt V: c\n"
            "  :field a\"b'c--: d\n  :field "
            + longName + ": e\n  :field " + longName
            + "y: f\n  :field 9lives: g\n  :field ünit: h\n"
              "seq:\n  - id: a\n    type: u1\n  - id: b\n    type: u1\n  - id: c\n    type: u1\n"
              "  - id: d\n    type: u1\n  - id: e\n    type: u1\n  - id: f\n    type: u1\n"
              "  - id: g\n    type: u1\n  - id: h\n    type: u1\n");
        QVERIFY(s);
        const auto columns = satelliteColumns(*s);
        QSet<QByteArray> unique;
        for (const SatelliteColumn &c : columns) {
            QVERIFY2(QRegularExpression("^[a-z][a-z0-9_]*$")
                         .match(QString::fromLatin1(c.column))
                         .hasMatch(),
                     c.column.constData());
            QVERIFY(c.column.size() <= MostColumnBytes);
            unique.insert(c.column);
        }
        QCOMPARE(unique.size(), qsizetype(columns.size()));
        QCOMPARE(columns[0].column, QByteArray("order"));
        QCOMPARE(columns[1].column, QByteArray("frame_id_2"));

        const QString path = m_dir.filePath("odd.kss");
        QVERIFY(writeFile(
            path, concat({rxBlock("2026-12-01 09:15:00"), kissBlock({1, 2, 3, 4, 5, 6, 7, 8})})));
        const QString db = freshArchive(kind);
        Archive a;
        QVERIFY(open(a, db));
        QVERIFY(a.importLog(log("prior.kss", {1}), "GS1").ok);
        // A table someone made under the view's name stays, and the view takes another.
        QVERIFY(runSql(db, {"CREATE TABLE telemetry_odd_names (note TEXT)"}));
        QCOMPARE(import(a, *s, path).newFrames, std::size_t(1));
        QCOMPARE(viewOf(db, "odd_names"), "telemetry_odd_names_2");
        QCOMPARE(value(db,
                       "SELECT \"order\" + frame_id_2 + \"" + columns[7].column
                           + "\" FROM telemetry_odd_names_2")
                     .toInt(),
                 1 + 2 + 8);
    }

    // More fields than a view can hold: the import goes in whole, the view has the first
    // ones, and every field keeps its row and its value.
    void moreFieldsThanAViewHolds_data() { kinds(); }
    void moreFieldsThanAViewHolds()
    {
        QFETCH(QString, kind);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        constexpr int Fields = 1200;
        QByteArray yaml = "meta:\n  id: wide\nseq:\n";
        for (int i = 0; i < Fields; ++i)
            yaml
                += QStringLiteral("  - id: f%1\n    type: u1\n").arg(i, 4, 10, QChar('0')).toUtf8();
        const auto s = satelliteOf(yaml);
        QVERIFY(s);
        Bytes frame;
        for (int i = 0; i < Fields; ++i)
            frame.push_back(static_cast<std::uint8_t>(i % 200));
        const QString path = m_dir.filePath("wide.kss");
        QVERIFY(writeFile(path, kissBlock(frame)));
        const QString db = freshArchive(kind);
        Archive a;
        QVERIFY(open(a, db));
        QCOMPARE(import(a, *s, path).newFrames, std::size_t(1));
        QCOMPARE(value(db, "SELECT count(*) FROM definition_fields").toInt(), Fields);
        QCOMPARE(value(db, "SELECT f0999 FROM telemetry_wide").toInt(), 999 % 200);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("f1000"));
        QVERIFY(!runSql(db, {"SELECT f1000 FROM telemetry_wide"}));
    }

    // A stop or a kill in the middle of a satellite's import leaves none of that log in the
    // archive (the stop is the service manager's, the kill a crash's), and the import done
    // again takes every frame and reception.
    void stoppedImportLeavesNoHalfLog_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("signal");
        for (const char *kind : {"sqlite", "postgres"}) {
            QTest::addRow("%s, SIGTERM", kind) << kind << SIGTERM;
            QTest::addRow("%s, SIGKILL", kind) << kind << SIGKILL;
        }
    }
    void stoppedImportLeavesNoHalfLog()
    {
        QFETCH(QString, kind);
        QFETCH(int, signal);
        if (skipUnavailable(kind))
            QSKIP("no PostgreSQL test server");
        constexpr int Frames = 200000;
        const QString big = m_dir.filePath("kestrel-big.kss");
        if (!QFile::exists(big)) {
            QProcess gen;
            gen.setStandardOutputFile(big);
            gen.start("python3",
                      {qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/tools/satellite-loggen.py",
                       "kestrel1", "--frames", QString::number(Frames), "--seed", "7"});
            QVERIFY(gen.waitForFinished(120000) && gen.exitCode() == 0);
        }
        const QString db = freshArchive(kind);
        {
            // An archive in use, with an earlier pass in it.
            const auto kestrel = satellite(sample("kestrel1.ksy"));
            QVERIFY(kestrel);
            Archive earlier;
            QVERIFY(open(earlier, db));
            QVERIFY(import(earlier, *kestrel, sample("kestrel1.kss")).ok);
        }
        const auto count = [&db](const char *table) {
            return value(db, QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt();
        };
        const int before = count("satellite_frames");
        QCOMPARE(count("satellite_receptions"), before);
        const QStringList args {
            "--definition", sample("kestrel1.ksy"), "--archive", db, "--station", "GS1", big};
        QProcess child;
        child.start(m_bin + "/corvex-decoder", args);
        QVERIFY(child.waitForStarted(10000));
        QTest::qWait(1500); // rows going in
        const qint64 pid = child.processId();
        if (pid > 0 && child.state() == QProcess::Running) { // never kill(0): our own group
            ::kill(static_cast<pid_t>(pid), signal);
            QVERIFY(child.waitForFinished(20000));
        }
        const int frames = count("satellite_frames");
        QVERIFY2(frames == before || frames == before + Frames,
                 qPrintable(QString::number(frames)));
        QCOMPARE(count("satellite_receptions"), frames);

        QProcess again;
        again.start(m_bin + "/corvex-decoder", args);
        QVERIFY(again.waitForFinished(300000));
        QVERIFY2(again.exitCode() == 0, again.readAllStandardError().constData());
        QCOMPARE(count("satellite_frames"), before + Frames);
        QCOMPARE(count("satellite_receptions"), before + Frames);
    }
};

QTEST_GUILESS_MAIN(TestArchiveSatellites)
#include "tst_archivesatellites.moc"
