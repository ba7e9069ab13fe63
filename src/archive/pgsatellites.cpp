/*
 * Stores satellite definitions with a view for each new one, adds batches of frames and receptions
 * under a definition's id, and reads both definitions and frames back. A definition is known by
 * its content hash and has to be stored first, since its id goes into the frames, the field rows
 * and the view. Frames are told apart by digest within a definition, so reading a satellite that
 * has several definitions must merge their copies. Failures come back through error, and no
 * statement here opens a transaction: one that covers several calls is the caller's.
 */
#include "postgresstore.h"

#include "archiveschema.h"
#include "importrows.h"
#include "pgbinary.h"

#include <QDateTime>

#include <libpq-fe.h>

// Other satellites' frames on the server: their definitions, frames and receptions. A batch
// goes in as arrays, two statements for all of its frames and receptions.

namespace {

QByteArray numberText(std::int64_t n)
{
    return QByteArray::number(static_cast<qlonglong>(n));
}

// Texts that may be missing, as one array parameter.
void textArray(PgBinaryWriter &w, const std::vector<SatelliteRow> &rows,
               QByteArray SatelliteRow::*text)
{
    w.arrayHeader(PgType::Text, static_cast<std::int32_t>(rows.size()), true);
    for (const SatelliteRow &r : rows) {
        // A null array becomes NULL, while an empty one that is not null stays an empty text.
        // Either way the row keeps its place, which the unnest over several arrays relies on.
        if ((r.*text).isNull())
            w.null();
        else
            w.text(r.*text);
    }
}

void momentArray(PgBinaryWriter &w, const std::vector<SatelliteRow> &rows)
{
    w.arrayHeader(PgType::Timestamptz, static_cast<std::int32_t>(rows.size()), true);
    for (const SatelliteRow &r : rows) {
        // A row without a time still writes an element, or the count in the header would be wrong
        // and later times would move to other rows.
        if (r.rxSeconds)
            w.moment(*r.rxSeconds);
        else
            w.null();
    }
}

void bytesArray(PgBinaryWriter &w, const std::vector<SatelliteRow> &rows,
                QByteArray SatelliteRow::*bytes)
{
    // No NULLs are announced here: an array without bytes goes as a bytea of length 0.
    w.arrayHeader(PgType::Bytea, static_cast<std::int32_t>(rows.size()));
    for (const SatelliteRow &r : rows)
        w.bytes(r.*bytes);
}

} // namespace

// Looks the content hash up first: a known definition only has its stored id and view name copied
// into record. A new one gets a free view name, its own row, a row per field and last its view.
bool PostgresStore::storeDefinition(DefinitionRecord &record, QString &error)
{
    const Result known = exec("SELECT id, view_name FROM definitions WHERE content_hash = $1",
                              {{record.contentHash}}, PGRES_TUPLES_OK, error, true);
    if (!known)
        return false;
    if (PQntuples(known.get()) == 1) {
        const auto id = int8At(known.get(), 0, 0);
        if (!id) {
            error = QStringLiteral("definitions.id is not a bigint");
            return false;
        }
        record.id = *id;
        record.viewName = QByteArray(PQgetvalue(known.get(), 0, 1), PQgetlength(known.get(), 0, 1));
        return true;
    }
    // The view is named after the satellite; another definition of it gets the next number.
    const QByteArray base = "telemetry_" + sqlName(QString::fromUtf8(record.satellite), 40);
    record.viewName = base;
    // With telemetry_x taken, the next tries are telemetry_x_2 and telemetry_x_3, until a name
    // gives no row. pg_class lists indexes and sequences as well, which share their names with
    // tables and views in a schema.
    for (int n = 2;; ++n) {
        // Not another definition's, nor a table or view someone made in the database.
        const Result taken
            = exec("SELECT 1 FROM definitions WHERE view_name = $1 UNION ALL SELECT 1 FROM "
                   "pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                   "WHERE n.nspname = current_schema() AND c.relname = $1",
                   {{record.viewName}}, PGRES_TUPLES_OK, error);
        if (!taken)
            return false;
        if (PQntuples(taken.get()) == 0)
            break;
        record.viewName = base + '_' + QByteArray::number(n);
    }
    const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
    const Result added = exec(
        "INSERT INTO definitions (satellite, title, norad_id, content_hash, source, view_name, "
        "added_at) VALUES ($1, $2, $3::integer, $4, $5, $6, $7) RETURNING id",
        {{record.satellite},
         {record.title},
         {record.noradId ? QByteArray::number(*record.noradId) : QByteArray(), 0, false,
          !record.noradId},
         {record.contentHash},
         {record.source, PgType::Bytea, true},
         {record.viewName},
         {now}},
        PGRES_TUPLES_OK, error, true);
    // A missing norad_id was sent as NULL, because an empty text cannot be cast to integer. The id
    // is read only if the insert succeeded; otherwise the message it left in error is kept.
    const auto id = added ? int8At(added.get(), 0, 0) : std::nullopt;
    if (!id) {
        if (error.isEmpty())
            error = QStringLiteral("definitions.id is not a bigint");
        return false;
    }
    // Set before the view is made: definitionView() writes this id into the view's WHERE clause,
    // and would write 0 without it.
    record.id = *id;
    for (std::size_t i = 0; i < record.columns.size(); ++i) {
        // Positions start at 0. All columns are recorded here, also those past the number a view
        // can hold.
        const SatelliteColumn &c = record.columns[i];
        if (!exec("INSERT INTO definition_fields (definition_id, position, name, column_name, "
                  "caption, unit, field_group, value_type) VALUES ($1::bigint, $2::integer, $3, "
                  "$4, $5, $6, $7, $8)",
                  {{numberText(*id)},
                   {QByteArray::number(static_cast<qulonglong>(i))},
                   {c.name.toUtf8()},
                   {c.column},
                   {c.caption.toUtf8()},
                   {c.unit ? c.unit->toUtf8() : QByteArray(), 0, false, !c.unit},
                   {c.group.toUtf8()},
                   {QByteArray(kindName(c.kind))}},
                  PGRES_COMMAND_OK, error))
            return false;
    }
    // A failure here fails the whole call, though record.id is already set by then.
    return command(ArchiveSchema::definitionView(ArchiveSchema::Dialect::Postgres, record).toUtf8(),
                   error);
}

