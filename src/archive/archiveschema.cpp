#include "archiveschema.h"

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

// A unique key on on-board time and bytes rather than the bytes alone: the same bytes
// always carry the same time, so it is the same rule, and frames arrive roughly in time
// order, so new keys land at the end of the index; the key also orders reading by time.
QString framesTable(Dialect d, const QString &name)
{
    return QStringLiteral("CREATE TABLE %1 (id %2, raw %3 NOT NULL, obc_seconds BIGINT NOT NULL, "
                          "obc_time TEXT NOT NULL, first_source TEXT NOT NULL, "
                          "first_rx_time TEXT, %4, UNIQUE (obc_seconds, raw))")
        .arg(name, idType(d),
             d == Dialect::Sqlite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA"),
             fieldColumns(QLatin1Char(' ') + realType(d)));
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

QString receptionsTable(Dialect d, const QString &name)
{
    return QStringLiteral(
               "CREATE TABLE %1 (id %2, frame_id BIGINT NOT NULL REFERENCES frames (id), "
               "import_id BIGINT NOT NULL REFERENCES imports (id), "
               "position BIGINT NOT NULL, rx_time TEXT, rx_at %3, "
               "station TEXT NOT NULL, occurrence INTEGER NOT NULL)")
        .arg(name, idType(d), momentType(d));
}

// The identity of a reception; a time the log did not give counts as one time.
QStringList receptionIndexes()
{
    return {QStringLiteral("CREATE UNIQUE INDEX receptions_identity ON receptions "
                           "(frame_id, station, (coalesce(rx_time, '')), occurrence)"),
            QStringLiteral("CREATE INDEX receptions_by_rx_at ON receptions (rx_at)"),
            QStringLiteral("CREATE INDEX imports_by_station ON imports (station, bytes)")};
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
                       .arg(fieldColumn(entry),
                            QString::fromLatin1(entry.name.data(),
                                                static_cast<qsizetype>(entry.name.size())));
    }
    s << QStringLiteral("INSERT INTO fields (field_index, column_name, caption, unit, field_group) "
                        "VALUES ")
            + rows.join(QStringLiteral(", "));
    s << QStringLiteral("CREATE VIEW telemetry AS SELECT id AS frame_id, %1obc_seconds, obc_time, "
                        "%2 FROM frames")
             .arg(d == Dialect::Postgres ? QStringLiteral("obc_at, ") : QString(),
                  columns.join(QStringLiteral(", ")));
    return s;
}

QStringList versionRow()
{
    return {QStringLiteral("DELETE FROM archive_meta WHERE key = 'schema_version'"),
            QStringLiteral("INSERT INTO archive_meta (key, value) VALUES ('schema_version', '%1')")
                .arg(Version)};
}

// Version 1 kept the bytes unique on their own.
QStringList fromVersion1(Dialect d)
{
    if (d == Dialect::Postgres)
        return {QStringLiteral("ALTER TABLE frames DROP CONSTRAINT frames_raw_key"),
                QStringLiteral("DROP INDEX frames_by_obc"),
                QStringLiteral("ALTER TABLE frames ADD UNIQUE (obc_seconds, raw)")};
    // SQLite cannot drop a constraint: the table is made again, ids and all.
    return {framesTable(d, QStringLiteral("frames_v2")),
            QStringLiteral("INSERT INTO frames_v2 SELECT * FROM frames"),
            QStringLiteral("DROP TABLE frames"),
            QStringLiteral("ALTER TABLE frames_v2 RENAME TO frames")};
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
    s << receptionIndexes() << fieldsAndView(d);
    return s;
}

} // namespace

QString fieldColumn(const FieldSpec &entry)
{
    return QStringLiteral("f%1").arg(entry.index);
}

QString fieldColumns(const QString &suffix)
{
    QStringList columns;
    for (const auto &entry : FieldCatalogue)
        columns << fieldColumn(entry) + suffix;
    return columns.join(QStringLiteral(", "));
}

QStringList createStatements(Dialect d)
{
    QStringList s {QStringLiteral("CREATE TABLE archive_meta (key TEXT PRIMARY KEY, "
                                  "value TEXT NOT NULL)"),
                   framesTable(d, QStringLiteral("frames"))};
    if (d == Dialect::Postgres)
        s << onBoardMoments();
    s << importsTable(d) << receptionsTable(d, QStringLiteral("receptions")) << receptionIndexes()
      << fieldsAndView(d) << versionRow();
    return s;
}

QStringList migrationStatements(Dialect d, int fromVersion)
{
    QStringList s;
    if (fromVersion < 1 || fromVersion >= Version)
        return s;
    if (fromVersion == 1)
        s << fromVersion1(d);
    s << fromVersion2(d) << versionRow();
    return s;
}

} // namespace ArchiveSchema
