/*
 * Imports a log's frames and receptions into PostgreSQL within one open transaction. startImport
 * locks the tables, finds the sequence behind frames.id and settles which imports row the work
 * belongs to; addBatch then runs once per batch, and finishImport writes the totals and commits.
 * The steps share m_frameSequence and m_importId, so addBatch relies on a startImport that
 * succeeded. Within a batch, distinct frames are matched against the archive, new ones are copied
 * in under ids reserved here, and then the receptions not yet stored follow. Apart from that path,
 * importsOfSize finds earlier imports to compare a log with, and fillReceptionMoments derives
 * rx_at from stored rx_time texts.
 */
#include "postgresstore.h"

#include "archiveschema.h"
#include "importrows.h"
#include "kisslogreader.h"
#include "pgbinary.h"

#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <libpq-fe.h>

// What an import asks of the server and sends to it.

namespace {

// Hashes the bytes from index 16 on. Frames that differ only before that share a hash value but
// stay separate keys, because the map still compares whole frames for equality.
struct FrameKeyHash
{
    std::size_t operator()(const FrameTable::RawFrame &raw) const
    {
        std::uint64_t h = 1469598103934665603ull;
        for (std::size_t i = 16; i < raw.size(); ++i)
            h = (h ^ raw[i]) * 1099511628211ull;
        return static_cast<std::size_t>(h);
    }
};

} // namespace

bool PostgresStore::fillReceptionMoments(QString &error)
{
    // Distinct texts, so a time shared by many receptions is parsed and sent once.
    const Result distinct
        = exec("SELECT DISTINCT rx_time FROM receptions WHERE rx_time IS NOT NULL", {},
               PGRES_TUPLES_OK, error);
    if (!distinct)
        return false;
    PgBinaryWriter rows;
    rows.copyHeader();
    for (int i = 0; i < PQntuples(distinct.get()); ++i) {
        const char *text = PQgetvalue(distinct.get(), i, 0);
        const auto seconds = receptionSeconds(QString::fromUtf8(text));
        // A text that receptionSeconds cannot read gets no row in rx_moments, so the UPDATE below
        // does not match its receptions and leaves their rx_at as it was.
        if (!seconds)
            continue;
        // Two fields in the order of the table's columns, since the COPY below names no column
        // list.
        rows.row(2);
        rows.text(QByteArrayView(text));
        rows.moment(*seconds);
    }
    rows.copyTrailer();
    // ON COMMIT DROP makes this depend on an open transaction: outside one, the table would vanish
    // as soon as its CREATE ended and the COPY would not find it. The && chain stops at the first
    // step that fails, with that step's message in error.
    return command("CREATE TEMPORARY TABLE rx_moments (rx_time TEXT PRIMARY KEY, "
                   "rx_at TIMESTAMPTZ) ON COMMIT DROP",
                   error)
        && copyIn("COPY rx_moments FROM STDIN (FORMAT binary)", rows.data, error)
        && command("UPDATE receptions r SET rx_at = m.rx_at FROM rx_moments m "
                   "WHERE m.rx_time = r.rx_time",
                   error);
}

// Returns the content hash and beacon count of this station's imports with the same byte count, so
// a caller can compare hashes. An empty list means either no match or a failed query; the query's
// failure shows in error alone.
std::vector<PriorImport> PostgresStore::importsOfSize(const QByteArray &station,
                                                      std::uint64_t bytes,
                                                      const QByteArray &definitionHash,
                                                      QString &error)
{
    std::vector<PriorImport> found;
    const QByteArray size = QByteArray::number(static_cast<qulonglong>(bytes));
    // A log read for Corvex's beacons is not read for a satellite's frames, nor the other
    // way round.
    const Result r = definitionHash.isEmpty()
        ? exec("SELECT content_hash, beacons FROM imports WHERE station = $1 "
               "AND bytes = $2::bigint AND content_hash IS NOT NULL AND definition_id IS NULL",
               {{station}, {size}}, PGRES_TUPLES_OK, error, true)
        : exec("SELECT i.content_hash, i.beacons FROM imports i JOIN definitions d "
               "ON d.id = i.definition_id WHERE i.station = $1 AND i.bytes = $2::bigint "
               "AND i.content_hash IS NOT NULL AND d.content_hash = $3",
               {{station}, {size}, {definitionHash}}, PGRES_TUPLES_OK, error, true);
    for (int i = 0; r && i < PQntuples(r.get()); ++i) {
        const auto beacons = int8At(r.get(), i, 1);
        // Rows whose beacon count is NULL or negative are left out. The hash is copied by its
        // length, because the memory PQgetvalue points to goes when the result is freed.
        if (PQftype(r.get(), 0) == PgType::Text && beacons && *beacons >= 0)
            found.push_back({QByteArray(PQgetvalue(r.get(), i, 0), PQgetlength(r.get(), i, 0)),
                             static_cast<std::uint64_t>(*beacons)});
    }
    return found;
}