// Sends the rows as parallel arrays, element i of each belonging to rows[i]. Frames go in before
// receptions, because a reception finds its frame's id by joining on the digest. The two counters
// are added to, not set, so they can run on over many batches.
bool PostgresStore::addSatelliteBatch(const SatelliteBatch &batch, std::int64_t definitionId,
                                      const QByteArray &station, const QByteArray &source,
                                      std::uint64_t &newFrames, std::uint64_t &newReceptions,
                                      QString &error)
{
    const std::vector<SatelliteRow> &rows = batch.rows;
    if (rows.empty())
        return true;
    PgBinaryWriter raws;
    PgBinaryWriter digests;
    PgBinaryWriter values;
    PgBinaryWriter rxTimes;
    PgBinaryWriter rxMoments;
    bytesArray(raws, rows, &SatelliteRow::raw);
    bytesArray(digests, rows, &SatelliteRow::digest);
    // Sent as text and cast to jsonb by the insert, so a malformed JSON text in a row to be
    // inserted fails the statement.
    textArray(values, rows, &SatelliteRow::values);
    textArray(rxTimes, rows, &SatelliteRow::rxTime);
    momentArray(rxMoments, rows);
    const QByteArray definition = numberText(definitionId);
    // A frame twice in the batch goes in once, as its first reception gave it, and the new
    // frames take their ids in the log's order.
    const Result frames = exec(
        "INSERT INTO satellite_frames (definition_id, raw, digest, field_values, first_source, "
        "first_rx_time, first_rx_at) SELECT $1::bigint, raw, digest, field_values::jsonb, $2, "
        "rx_time, rx_at FROM (SELECT DISTINCT ON (k.digest) k.* FROM unnest($3::bytea[], "
        "$4::bytea[], $5::text[], $6::text[], $7::timestamptz[]) WITH ORDINALITY AS k (raw, "
        "digest, field_values, rx_time, rx_at, n) ORDER BY k.digest, k.n) first ORDER BY n "
        "ON CONFLICT DO NOTHING",
        {{definition},
         {source},
         {raws.data, PgType::ByteaArray, true},
         {digests.data, PgType::ByteaArray, true},
         {values.data, PgType::TextArray, true},
         {rxTimes.data, PgType::TextArray, true},
         {rxMoments.data, PgType::TimestamptzArray, true}},
        PGRES_COMMAND_OK, error);
    if (!frames)
        return false;
    // Counts the rows really inserted. For digests A, B, A with B already stored under this
    // definition, one frame is new, yet all three rows go on to the receptions.
    newFrames += QByteArray(PQcmdTuples(frames.get())).toULongLong();

    PgBinaryWriter positions;
    PgBinaryWriter occurrences;
    positions.arrayHeader(PgType::Int8, static_cast<std::int32_t>(rows.size()));
    occurrences.arrayHeader(PgType::Int8, static_cast<std::int32_t>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // With firstPosition 1000 the third row is at 1002. Repeats of a frame keep positions of
        // their own, although they share its id.
        positions.int8(static_cast<std::int64_t>(batch.firstPosition + i));
        occurrences.int8(rows[i].occurrence);
    }
    // The join finds frames stored by earlier batches as well as those just added. The definition
    // is part of it, since the same digest may also stand under another definition. The arrays of
    // digests and times are the ones the first statement used.
    const Result receptions
        = exec("INSERT INTO satellite_receptions (frame_id, import_id, position, rx_time, rx_at, "
               "station, occurrence) SELECT f.id, $1::bigint, k.position, k.rx_time, k.rx_at, $2, "
               "k.occurrence::integer FROM unnest($3::bytea[], $4::text[], $5::timestamptz[], "
               "$6::bigint[], $7::bigint[]) AS k (digest, rx_time, rx_at, position, occurrence) "
               "JOIN satellite_frames f ON f.definition_id = $8::bigint AND f.digest = k.digest "
               "ON CONFLICT DO NOTHING",
               {{numberText(m_importId)},
                {station},
                {digests.data, PgType::ByteaArray, true},
                {rxTimes.data, PgType::TextArray, true},
                {rxMoments.data, PgType::TimestamptzArray, true},
                {positions.data, PgType::Int8Array, true},
                {occurrences.data, PgType::Int8Array, true},
                {definition}},
               PGRES_COMMAND_OK, error);
    if (!receptions)
        return false;
    // Receptions that met a conflict are not counted, so this may grow by less than rows.size().
    newReceptions += QByteArray(PQcmdTuples(receptions.get())).toULongLong();
    return true;
}

