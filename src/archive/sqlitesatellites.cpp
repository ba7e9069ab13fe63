/*
 * Keeps frames that belong to a satellite definition in tables of their own and reads them back.
 * storeDefinition gives a definition its id and its SQL view; addSatelliteBatch files frames under
 * that id and adds their receptions under the import id that startImport left in m_importId.
 * readSatelliteFrames streams a satellite's frames through a callback, merging what is stored
 * under several definitions. The writing methods open no transaction, so undoing a half-written
 * step is left to the one the caller has open.
 */
#include "sqlitestore.h"

#include "archiveschema.h"
#include "importrows.h"

#include <QDateTime>

#include <sqlite3.h>

// Other satellites' frames in the file: their definitions, frames and receptions.

bool SqliteStore::storeDefinition(DefinitionRecord &record, QString &error)
{
    // The content hash decides whether a definition is known. A known hash gives back the stored
    // id and view name and writes nothing; a new one gets a row, its fields and a view of its own.
    Statement q;
    if (!prepare(q, "SELECT id, view_name FROM definitions WHERE content_hash = ?", error))
        return false;
    bindText(q.s, 1, record.contentHash);
    if (sqlite3_step(q.s) == SQLITE_ROW) {
        record.id = sqlite3_column_int64(q.s, 0);
        record.viewName = columnBytes(q.s, 1).toByteArray();
        return true;
    }
    // The view is named after the satellite; another definition of it gets the next number.
    const QByteArray base = "telemetry_" + sqlName(QString::fromUtf8(record.satellite), 40);
    record.viewName = base;
    // With telemetry_x and telemetry_x_2 both taken, the first pass moves on to suffix 2, the
    // second to 3, and the third finds telemetry_x_3 free and stops.
    for (int n = 2;; ++n) {
        // Not another definition's, nor a table or view someone made in the file.
        if (!prepare(q,
                     "SELECT 1 FROM definitions WHERE view_name = ?1 UNION ALL "
                     "SELECT 1 FROM sqlite_master WHERE name = ?1 COLLATE NOCASE",
                     error))
            return false;
        bindText(q.s, 1, record.viewName);
        if (sqlite3_step(q.s) != SQLITE_ROW)
            break;
        record.viewName = base + '_' + QByteArray::number(n);
    }
    if (!prepare(q,
                 "INSERT INTO definitions (satellite, title, norad_id, content_hash, source, "
                 "view_name, added_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                 error))
        return false;
    const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
    bindText(q.s, 1, record.satellite);
    bindText(q.s, 2, record.title);
    if (record.noradId)
        sqlite3_bind_int(q.s, 3, *record.noradId);
    bindText(q.s, 4, record.contentHash);
    sqlite3_bind_blob(q.s, 5, record.source.constData(), static_cast<int>(record.source.size()),
                      SQLITE_STATIC);
    bindText(q.s, 6, record.viewName);
    bindText(q.s, 7, now);
    if (sqlite3_step(q.s) != SQLITE_DONE) {
        error = problem();
        return false;
    }
    // Taken before the field inserts, which would change the last rowid.
    record.id = sqlite3_last_insert_rowid(m_db);
    if (!prepare(q,
                 "INSERT INTO definition_fields (definition_id, position, name, column_name, "
                 "caption, unit, field_group, value_type) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 error))
        return false;
    for (std::size_t i = 0; i < record.columns.size(); ++i) {
        const SatelliteColumn &c = record.columns[i];
        // These are named locals because bindText hands SQLite only a pointer: a temporary from
        // toUtf8 would be gone before the step.
        const QByteArray name = c.name.toUtf8();
        const QByteArray caption = c.caption.toUtf8();
        const QByteArray unit = c.unit ? c.unit->toUtf8() : QByteArray();
        const QByteArray group = c.group.toUtf8();
        sqlite3_bind_int64(q.s, 1, *record.id);
        sqlite3_bind_int64(q.s, 2, static_cast<sqlite3_int64>(i));
        bindText(q.s, 3, name);
        bindText(q.s, 4, c.column);
        bindText(q.s, 5, caption);
        bindText(q.s, 6, unit);
        bindText(q.s, 7, group);
        sqlite3_bind_text(q.s, 8, kindName(c.kind), -1, SQLITE_STATIC);
        if (sqlite3_step(q.s) != SQLITE_DONE) {
            error = problem();
            return false;
        }
        // This also drops the bindings, which point into arrays that end with this pass.
        q.reset();
    }
    q.clear();
    return exec(
        ArchiveSchema::definitionView(ArchiveSchema::Dialect::Sqlite, record).toUtf8().constData(),
        error);
}

// Works like addBatch, but finds a frame by definition and digest without comparing raw bytes, so
// different frames must have different digests. Rows with the same digest share one frame, which
// keeps the values, source and reception time of the row that first brought it.
bool SqliteStore::addSatelliteBatch(const SatelliteBatch &batch, std::int64_t definitionId,
                                    const QByteArray &station, const QByteArray &source,
                                    std::uint64_t &newFrames, std::uint64_t &newReceptions,
                                    QString &error)
{
    Statement find;
    Statement add;
    Statement receive;
    if (!prepare(find, "SELECT id FROM satellite_frames WHERE definition_id = ? AND digest = ?",
                 error)
        || !prepare(add,
                    "INSERT INTO satellite_frames (definition_id, raw, digest, field_values, "
                    "first_source, first_rx_time, first_rx_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    error)
        || !prepare(receive,
                    "INSERT INTO satellite_receptions (frame_id, import_id, position, rx_time, "
                    "rx_at, station, occurrence) VALUES (?, ?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT DO NOTHING",
                    error))
        return false;
    sqlite3_bind_int64(find.s, 1, definitionId);
    sqlite3_bind_int64(add.s, 1, definitionId);
    bindText(add.s, 5, source);
    sqlite3_bind_int64(receive.s, 2, m_importId);
    bindText(receive.s, 6, station);
    for (std::size_t i = 0; i < batch.rows.size(); ++i) {
        const SatelliteRow &row = batch.rows[i];
        sqlite3_bind_blob(find.s, 2, row.digest.constData(), static_cast<int>(row.digest.size()),
                          SQLITE_STATIC);
        sqlite3_int64 frameId = 0;
        // One step is enough, since the first match is taken. Its result is kept and judged after
        // the reset, so the lookup is not left open during the insert.
        const int step = sqlite3_step(find.s);
        if (step == SQLITE_ROW)
            frameId = sqlite3_column_int64(find.s, 0);
        sqlite3_reset(find.s);
        if (step != SQLITE_ROW && step != SQLITE_DONE) {
            error = problem();
            return false;
        }
        if (frameId == 0) {
            sqlite3_bind_blob(add.s, 2, row.raw.constData(), static_cast<int>(row.raw.size()),
                              SQLITE_STATIC);
            sqlite3_bind_blob(add.s, 3, row.digest.constData(), static_cast<int>(row.digest.size()),
                              SQLITE_STATIC);
            bindText(add.s, 4, row.values);
            bindText(add.s, 6, row.rxTime);
            bindText(add.s, 7, row.rxMoment);
            if (sqlite3_step(add.s) != SQLITE_DONE) {
                error = problem();
                return false;
            }
            sqlite3_reset(add.s);
            frameId = sqlite3_last_insert_rowid(m_db);
            ++newFrames;
        }
        sqlite3_bind_int64(receive.s, 1, frameId);
        // Positions run on from the batch's first: with firstPosition 500, the row at i = 2 gets
        // 502.
        sqlite3_bind_int64(receive.s, 3, static_cast<sqlite3_int64>(batch.firstPosition + i));
        bindText(receive.s, 4, row.rxTime);
        bindText(receive.s, 5, row.rxMoment);
        sqlite3_bind_int64(receive.s, 7, row.occurrence);
        if (sqlite3_step(receive.s) != SQLITE_DONE) {
            error = problem();
            return false;
        }
        newReceptions += static_cast<std::uint64_t>(sqlite3_changes(m_db));
        sqlite3_reset(receive.s);
    }
    return true;
}

// Hands frames to row in order of first reception. A satellite with no definition is not an error:
// it gives no rows and returns true. A false from row stops the reading, which also counts as
// success. Both ends of the range are included.
bool SqliteStore::readSatelliteFrames(const QByteArray &satellite, const ReceptionRange &range,
                                      const std::function<bool(const StoredSatelliteRow &)> &row,
                                      QString &error)
{
    Statement q;
    if (!prepare(q, "SELECT id FROM definitions WHERE satellite = ?", error))
        return false;
    bindText(q.s, 1, satellite);
    std::vector<sqlite3_int64> ids;
    while (sqlite3_step(q.s) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(q.s, 0));
    if (ids.empty())
        return true;
    // One definition's frames are each one frame, in the order of their index; a frame
    // stored under two definitions of the satellite is one frame.
    QByteArray sql = ids.size() == 1
        ? "SELECT id, raw, first_rx_time, first_source FROM satellite_frames f "
          "WHERE f.definition_id = ?4"
        : "SELECT id, raw, first_rx_time, first_source FROM (SELECT f.id, f.raw, "
          "f.first_rx_time, f.first_source, f.first_rx_at, row_number() OVER "
          "(PARTITION BY f.digest ORDER BY f.id) AS copy FROM satellite_frames f "
          "JOIN definitions d ON d.id = f.definition_id WHERE d.satellite = ?1";
    // The range is applied before copies are numbered. If a frame's copy with id 5 was first heard
    // before the range and its copy with id 9 within it, id 9 becomes copy 1 and is returned.
    // Frames without a first_rx_at drop out once either end is set, since a comparison with NULL
    // is never true.
    if (range.from)
        sql += " AND f.first_rx_at >= ?2";
    if (range.to)
        sql += " AND f.first_rx_at <= ?3";
    sql += ids.size() == 1 ? " ORDER BY f.first_rx_at, f.id"
                           : ") s WHERE copy = 1 ORDER BY first_rx_at, id";
    if (!prepare(q, sql, error))
        return false;
    // The definition is parameter 4 and the satellite parameter 1, so the range keeps 2 and 3 in
    // both queries.
    if (ids.size() == 1)
        sqlite3_bind_int64(q.s, 4, ids.front());
    else
        bindText(q.s, 1, satellite);
    // Kept as locals until the loop ends, since the statement reads them while it steps.
    const QByteArray from = range.from ? isoMoment(*range.from) : QByteArray();
    const QByteArray to = range.to ? isoMoment(*range.to) : QByteArray();
    if (range.from)
        bindText(q.s, 2, from);
    if (range.to)
        bindText(q.s, 3, to);
    int step = SQLITE_ROW;
    StoredSatelliteRow r;
    while ((step = sqlite3_step(q.s)) == SQLITE_ROW) {
        // Types are read before the columns are fetched, because a fetch may convert the value and
        // leave its type undefined.
        const int rxType = sqlite3_column_type(q.s, 2);
        r.damaged = sqlite3_column_type(q.s, 0) != SQLITE_INTEGER
            || sqlite3_column_type(q.s, 1) != SQLITE_BLOB
            || (rxType != SQLITE_TEXT && rxType != SQLITE_NULL)
            || sqlite3_column_type(q.s, 3) != SQLITE_TEXT;
        r.id = sqlite3_column_int64(q.s, 0);
        // A damaged row is still passed on, with empty bytes and source, so the caller learns of
        // it.
        r.raw = r.damaged ? QByteArrayView() : columnBytes(q.s, 1);
        r.rxTime = rxType == SQLITE_TEXT ? columnBytes(q.s, 2) : QByteArrayView();
        r.source = r.damaged ? QByteArrayView() : columnBytes(q.s, 3);
        if (!row(r))
            return true;
    }
    if (step != SQLITE_DONE) {
        error = problem();
        return false;
    }
    return true;
}

// A definition without frames is listed too, with a count of 0, because the count is a subquery
// and not a join. The strings are copied out, as the views from columnBytes do not outlast the
// next step.
std::vector<StoredDefinition> SqliteStore::definitions(QString &error)
{
    std::vector<StoredDefinition> found;
    Statement q;
    if (!prepare(q,
                 "SELECT d.id, d.satellite, d.title, d.view_name, d.content_hash, "
                 "(SELECT count(*) FROM satellite_frames f WHERE f.definition_id = d.id) "
                 "FROM definitions d ORDER BY d.id",
                 error))
        return found;
    while (sqlite3_step(q.s) == SQLITE_ROW)
        found.push_back({sqlite3_column_int64(q.s, 0), QString::fromUtf8(columnBytes(q.s, 1)),
                         QString::fromUtf8(columnBytes(q.s, 2)),
                         QString::fromUtf8(columnBytes(q.s, 3)), columnBytes(q.s, 4).toByteArray(),
                         static_cast<std::uint64_t>(sqlite3_column_int64(q.s, 5))});
    return found;
}