// Must run inside a transaction, as LOCK TABLE is refused outside one. On success m_importId names
// an existing imports row, and record.id holds the same number.
bool PostgresStore::startImport(ImportRecord &record, QString &error)
{
    // Other writers wait for the tables until this import ends; readers go on. Holding them
    // also means no one else takes frame ids, which the import hands out itself.
    if (!commandWaiting("LOCK TABLE frames, receptions, satellite_frames, satellite_receptions "
                        "IN SHARE ROW EXCLUSIVE MODE",
                        QStringLiteral("waiting for the frames and receptions tables of %1, "
                                       "which another program holds")
                            .arg(m_name),
                        error))
        return false;
    const Result sequence
        = exec("SELECT pg_get_serial_sequence('frames', 'id')", {}, PGRES_TUPLES_OK, error);
    // pg_get_serial_sequence answers NULL when the column owns no sequence. That is a successful
    // query which leaves error untouched, hence the message made here.
    if (!sequence || PQntuples(sequence.get()) != 1 || PQgetisnull(sequence.get(), 0, 0)) {
        if (error.isEmpty())
            error = QStringLiteral("frames.id takes its values from no sequence");
        return false;
    }
    m_frameSequence = PQgetvalue(sequence.get(), 0, 0);
    // A record that already has an id keeps its row if the row is still there. It may be gone,
    // since finishImport deletes the row of an import without new receptions; then a fresh row is
    // inserted below and its id replaces the old one.
    if (record.id) {
        const Result row = exec("SELECT id FROM imports WHERE id = $1::bigint",
                                {{QByteArray::number(static_cast<qlonglong>(*record.id))}},
                                PGRES_TUPLES_OK, error);
        if (!row)
            return false;
        if (PQntuples(row.get()) == 1) {
            m_importId = *record.id;
            return true;
        }
    }
    const QByteArray definition = record.definitionId
        ? QByteArray::number(static_cast<qlonglong>(*record.definitionId))
        : QByteArray();
    // The count of beacons starts at 0 until finishImport writes the real one. A missing
    // definition goes as SQL NULL through the last flag, because an empty text would fail the cast
    // to bigint. The binary result is what int8At needs.
    const Result id = exec("INSERT INTO imports (station, source, imported_at, beacons, "
                           "definition_id) VALUES ($1, $2, $3, 0, $4::bigint) RETURNING id",
                           {{record.station},
                            {record.source},
                            {record.importedAt},
                            {definition, 0, false, !record.definitionId}},
                           PGRES_TUPLES_OK, error, true);
    const auto value = id ? int8At(id.get(), 0, 0) : std::nullopt;
    if (!value) {
        if (error.isEmpty())
            error = QStringLiteral("imports.id is not a bigint");
        return false;
    }
    m_importId = *value;
    record.id = m_importId;
    return true;
}

