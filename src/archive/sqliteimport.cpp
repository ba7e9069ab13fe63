/*
 * Stores one log's frames and receptions in the archive, and lists earlier imports of the same
 * size so a caller can compare their content hashes. startImport settles the row in imports and
 * prepares the statements addBatch runs; finishImport fills in or deletes that row and commits.
 * They share m_importId and those statements, so startImport must come before the first addBatch.
 * The transaction is opened by beginImport, and a failure here returns false without rolling it
 * back.
 */
#include "sqlitestore.h"

#include "archiveschema.h"
#include "importrows.h"

#include <cstring>

#include <sqlite3.h>

// What an import asks of the file and writes to it.

std::vector<PriorImport> SqliteStore::importsOfSize(const QByteArray &station, std::uint64_t bytes,
                                                    const QByteArray &definitionHash,
                                                    QString &error)
{
    std::vector<PriorImport> found;
    Statement q;
    // A log read for Corvex's beacons is not read for a satellite's frames, nor the other
    // way round.
    if (!prepare(
            q,
            definitionHash.isEmpty()
                ? "SELECT content_hash, beacons FROM imports WHERE station = ?1 AND bytes = ?2 "
                  "AND content_hash IS NOT NULL AND definition_id IS NULL"
                : "SELECT i.content_hash, i.beacons FROM imports i JOIN definitions d ON "
                  "d.id = i.definition_id WHERE i.station = ?1 AND i.bytes = ?2 AND "
                  "i.content_hash IS NOT NULL AND d.content_hash = ?3",
            error))
        return found;
    bindText(q.s, 1, station);
    sqlite3_bind_int64(q.s, 2, static_cast<sqlite3_int64>(bytes));
    // The third parameter is only in the joined query. A null hash and an empty one both ask for
    // imports without a definition.
    if (!definitionHash.isEmpty())
        bindText(q.s, 3, definitionHash);
    while (sqlite3_step(q.s) == SQLITE_ROW)
        found.push_back({columnBytes(q.s, 0).toByteArray(),
                         static_cast<std::uint64_t>(sqlite3_column_int64(q.s, 1))});
    return found;
}

// Goes on with the import named by record.id if its row is still there. With no id, or with one
// whose row is gone, for example because finishImport deleted it, a new row is inserted and its id
// put in the record.
bool SqliteStore::startImport(ImportRecord &record, QString &error)
{
    bool goesOn = false;
    if (record.id) {
        Statement q;
        if (!prepare(q, "SELECT 1 FROM imports WHERE id = ?", error))
            return false;
        sqlite3_bind_int64(q.s, 1, *record.id);
        goesOn = sqlite3_step(q.s) == SQLITE_ROW;
    }
    if (!goesOn) {
        Statement q;
        if (!prepare(q,
                     "INSERT INTO imports (station, source, imported_at, beacons, definition_id) "
                     "VALUES (?, ?, ?, 0, ?)",
                     error))
            return false;
        bindText(q.s, 1, record.station);
        bindText(q.s, 2, record.source);
        bindText(q.s, 3, record.importedAt);
        // Left unbound, the parameter is NULL, which importsOfSize takes as a log read without a
        // definition.
        if (record.definitionId)
            sqlite3_bind_int64(q.s, 4, *record.definitionId);
        if (sqlite3_step(q.s) != SQLITE_DONE) {
            error = problem();
            return false;
        }
        record.id = sqlite3_last_insert_rowid(m_db);
    }
    m_importId = *record.id;
    return prepare(m_addFrame,
                   "INSERT INTO frames (raw, obc_seconds, obc_time, first_source, first_rx_time) "
                   "VALUES (?, ?, ?, ?, ?)",
                   error)
        && prepare(m_findFrame, "SELECT id, raw FROM frames WHERE obc_seconds = ?", error)
        && prepare(m_addReception,
                   "INSERT INTO receptions (frame_id, import_id, position, rx_time, rx_at, "
                   "station, occurrence) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
                   error);
}

