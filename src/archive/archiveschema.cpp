#include "archiveschema.h"

#include "beacondecoder.h"

#include <charconv>

namespace ArchiveSchema {
namespace {

QString idType(Dialect d)
{
    return d == Dialect::Sqlite ? QStringLiteral("INTEGER PRIMARY KEY")
                                : QStringLiteral("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
}

// SQLite's REAL is a double; PostgreSQL's is single precision, so it takes its double.
QString realType(Dialect d)
{
    return d == Dialect::Sqlite ? QStringLiteral("REAL") : QStringLiteral("DOUBLE PRECISION");
}

QString momentType(Dialect d)
{
    return d == Dialect::Sqlite ? QStringLiteral("TEXT") : QStringLiteral("TIMESTAMPTZ");
}

QString quoted(std::string_view text)
{
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

QString groupName(FieldGroup g)
{
    switch (g) {
    case FieldGroup::Wod:
        return QStringLiteral("WOD");
    case FieldGroup::AdcsPosition:
        return QStringLiteral("ADCS Position");
    case FieldGroup::ObcInms:
        return QStringLiteral("OBC/INMS");
    case FieldGroup::Hidden:
        break;
    }
    return QStringLiteral("not shown");
}

// Each distinct beacon is one row: the importer, the archive's only writer and one at a time,
// looks a frame up by its on-board time and compares the bytes. An index of the time alone is
// a tenth of one that holds the bytes too, and frames arrive roughly in time order, so new
// keys land at its end. Field values are not stored: the telemetry view reads them from the
// bytes, so a row is a third of what it would be and an import writes a third as much.
QString framesTable(Dialect d, const QString &name)
{
    return QStringLiteral("CREATE TABLE %1 (id %2, raw %3 NOT NULL, obc_seconds BIGINT NOT NULL, "
                          "obc_time TEXT NOT NULL, first_source TEXT NOT NULL, "
                          "first_rx_time TEXT)")
        .arg(name, idType(d),
             d == Dialect::Sqlite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA"));
}

QString framesIndex()
{
    return QStringLiteral("CREATE INDEX frames_by_obc_seconds ON frames (obc_seconds)");
}

// A number as the shortest text that reads back as the same double.
QString number(double v)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    QString s = QString::fromLatin1(text, end - text);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QStringLiteral(".0"); // a double, never integer arithmetic
    return s;
}

// The byte at a 1-based position of raw, as an integer. SQLite has no function for it, but
// instr() of a one-byte blob in the blob of all 256 bytes is its value plus one.
QString byteAt(Dialect d, int position)
{
    return d == Dialect::Postgres
        ? QStringLiteral("get_byte(raw, %1)").arg(position - 1)
        : QStringLiteral("(instr(b.all_bytes, substr(raw, %1, 1)) - 1)").arg(position);
}

// A field's value from the bytes, by the same arithmetic the program does, so it is the same
// double to the last bit.
QString valueExpression(Dialect d, int slot)
{
    const DecodeRule *rule = decodeRuleFor(slot);
    if (!rule)
        return QStringLiteral("0.0");
    const QString b0 = byteAt(d, rule->position);
    const QString b1 = byteAt(d, rule->position + 1);
    QString integer;
    switch (rule->reader) {
    case FieldReader::Byte:
        integer = b0;
        break;
    case FieldReader::U16LE:
    case FieldReader::S16LE:
        integer = QStringLiteral("(%1 + 256 * %2)").arg(b0, b1);
        break;
    case FieldReader::U16BE:
    case FieldReader::S16BE:
        integer = QStringLiteral("(256 * %1 + %2)").arg(b0, b1);
        break;
    }
    if (rule->reader == FieldReader::S16LE || rule->reader == FieldReader::S16BE)
        integer = QStringLiteral("((%1 + 32768) % 65536 - 32768)").arg(integer);
    QString value = QStringLiteral("CAST(%1 AS %2)").arg(integer, realType(d));
    if (rule->scale != 1)
        value = QStringLiteral("%1 * %2").arg(value, number(rule->scale));
    if (rule->divisor != 1)
        value = QStringLiteral("%1 / %2").arg(value, number(rule->divisor));
    if (rule->offset != 0)
        value = QStringLiteral("%1 + %2").arg(value, number(rule->offset));
    return QStringLiteral("(%1)").arg(value);
}

// What dashboards select by on PostgreSQL: a real time type, made by the server.
QStringList onBoardMoments()
{
    return {QStringLiteral("ALTER TABLE frames ADD COLUMN obc_at TIMESTAMPTZ GENERATED ALWAYS AS "
                           "(to_timestamp(obc_seconds + 946684800)) STORED"),
            QStringLiteral("CREATE INDEX frames_by_obc_at ON frames (obc_at)")};
}

QString importsTable(Dialect d)
{
    return QStringLiteral(
               "CREATE TABLE imports (id %1, station TEXT NOT NULL, source TEXT NOT NULL, "
               "imported_at TEXT NOT NULL, bytes BIGINT, content_hash TEXT, "
               "beacons BIGINT NOT NULL, new_frames BIGINT, new_receptions BIGINT)")
        .arg(idType(d));
}

// frame_id and import_id name rows the same import wrote or found first, in its transaction.
// They are not declared foreign keys: the server would check each reception on its own, which
// took two thirds of a PostgreSQL import's time, and the importer is the only writer.
QString receptionsTable(Dialect d, const QString &name)
{
    return QStringLiteral("CREATE TABLE %1 (id %2, frame_id BIGINT NOT NULL, "
                          "import_id BIGINT NOT NULL, position BIGINT NOT NULL, rx_time TEXT, "
                          "rx_at %3, station TEXT NOT NULL, occurrence INTEGER NOT NULL)")
        .arg(name, idType(d), momentType(d));
}

// The identity of a reception; a time the log did not give counts as one time. Dashboards
// select receptions by time on PostgreSQL; on SQLite the index would cost an import a fifth
// of its time for a query that reads the table quickly anyway.
QStringList receptionIndexes(Dialect d)
{
    QStringList s {QStringLiteral("CREATE UNIQUE INDEX receptions_identity ON receptions "
                                  "(frame_id, station, (coalesce(rx_time, '')), occurrence)"),
                   QStringLiteral("CREATE INDEX imports_by_station ON imports (station, bytes)")};
    if (d == Dialect::Postgres)
        s << QStringLiteral("CREATE INDEX receptions_by_rx_at ON receptions (rx_at)");
    return s;
}

QStringList fieldsAndView(Dialect d)
{
    QStringList s {QStringLiteral("CREATE TABLE fields (field_index INTEGER PRIMARY KEY, "
                                  "column_name TEXT NOT NULL UNIQUE, caption TEXT NOT NULL, "
                                  "unit TEXT, field_group TEXT NOT NULL)")};
    QStringList rows;
    QStringList columns;
    for (const auto &entry : FieldCatalogue) {
        rows << QStringLiteral("(%1, %2, %3, %4, '%5')")
                    .arg(entry.index)
                    .arg(quoted(entry.name), quoted(entry.caption),
                         entry.unit.exists ? quoted(entry.unit.text) : QStringLiteral("NULL"),
                         groupName(entry.group));
        columns << QStringLiteral("%1 AS %2")
                       .arg(valueExpression(d, entry.index),
                            QString::fromLatin1(entry.name.data(),
                                                static_cast<qsizetype>(entry.name.size())));
    }
    s << QStringLiteral("INSERT INTO fields (field_index, column_name, caption, unit, field_group) "
                        "VALUES ")
            + rows.join(QStringLiteral(", "));
    if (d == Dialect::Postgres) {
        s << QStringLiteral("CREATE VIEW telemetry AS SELECT id AS frame_id, obc_at, obc_seconds, "
                            "obc_time, %1 FROM frames")
                 .arg(columns.join(QStringLiteral(", ")));
    } else {
        QString allBytes;
        for (int b = 0; b < 256; ++b)
            allBytes += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
        s << QStringLiteral("CREATE VIEW telemetry AS WITH b (all_bytes) AS (SELECT X'%1') "
                            "SELECT id AS frame_id, obc_seconds, obc_time, %2 FROM frames, b")
                 .arg(allBytes, columns.join(QStringLiteral(", ")));
    }
    return s;
}

// Version 4: other satellites' frames beside Corvex's, each read with its definition.
QStringList satelliteTables(Dialect d)
{
    const QString bytes = d == Dialect::Sqlite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA");
    QStringList s {
        QStringLiteral("ALTER TABLE imports ADD COLUMN definition_id BIGINT"),
        QStringLiteral("CREATE TABLE definitions (id %1, satellite TEXT NOT NULL, title TEXT NOT "
                       "NULL, norad_id INTEGER, content_hash TEXT NOT NULL UNIQUE, source %2 NOT "
                       "NULL, view_name TEXT NOT NULL UNIQUE, added_at TEXT NOT NULL)")
            .arg(idType(d), bytes),
        QStringLiteral("CREATE TABLE definition_fields (definition_id BIGINT NOT NULL, "
                       "position INTEGER NOT NULL, name TEXT NOT NULL, column_name TEXT NOT NULL, "
                       "caption TEXT NOT NULL, unit TEXT, field_group TEXT NOT NULL, "
                       "value_type TEXT NOT NULL, PRIMARY KEY (definition_id, position))"),
        // A frame is known by its definition and its bytes, through a digest: frames of any
        // length fit an index of digests.
        QStringLiteral("CREATE TABLE satellite_frames (id %1, definition_id BIGINT NOT NULL, "
                       "raw %2 NOT NULL, digest %2 NOT NULL, field_values %3 NOT NULL, "
                       "first_source TEXT NOT NULL, first_rx_time TEXT, first_rx_at %4)")
            .arg(idType(d), bytes,
                 d == Dialect::Sqlite ? QStringLiteral("TEXT") : QStringLiteral("JSONB"),
                 momentType(d)),
        QStringLiteral("CREATE UNIQUE INDEX satellite_frames_identity ON satellite_frames "
                       "(definition_id, digest)"),
        // In the order frames are read back: frames without a reception time first, as
        // SQLite sorts them anyway, then by time and as stored.
        d == Dialect::Sqlite
            ? QStringLiteral("CREATE INDEX satellite_frames_by_rx_at ON satellite_frames "
                             "(definition_id, first_rx_at)")
            : QStringLiteral("CREATE INDEX satellite_frames_by_rx_at ON satellite_frames "
                             "(definition_id, first_rx_at NULLS FIRST, id)"),
        receptionsTable(d, QStringLiteral("satellite_receptions")),
        QStringLiteral("CREATE UNIQUE INDEX satellite_receptions_identity ON "
                       "satellite_receptions (frame_id, station, (coalesce(rx_time, '')), "
                       "occurrence)")};
    if (d == Dialect::Postgres)
        s << QStringLiteral("CREATE INDEX satellite_receptions_by_rx_at ON satellite_receptions "
                            "(rx_at)");
    return s;
}

QStringList versionRow()
{
    return {QStringLiteral("DELETE FROM archive_meta WHERE key = 'schema_version'"),
            QStringLiteral("INSERT INTO archive_meta (key, value) VALUES ('schema_version', '%1')")
                .arg(Version)};
}

// Versions 1 and 2 stored every field's value beside the bytes, and version 1 kept the bytes
// unique on their own. SQLite cannot drop a constraint, nor a column without writing the
// table again each time: the table is made again once, ids and all.
QStringList framesWithoutValues(Dialect d, int fromVersion)
{
    QStringList columns;
    for (const auto &entry : FieldCatalogue)
        columns << QStringLiteral("DROP COLUMN IF EXISTS f%1").arg(entry.index);
    if (d == Dialect::Postgres) {
        QStringList s;
        if (fromVersion == 1)
            s << QStringLiteral("ALTER TABLE frames DROP CONSTRAINT frames_raw_key")
              << QStringLiteral("DROP INDEX frames_by_obc");
        else
            s << QStringLiteral("ALTER TABLE frames DROP CONSTRAINT frames_obc_seconds_raw_key");
        return s << QStringLiteral("ALTER TABLE frames ") + columns.join(QStringLiteral(", "))
                 << framesIndex();
    }
    const QString kept
        = QStringLiteral("id, raw, obc_seconds, obc_time, first_source, first_rx_time");
    return {framesTable(d, QStringLiteral("frames_v3")),
            QStringLiteral("INSERT INTO frames_v3 (%1) SELECT %1 FROM frames").arg(kept),
            QStringLiteral("DROP TABLE frames"),
            QStringLiteral("ALTER TABLE frames_v3 RENAME TO frames"), framesIndex()};
}

// Version 2 knew a reception by station, log name and place in the log. Each log name
// becomes an import; each reception gets its occurrence among identical blocks of its log,
// and receptions that are the same by what was received (one log imported under two
// names) are kept once, the earliest.
QStringList fromVersion2(Dialect d)
{
    QStringList s {importsTable(d),
                   QStringLiteral("INSERT INTO imports (station, source, imported_at, beacons, "
                                  "new_receptions) SELECT station, source, min(imported_at), "
                                  "count(*), count(*) FROM receptions GROUP BY station, source"),
                   receptionsTable(d, QStringLiteral("receptions_v3"))};
    s << QStringLiteral(
             "INSERT INTO receptions_v3 (id, frame_id, import_id, position, rx_time, station, "
             "occurrence) %1SELECT id, frame_id, import_id, position, rx_time, station, "
             "occurrence FROM (SELECT r.id, r.frame_id, i.id AS import_id, r.position, "
             "r.rx_time, r.station, r.occurrence, row_number() OVER (PARTITION BY r.frame_id, "
             "r.station, coalesce(r.rx_time, ''), r.occurrence ORDER BY r.id) AS copy FROM "
             "(SELECT *, row_number() OVER (PARTITION BY station, source, frame_id, "
             "coalesce(rx_time, '') ORDER BY position) - 1 AS occurrence FROM receptions) r "
             "JOIN imports i ON i.station = r.station AND i.source = r.source) kept "
             "WHERE copy = 1")
             .arg(d == Dialect::Postgres ? QStringLiteral("OVERRIDING SYSTEM VALUE ") : QString());
    s << QStringLiteral("DROP TABLE receptions")
      << QStringLiteral("ALTER TABLE receptions_v3 RENAME TO receptions");
    if (d == Dialect::Postgres) {
        // The new table's ids go on after the ones it took over.
        s << QStringLiteral("SELECT setval(pg_get_serial_sequence('receptions', 'id'), "
                            "coalesce((SELECT max(id) FROM receptions), 0) + 1, false)")
          << QStringLiteral("ALTER TABLE receptions RENAME CONSTRAINT receptions_v3_pkey TO "
                            "receptions_pkey")
          << onBoardMoments();
    }
    s << receptionIndexes(d) << fieldsAndView(d);
    return s;
}

} // namespace

std::optional<SchemaState> judgeByTables(const QStringList &tables)
{
    if (tables.isEmpty())
        return SchemaState {};
    if (tables.contains(QStringLiteral("archive_meta")))
        return std::nullopt;
    return SchemaState {SchemaState::Kind::Foreign, 0,
                        QStringLiteral("it holds tables of another program (%1) and no "
                                       "archive_meta")
                            .arg(tables.mid(0, 8).join(QStringLiteral(", ")))};
}

bool judgeVersion(SchemaState &state, const QString &versionText, const QString &name,
                  QString &error)
{
    state.kind = SchemaState::Kind::Foreign;
    state.version = versionText.toInt();
    if (state.version < 1) {
        state.problem = QStringLiteral("its archive_meta gives no schema version");
        return false;
    }
    if (state.version > Version) {
        error = QStringLiteral("the archive %1 has schema version %2; this program knows %3")
                    .arg(name)
                    .arg(state.version)
                    .arg(Version);
        return false;
    }
    return true;
}

QStringList createStatements(Dialect d)
{
    QStringList s {QStringLiteral("CREATE TABLE archive_meta (key TEXT PRIMARY KEY, "
                                  "value TEXT NOT NULL)"),
                   framesTable(d, QStringLiteral("frames")), framesIndex()};
    if (d == Dialect::Postgres)
        s << onBoardMoments();
    s << importsTable(d) << receptionsTable(d, QStringLiteral("receptions")) << receptionIndexes(d)
      << fieldsAndView(d) << satelliteTables(d) << versionRow();
    return s;
}

QStringList migrationStatements(Dialect d, int fromVersion)
{
    QStringList s;
    if (fromVersion < 1 || fromVersion >= Version)
        return s;
    if (fromVersion < 3)
        s << framesWithoutValues(d, fromVersion) << fromVersion2(d);
    s << satelliteTables(d) << versionRow();
    return s;
}

} // namespace ArchiveSchema