// Frame by frame: one index look-up each, in one statement.
bool PostgresStore::lookUpEach(const ImportRows &rows, const std::vector<std::size_t> &distinct,
                               std::vector<std::int64_t> &idOf, std::vector<bool> &existed,
                               QString &error)
{
    // The two arrays run in step: element k of each describes the frame at distinct[k], and unnest
    // pairs them again on the server.
    PgBinaryWriter seconds;
    PgBinaryWriter raws;
    seconds.arrayHeader(PgType::Int8, static_cast<std::int32_t>(distinct.size()));
    raws.arrayHeader(PgType::Bytea, static_cast<std::int32_t>(distinct.size()));
    for (const std::size_t i : distinct) {
        seconds.int8(rows.seconds(i));
        const auto raw = rows.raw(i);
        raws.bytes(QByteArrayView(reinterpret_cast<const char *>(raw.data()),
                                  static_cast<qsizetype>(raw.size())));
    }
    // WITH ORDINALITY numbers the pairs from 1, so n = 1 answers for distinct[0], and the answers
    // may come back in any order. The inner SELECT gives NULL for a frame the archive lacks, and
    // LIMIT 1 keeps it to one value where the archive holds the same frame twice.
    const Result known
        = exec("SELECT k.n, (SELECT f.id FROM frames f WHERE f.obc_seconds = k.s AND f.raw = k.raw "
               "LIMIT 1) FROM unnest($1::bigint[], $2::bytea[]) WITH ORDINALITY AS k (s, raw, n)",
               {{seconds.data, PgType::Int8Array, true}, {raws.data, PgType::ByteaArray, true}},
               PGRES_TUPLES_OK, error, true);
    if (!known)
        return false;
    for (int r = 0; r < PQntuples(known.get()); ++r) {
        const auto k = int8At(known.get(), r, 0);
        // The number is used as an index below, so it is checked against 1 to distinct.size()
        // first.
        if (!k || *k < 1 || static_cast<std::size_t>(*k) > distinct.size()) {
            error = QStringLiteral("unexpected answer from the server");
            return false;
        }
        // Not in the archive: existed stays false, and addBatch gives the frame a new id.
        if (PQgetisnull(known.get(), r, 1))
            continue;
        const auto id = int8At(known.get(), r, 1);
        if (!id) {
            error = QStringLiteral("frames.id is not a bigint");
            return false;
        }
        idOf[static_cast<std::size_t>(*k - 1)] = *id;
        existed[static_cast<std::size_t>(*k - 1)] = true;
    }
    return true;
}