// Picks a query by the number of the satellite's definitions, then hands its rows to the callback
// while they arrive. A callback that returns false ends the reading early, which still counts as
// success; false is returned only when a query fails.
bool PostgresStore::readSatelliteFrames(const QByteArray &satellite, const ReceptionRange &range,
                                        const std::function<bool(const StoredSatelliteRow &)> &row,
                                        QString &error)
{
    const Result ids = exec("SELECT id::bigint FROM definitions WHERE satellite = $1",
                            {{satellite}}, PGRES_TUPLES_OK, error, true);
    if (!ids)
        return false;
    // A satellite without definitions has no frames, which is no error.
    if (PQntuples(ids.get()) == 0)
        return true;
    // One definition's frames are each one frame, in the order of their index; a frame
    // stored under two definitions of the satellite is one frame. Frames without a reception
    // time come first, as SQLite sorts them. The rows come one at a time, so an archive of
    // any size reads in little memory.
    const char *within = " AND ($2::bigint IS NULL OR f.first_rx_at >= to_timestamp($2::bigint "
                         "+ 946684800)) AND ($3::bigint IS NULL OR f.first_rx_at <= "
                         "to_timestamp($3::bigint + 946684800))";
    // The first form takes the id from a scalar subquery, which would fail on two definitions. The
    // second numbers the copies of a digest: stored as frames 10 and 25, it is given once, as 10.
    // The time range is applied before the numbering, so if only 25 lies within it, 25 is given.
    const QByteArray sql = PQntuples(ids.get()) == 1
        ? QByteArray("SELECT f.id::bigint, f.raw::bytea, f.first_rx_time::text, "
                     "f.first_source::text FROM satellite_frames f WHERE f.definition_id = "
                     "(SELECT id FROM definitions WHERE satellite = $1)")
            + within + " ORDER BY f.first_rx_at NULLS FIRST, f.id"
        : QByteArray("SELECT id::bigint, raw::bytea, first_rx_time::text, first_source::text "
                     "FROM (SELECT f.id, f.raw, f.first_rx_time, f.first_source, "
                     "f.first_rx_at, row_number() OVER (PARTITION BY f.digest ORDER BY f.id) "
                     "AS copy FROM satellite_frames f JOIN definitions d ON d.id = "
                     "f.definition_id WHERE d.satellite = $1")
            + within + ") s WHERE copy = 1 ORDER BY first_rx_at NULLS FIRST, id";
    // Both bounds are inclusive and count from 2000-01-01 UTC; the SQL adds 946684800 to reach the
    // Unix seconds to_timestamp() takes. Once either is set, frames without a reception time drop
    // out, as a comparison with NULL is not true.
    const QByteArray from = range.from ? numberText(*range.from) : QByteArray();
    const QByteArray to = range.to ? numberText(*range.to) : QByteArray();
    // A null pointer is an SQL NULL and leaves that side open. The others point into satellite,
    // from and to, which must live until the query is sent.
    const char *values[] = {satellite.constData(), range.from ? from.constData() : nullptr,
                            range.to ? to.constData() : nullptr};
    // The final 1 asks for binary results, which the reading below depends on. Single-row mode has
    // to be chosen after sending and before the first PQgetResult(), or libpq collects the whole
    // result in memory.
    if (PQsendQueryParams(m_pg, sql.constData(), 3, nullptr, values, nullptr, nullptr, 1) != 1
        || PQsetSingleRowMode(m_pg) != 1) {
        error = problem();
        return false;
    }
    bool taking = true;
    bool ok = true;
    StoredSatelliteRow r;
    // Runs until PQgetResult() gives null, even after a stop or an error: until then the
    // connection is busy and takes no other command.
    while (PGresult *res = PQgetResult(m_pg)) {
        const Result result(res);
        const ExecStatusType status = PQresultStatus(res);
        if (status == PGRES_SINGLE_TUPLE && taking) {
            // Binary values are only bytes, so the column types are checked before they are
            // believed. A missing raw or source also marks the row as damaged, a missing reception
            // time does not; a damaged row is still handed on.
            r.damaged = PQftype(res, 1) != PgType::Bytea || PQftype(res, 2) != PgType::Text
                || PQftype(res, 3) != PgType::Text || PQgetisnull(res, 0, 1)
                || PQgetisnull(res, 0, 3);
            r.id = int8At(res, 0, 0).value_or(0);
            // The views point into res, so the callback must copy what it wants to keep after it
            // returns.
            r.raw = QByteArrayView(PQgetvalue(res, 0, 1), PQgetlength(res, 0, 1));
            r.rxTime = PQgetisnull(res, 0, 2)
                ? QByteArrayView()
                : QByteArrayView(PQgetvalue(res, 0, 2), PQgetlength(res, 0, 2));
            r.source = QByteArrayView(PQgetvalue(res, 0, 3), PQgetlength(res, 0, 3));
            if (!row(r)) {
                // The rest is not wanted: the server stops sending.
                taking = false;
                // Cancelling is only a request: rows already on their way still arrive, and the
                // loop drops them because taking is false. The error that a cancelled query ends
                // with is passed over for the same reason.
                if (PGcancel *cancel = PQgetCancel(m_pg)) {
                    char why[256];
                    PQcancel(cancel, why, sizeof why);
                    PQfreeCancel(cancel);
                }
            }
        } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && taking && ok) {
            // Reached once at most, so the first message is the one kept. The empty
            // PGRES_TUPLES_OK that closes a single-row result does not come here.
            ok = false;
            error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
        }
    }
    return ok;
}

