#pragma once

#include "archivestore.h"
#include "fieldcatalogue.h"

#include <QString>
#include <QStringList>

// The archive's tables in SQL, for both databases. The schema carries its version in
// archive_meta; each version's layout is made by createStatements(), and an older one is
// brought forward by migrationStatements(). Only an import ever runs them.
//
//   frames      one row per distinct beacon: id, raw (the 132 bytes), obc_seconds (since
//               2000-01-01 UTC), obc_time (ISO 8601), first_source, first_rx_time; unique per
//               (obc_seconds, raw). PostgreSQL adds obc_at, a timestamptz made from
//               obc_seconds, indexed.
//   imports     one row per import of a log: station, source name, time, size and content
//               hash of the bytes read, and what it added.
//   receptions  one row per time a station received a frame: which frame, which import,
//               its place in that log, rx_time as the log wrote it, rx_at (that time as UTC:
//               timestamptz on PostgreSQL, ISO 8601 text on SQLite; indexed), station and
//               occurrence. A reception is known by what was received: station, frame,
//               reception time and its place among identical blocks of that time
//               (occurrence, from 0), never by the log's name.
//   fields      each field's index, column name, caption, unit and group.
//   telemetry   a view of frames with one readable column per field (battery_voltage, ...),
//               each worked out from the bytes as the program decodes them.
//
// Other satellites' frames, read with their definitions (from version 4):
//
//   definitions           one row per distinct definition file: the satellite's meta/id,
//                         title, NORAD number, the file's content hash and bytes, and the
//                         name of its view.
//   definition_fields     each field of a definition: place, name, column name, caption,
//                         unit, group and the SQL type its column reads as.
//   satellite_frames      one row per distinct frame of a definition (unique per definition
//                         and digest of the bytes): raw, digest, field_values (a JSON object
//                         of the values as the definition read them, by column name; jsonb
//                         on PostgreSQL), first_source, first_rx_time, first_rx_at.
//   satellite_receptions  as receptions, for those frames.
//   imports.definition_id the definition a satellite's log was imported with.
//   telemetry_<id>        a view per definition: frame_id, rx_at, rx_time, source and one
//                         column per field, typed.
namespace ArchiveSchema {

enum class Dialect { Sqlite, Postgres };

inline constexpr int Version = 4;

// Every statement that makes the current schema in an empty database.
QStringList createStatements(Dialect dialect);
// The statements that bring a schema of the given version to the current one, or an empty
// list when there is no way. Reception times as UTC (rx_at) are filled in afterwards by the
// program, which reads the logs' time texts.
QStringList migrationStatements(Dialect dialect, int fromVersion);

// A database judged by the names of its tables: empty, or another program's (no
// archive_meta); nothing when it may be ours and its version decides.
std::optional<SchemaState> judgeByTables(const QStringList &tables);
// Whether a schema version read from archive_meta is one this program takes: an unreadable
// one makes the state foreign, a newer one sets error. state.version is set.
bool judgeVersion(SchemaState &state, const QString &versionText, const QString &name,
                  QString &error);

// The view of a definition's frames with a column per field (the first MostViewColumns),
// named record.viewName, for the definition stored under record.id. Every name in it is one
// the program made.
inline constexpr std::size_t MostViewColumns = 1000;
QString definitionView(Dialect dialect, const DefinitionRecord &record);

// The tables a schema of this program has.
inline constexpr const char *Tables[]
    = {"archive_meta",      "frames",           "imports",
       "receptions",        "fields",           "definitions",
       "definition_fields", "satellite_frames", "satellite_receptions"};

} // namespace ArchiveSchema