// Adds to newFrames and newReceptions rather than setting them, so the totals run on over several
// batches. newFrames grows before the receptions are copied, so after a false return the counts do
// not describe a finished batch.
bool PostgresStore::addBatch(const ImportBatch &batch, const QByteArray &station,
                             const QByteArray &source, std::uint64_t &newFrames,
                             std::uint64_t &newReceptions, QString &error)
{
    const ImportRows rows(batch);
    const std::size_t n = rows.size();
    if (n == 0)
        return true;
    // Each distinct frame of the batch once: the row that stands for it.
    std::unordered_map<FrameTable::RawFrame, std::size_t, FrameKeyHash> firstRow;
    // For each row, the index of its frame in distinct. Rows carrying frames A, B, A give distinct
    // {0, 1} and frameOf {0, 1, 0}: the third row finds A already in the map and takes its index.
    std::vector<std::size_t> frameOf(n);
    std::vector<std::size_t> distinct;
    for (std::size_t i = 0; i < n; ++i) {
        const auto [it, added] = firstRow.emplace(rows.raw(i), distinct.size());
        if (added)
            distinct.push_back(i);
        frameOf[i] = it->second;
    }

    // Which of them the archive holds, and under which id. A log runs roughly in on-board
    // time order, so the archive's frames of the batch's span of time are few and come in
    // one range of the time index; a batch spread over more than that is looked up frame by
    // frame.
    std::vector<std::int64_t> idOf(distinct.size(), 0);
    std::vector<bool> existed(distinct.size(), false);
    // Both bounds start at the opposite extreme, so the first frame sets them. There is at least
    // one, as an empty batch has returned already.
    std::uint32_t earliest = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t latest = 0;
    for (const std::size_t i : distinct) {
        earliest = std::min(earliest, rows.seconds(i));
        latest = std::max(latest, rows.seconds(i));
    }
    // With 100 distinct frames the limit is 1424 rows. An answer that reaches the limit may have
    // been cut off and cannot prove a frame absent, so only a shorter one counts as whole;
    // otherwise lookUpEach asks about each frame.
    const qulonglong most = 4 * distinct.size() + 1024;
    const Result span = exec(
        "SELECT id, obc_seconds, raw FROM frames "
        "WHERE obc_seconds BETWEEN $1::bigint AND $2::bigint LIMIT $3::bigint",
        {{QByteArray::number(earliest)}, {QByteArray::number(latest)}, {QByteArray::number(most)}},
        PGRES_TUPLES_OK, error, true);
    if (!span)
        return false;
    const bool whole = static_cast<qulonglong>(PQntuples(span.get())) < most;
    if (whole) {
        FrameTable::RawFrame raw;
        for (int r = 0; r < PQntuples(span.get()); ++r) {
            const auto id = int8At(span.get(), r, 0);
            if (!id || PQftype(span.get(), 2) != PgType::Bytea) {
                error = QStringLiteral("unexpected answer from the server");
                return false;
            }
            if (PQgetlength(span.get(), r, 2) != static_cast<int>(raw.size()))
                continue; // a damaged row is no frame of this log
            std::memcpy(raw.data(), PQgetvalue(span.get(), r, 2), raw.size());
            // The span also brings frames that are not in this batch; those find no key and are
            // passed over.
            if (const auto it = firstRow.find(raw); it != firstRow.end()) {
                idOf[it->second] = *id;
                existed[it->second] = true;
            }
        }
    } else if (!lookUpEach(rows, distinct, idOf, existed, error)) {
        return false;
    }
    // Must equal the number of ids the copy loop below uses up, because exactly this many are
    // reserved.
    std::size_t missing = 0;
    for (std::size_t d = 0; d < distinct.size(); ++d)
        missing += existed[d] ? 0 : 1;

    // The new frames take ids from the table's own sequence, handed out here, and go in by
    // COPY: no statement per row, no conflicts to throw away.
    if (missing > 0) {
        // nextval takes the first id and setval moves the sequence to the last. If nextval gives
        // 101 and 3 frames are missing, the answer is 103, next starts at 103 - 3 + 1 = 101, and
        // the frames get 101, 102 and 103. These are two steps, so they count on the table locks
        // from startImport to keep other writers away. Sequences do not roll back, so an import
        // given up leaves a gap in the ids.
        const Result reserved
            = exec("SELECT setval($1::regclass, nextval($1::regclass) + $2::bigint - 1)",
                   {{m_frameSequence}, {QByteArray::number(qulonglong(missing))}}, PGRES_TUPLES_OK,
                   error, true);
        const auto lastId = reserved ? int8At(reserved.get(), 0, 0) : std::nullopt;
        if (!lastId) {
            if (error.isEmpty())
                error = QStringLiteral("frames.id takes no bigint values");
            return false;
        }
        std::int64_t next = *lastId - static_cast<std::int64_t>(missing) + 1;
        PgBinaryWriter copy;
        copy.copyHeader();
        // Must match the column list of the COPY below in number, order and type: binary COPY
        // converts nothing.
        constexpr int Columns = 6;
        for (std::size_t d = 0; d < distinct.size(); ++d) {
            if (existed[d])
                continue;
            const std::size_t i = distinct[d];
            // Kept in idOf so that the receptions below can refer to the new frame. The row i is
            // the first in the batch that carried it, and the frame's first_rx_time comes from
            // there.
            idOf[d] = next++;
            const auto raw = rows.raw(i);
            copy.row(Columns);
            copy.int8(idOf[d]);
            copy.bytes(QByteArrayView(reinterpret_cast<const char *>(raw.data()),
                                      static_cast<qsizetype>(raw.size())));
            copy.int8(rows.seconds(i));
            copy.text(rows.obcTime(i));
            copy.text(source);
            if (rows.rxTime(i).isEmpty())
                copy.null();
            else
                copy.text(rows.rxTime(i));
        }
        copy.copyTrailer();
        if (!copyIn("COPY frames (id, raw, obc_seconds, obc_time, first_source, first_rx_time) "
                    "FROM STDIN (FORMAT binary)",
                    copy.data, error))
            return false;
        newFrames += missing;
    }

    // Receptions of frames heard before may be there already: this station's, looked up.
    struct Heard
    {
        std::int64_t frame;
        // Empty where the stored rx_time is NULL, so that a reception without a time compares
        // equal to a row without one.
        QByteArray rxTime;
        // Tells apart receptions of one frame that share the same time text.
        std::int32_t occurrence;
        bool operator==(const Heard &) const = default;
    };
    struct HeardHash
    {
        std::size_t operator()(const Heard &h) const
        {
            return qHash(h.rxTime) ^ std::hash<std::int64_t>()(h.frame * 31 + h.occurrence);
        }
    };
    std::unordered_set<Heard, HeardHash> heard;
    PgBinaryWriter heardFrames;
    // Counted ahead because the array header states the number of elements before the first of
    // them.
    std::int32_t heardCount = 0;
    for (std::size_t d = 0; d < distinct.size(); ++d)
        heardCount += existed[d] ? 1 : 0;
    // Frames added just now are not asked about, as no stored reception can refer to them yet.
    if (heardCount > 0) {
        heardFrames.arrayHeader(PgType::Int8, heardCount);
        for (std::size_t d = 0; d < distinct.size(); ++d)
            if (existed[d])
                heardFrames.int8(idOf[d]);
        // Restricted to this station: the same frame heard by another station is a reception of
        // its own. The occurrence is cast to bigint because int8At accepts no other type.
        const Result stored = exec(
            "SELECT frame_id, coalesce(rx_time, ''), occurrence::bigint FROM receptions "
            "WHERE station = $1 AND frame_id = ANY ($2::bigint[])",
            {{station}, {heardFrames.data, PgType::Int8Array, true}}, PGRES_TUPLES_OK, error, true);
        if (!stored)
            return false;
        for (int r = 0; r < PQntuples(stored.get()); ++r) {
            const auto frame = int8At(stored.get(), r, 0);
            const auto occurrence = int8At(stored.get(), r, 2);
            if (!frame || !occurrence || PQftype(stored.get(), 1) != PgType::Text) {
                error = QStringLiteral("unexpected answer from the server");
                return false;
            }
            heard.insert(
                {*frame,
                 QByteArray(PQgetvalue(stored.get(), r, 1), PQgetlength(stored.get(), r, 1)),
                 static_cast<std::int32_t>(*occurrence)});
        }
    }

    PgBinaryWriter copy;
    copy.copyHeader();
    std::uint64_t added = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t d = frameOf[i];
        const auto occurrence = static_cast<std::int32_t>(rows.occurrence(i));
        // This is what lets a log be imported again, or overlap an earlier one, without storing a
        // reception twice. For a new frame the look-up is skipped and the row always goes in.
        if (existed[d] && heard.contains({idOf[d], rows.rxTime(i), occurrence}))
            continue;
        copy.row(7);
        copy.int8(idOf[d]);
        copy.int8(m_importId);
        copy.int8(static_cast<std::int64_t>(rows.position(i)));
        if (rows.rxTime(i).isEmpty())
            copy.null();
        else
            copy.text(rows.rxTime(i));
        // A time text that yields no moment is still stored as rx_time, with rx_at NULL.
        if (const auto s = rows.rxSeconds(i))
            copy.moment(*s);
        else
            copy.null();
        copy.text(station);
        copy.int4(occurrence);
        ++added;
    }
    copy.copyTrailer();
    // When all of the batch was heard before, the buffer holds just a header and trailer and is
    // not sent.
    if (added > 0
        && !copyIn("COPY receptions (frame_id, import_id, position, rx_time, rx_at, station, "
                   "occurrence) FROM STDIN (FORMAT binary)",
                   copy.data, error))
        return false;
    newReceptions += added;
    return true;
}