// Finds or inserts the frame of each row, then adds a reception that points to it. A frame
// inserted for one row is seen by the lookup of the next, so the same time and bytes twice in a
// batch give one frame. The counters are added to, not set, so they can run on over several
// batches.
bool SqliteStore::addBatch(const ImportBatch &batch, const QByteArray &station,
                           const QByteArray &source, std::uint64_t &newFrames,
                           std::uint64_t &newReceptions, QString &error)
{
    const ImportRows rows(batch);
    sqlite3_stmt *const addFrame = m_addFrame.s;
    sqlite3_stmt *const addReception = m_addReception.s;
    // The same for every row: bound once.
    bindText(addFrame, 4, source);
    // sqlite3_reset keeps bindings, so these values last through the loop.
    sqlite3_bind_int64(addReception, 2, m_importId);
    bindText(addReception, 6, station);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto raw = rows.raw(i);
        const QByteArray moment = rows.obcTime(i);
        const QByteArray &rx = rows.rxTime(i);
        // The frame, if the archive has it: looked up by its time, told by its bytes.
        sqlite3_int64 frameId = 0;
        sqlite3_bind_int64(m_findFrame.s, 1, rows.seconds(i));
        int step = SQLITE_ROW;
        // Several frames can share a second, so candidates are compared until one has the same
        // bytes. A match leaves step at SQLITE_ROW and no match ends on SQLITE_DONE; another value
        // is an error.
        while (frameId == 0 && (step = sqlite3_step(m_findFrame.s)) == SQLITE_ROW) {
            const QByteArrayView stored = columnBytes(m_findFrame.s, 1);
            if (stored.size() == static_cast<qsizetype>(raw.size())
                && std::memcmp(stored.data(), raw.data(), raw.size()) == 0)
                frameId = sqlite3_column_int64(m_findFrame.s, 0);
        }
        sqlite3_reset(m_findFrame.s);
        if (step != SQLITE_ROW && step != SQLITE_DONE) {
            error = problem();
            return false;
        }
        if (frameId == 0) {
            sqlite3_bind_blob(addFrame, 1, raw.data(), static_cast<int>(raw.size()), SQLITE_STATIC);
            sqlite3_bind_int64(addFrame, 2, rows.seconds(i));
            bindText(addFrame, 3, moment);
            // An empty time is stored as NULL. The conditional makes a copy, but it shares rx's
            // buffer, so the bound pointer holds as long as rx does.
            bindText(addFrame, 5, rx.isEmpty() ? QByteArray() : rx);
            if (sqlite3_step(addFrame) != SQLITE_DONE) {
                error = problem();
                return false;
            }
            sqlite3_reset(addFrame);
            frameId = sqlite3_last_insert_rowid(m_db);
            ++newFrames;
        }
        sqlite3_bind_int64(addReception, 1, frameId);
        sqlite3_bind_int64(addReception, 3, static_cast<sqlite3_int64>(rows.position(i)));
        bindText(addReception, 4, rx.isEmpty() ? QByteArray() : rx);
        bindText(addReception, 5, rows.rxMoment(i).isEmpty() ? QByteArray() : rows.rxMoment(i));
        sqlite3_bind_int64(addReception, 7, rows.occurrence(i));
        if (sqlite3_step(addReception) != SQLITE_DONE) {
            error = problem();
            return false;
        }
        // Adds 1 for a new reception and 0 for one the conflict clause skipped.
        newReceptions += static_cast<std::uint64_t>(sqlite3_changes(m_db));
        sqlite3_reset(addReception);
    }
    return true;
}

bool SqliteStore::finishImport(const ImportRecord &record, QString &error)
{
    Statement q;
    // An import that added nothing leaves no trace.
    const bool keep = record.newReceptions > 0;
    if (!prepare(q,
                 keep ? "UPDATE imports SET bytes = ?, content_hash = ?, beacons = ?, "
                        "new_frames = ?, new_receptions = ?, definition_id = ?7 WHERE id = ?6"
                      : "DELETE FROM imports WHERE id = ?6",
                 error))
        return false;
    if (keep) {
        if (record.bytes)
            sqlite3_bind_int64(q.s, 1, static_cast<sqlite3_int64>(*record.bytes));
        bindText(q.s, 2, record.contentHash.isEmpty() ? QByteArray() : record.contentHash);
        sqlite3_bind_int64(q.s, 3, static_cast<sqlite3_int64>(record.beacons));
        sqlite3_bind_int64(q.s, 4, static_cast<sqlite3_int64>(record.newFrames));
        sqlite3_bind_int64(q.s, 5, static_cast<sqlite3_int64>(record.newReceptions));
        if (record.definitionId)
            sqlite3_bind_int64(q.s, 7, *record.definitionId);
    }
    // Both texts number the id ?6, so one bind serves the update and the delete; the plain marks
    // in the update take 1 to 5.
    sqlite3_bind_int64(q.s, 6, m_importId);
    if (sqlite3_step(q.s) != SQLITE_DONE) {
        error = problem();
        return false;
    }
    q.clear();
    m_addFrame.clear();
    m_findFrame.clear();
    m_addReception.clear();
    if (!exec("COMMIT", error))
        return false;
    // Cleared only after the commit has succeeded: if it fails, the flag still makes close() roll
    // back.
    m_inTransaction = false;
    return true;
}