// Lists the definitions by id, with their frame counts. A failed query gives an empty list just as
// an archive without definitions does, so the caller has to look at error to tell them apart.
std::vector<StoredDefinition> PostgresStore::definitions(QString &error)
{
    std::vector<StoredDefinition> found;
    const Result r = exec("SELECT d.id::bigint::text, d.satellite, d.title, d.view_name, "
                          "d.content_hash, (SELECT count(*) FROM satellite_frames f "
                          "WHERE f.definition_id = d.id)::text FROM definitions d ORDER BY d.id",
                          {}, PGRES_TUPLES_OK, error);
    // The query casts ids and counts to text, which is why they are parsed here as decimal digits.
    // The count comes from a subquery, so a definition without frames is listed with 0. A failed
    // query leaves r empty, and the loop does not start.
    for (int i = 0; r && i < PQntuples(r.get()); ++i)
        found.push_back({QByteArray(PQgetvalue(r.get(), i, 0)).toLongLong(),
                         QString::fromUtf8(PQgetvalue(r.get(), i, 1)),
                         QString::fromUtf8(PQgetvalue(r.get(), i, 2)),
                         QString::fromUtf8(PQgetvalue(r.get(), i, 3)),
                         QByteArray(PQgetvalue(r.get(), i, 4)),
                         QByteArray(PQgetvalue(r.get(), i, 5)).toULongLong()});
    return found;
}