// Works on the row named by m_importId, not on record.id. addBatch writes at least one reception
// for each frame it adds, so a batch without new receptions has added no frames either.
bool PostgresStore::finishImport(const ImportRecord &record, QString &error)
{
    const QByteArray id = QByteArray::number(static_cast<qlonglong>(m_importId));
    // An import that added nothing leaves no trace.
    const bool done = record.newReceptions > 0
        ? exec("UPDATE imports SET bytes = $1::bigint, content_hash = $2, beacons = $3::bigint, "
               "new_frames = $4::bigint, new_receptions = $5::bigint, definition_id = "
               "$7::bigint WHERE id = $6::bigint",
               {{record.bytes ? QByteArray::number(qulonglong(*record.bytes)) : QByteArray(), 0,
                 false, !record.bytes},
                {record.contentHash, 0, false, record.contentHash.isEmpty()},
                {QByteArray::number(qulonglong(record.beacons))},
                {QByteArray::number(qulonglong(record.newFrames))},
                {QByteArray::number(qulonglong(record.newReceptions))},
                {id},
                {record.definitionId ? QByteArray::number(qlonglong(*record.definitionId))
                                     : QByteArray(),
                 0, false, !record.definitionId}},
               PGRES_COMMAND_OK, error)
            != nullptr
        : exec("DELETE FROM imports WHERE id = $1::bigint", {{id}}, PGRES_COMMAND_OK, error)
            != nullptr;
    // Delivered at the commit, only if it commits.
    if (!done
        || (record.newReceptions > 0 && !command(QByteArray("NOTIFY ") + ChangeChannel, error))
        || !command("COMMIT", error))
        return false;
    // Cleared only once COMMIT has succeeded. After an earlier failure it stays set, and close()
    // then rolls the transaction back.
    m_inTransaction = false;
    return true;
}
