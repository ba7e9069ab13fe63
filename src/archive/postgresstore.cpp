/*
 * Holds one libpq connection to the archive and carries its statements. open() connects and
 * prepares the session, inspect() judges whether the tables are ones this program can use, and the
 * remaining methods read, copy in or wait for changes. Statements go through exec, which checks
 * the status and reports errors, except the lock requests that commandWaiting sends itself so it
 * can say that it is waiting. beginImport sets m_inTransaction, and as long as it is set, close()
 * rolls back before it disconnects. interrupt() is meant for another thread and uses the cancel
 * handle made in open().
 */
#include "postgresstore.h"

#include "archiveschema.h"
#include "copyrows.h"
#include "importrows.h"
#include "kisslogreader.h"
#include "pgbinary.h"

#include <QElapsedTimer>
#include <QSet>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <libpq-fe.h>
#include <poll.h>

namespace {

// Every import takes this lock first, so two stations' imports, or two that both find an
// empty database, go one after the other; readers never take it.
constexpr const char *ImportLock = "SELECT pg_advisory_xact_lock(7101979021301)";

// libpq ends its messages with a line break, which would spoil the sentences they are put into.
QString trimmed(const char *message)
{
    return QString::fromUtf8(message).trimmed();
}

} // namespace

// Frees the result whenever a Result goes out of scope, on early returns too. Pointers from
// PQgetvalue end with it, so values have to be copied out before.
void PostgresStore::FreeResult::operator()(pg_result *r) const
{
    PQclear(r);
}

// Returns null with error set if any step fails. The half-made store then goes out of scope, and
// its destructor closes whatever connection was made.
std::unique_ptr<PostgresStore> PostgresStore::open(const ArchiveLocation &location, Access access,
                                                   const LockWaits &waits, QString &error)
{
    std::unique_ptr<PostgresStore> store(new PostgresStore);
    store->m_name = location.text();
    // The location as psql would take it; our defaults first, so that its own settings win.
    std::vector<const char *> keys {"fallback_application_name"};
    std::vector<const char *> values {"corvex-decoder"};
    // A server that does not answer should not hold the window: unless the user chose a
    // timeout, ten seconds.
    if (qEnvironmentVariableIsEmpty("PGCONNECT_TIMEOUT")) {
        keys.push_back("connect_timeout");
        values.push_back("10");
    }
    keys.push_back("dbname");
    values.push_back(location.connection.constData());
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The 1 lets dbname hold a whole connection string or URI. libpq takes the last value given
    // for a keyword, which is why dbname comes after the defaults. The two lists run in step, and
    // a null keyword ends them.
    store->m_pg = PQconnectdbParams(keys.data(), values.data(), 1);
    // A failed connection still gives an object that holds the message; a null pointer means that
    // there was no memory for one.
    if (!store->m_pg || PQstatus(store->m_pg) != CONNECTION_OK) {
        error = QStringLiteral("cannot open the archive %1: %2")
                    .arg(store->m_name,
                         store->m_pg ? store->problem() : QStringLiteral("out of memory"));
        return nullptr;
    }
    // Notices ("table does not exist, skipping") are the server talking to itself.
    PQsetNoticeProcessor(
        store->m_pg, [](void *, const char *) {}, nullptr);
    // Texts from the server are decoded as UTF-8 throughout, so the session must send them that
    // way whatever the database's own encoding. For reading, the server itself is told to refuse
    // writes.
    if (PQsetClientEncoding(store->m_pg, "UTF8") != 0
        || (access == Access::Read
            && !store->command("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY", error))) {
        error
            = QStringLiteral("cannot open the archive %1: %2").arg(store->m_name, store->problem());
        return nullptr;
    }
    // Made now, so that interrupt() need not touch the connection while another thread is using
    // it.
    store->m_cancel = PQgetCancel(store->m_pg);
    store->m_waiting = waits.waiting;
    // A limit of 0 or less leaves the server's own lock_timeout in force. With a limit, a
    // statement that waits longer for a lock fails with an error.
    if (waits.limitMs > 0
        && !store->command("SET lock_timeout = " + QByteArray::number(waits.limitMs), error)) {
        error = QStringLiteral("cannot open the archive %1: %2").arg(store->m_name, error);
        return nullptr;
    }
    // The server's own address and database, now that they are known.
    store->m_name
        = QStringLiteral("postgresql://%1@%2:%3/%4")
              .arg(QString::fromUtf8(PQuser(store->m_pg)), QString::fromUtf8(PQhost(store->m_pg)),
                   QString::fromUtf8(PQport(store->m_pg)), QString::fromUtf8(PQdb(store->m_pg)));
    return store;
}

PostgresStore::~PostgresStore()
{
    QString error;
    close(error);
}

void PostgresStore::interrupt()
{
    // The server ends the statement; libpq makes this call safe from another thread.
    char why[256];
    // This just asks. The cancelled statement fails in the thread that runs it, and the error
    // comes back there.
    if (m_cancel)
        PQcancel(m_cancel, why, sizeof why);
}

// The order matters: the rollback needs the live connection, so PQfinish comes last. A second call
// finds m_pg null and does nothing, which lets the destructor follow an explicit close.
bool PostgresStore::close(QString &)
{
    if (!m_pg)
        return true;
    if (m_inTransaction)
        abortImport();
    PQfreeCancel(m_cancel);
    m_cancel = nullptr;
    PQfinish(m_pg);
    m_pg = nullptr;
    return true;
}

// False during a transaction or a running copy too, even when the connection itself is good.
bool PostgresStore::isUsable() const
{
    return m_pg && PQstatus(m_pg) == CONNECTION_OK && PQtransactionStatus(m_pg) == PQTRANS_IDLE;
}

// Sends the statement without blocking on the answer, so that a long wait for a lock can be
// announced through m_waiting. It still returns only when the statement has ended or the
// connection has failed.
bool PostgresStore::commandWaiting(const QByteArray &sql, const QString &what, QString &error)
{
    if (!PQsendQuery(m_pg, sql.constData())) {
        error = problem();
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    bool said = false;
    while (PQisBusy(m_pg)) {
        pollfd fd {PQsocket(m_pg), POLLIN, 0};
        // The limit of 250 ms wakes the loop even when the server is silent, as it is while a lock
        // is held elsewhere. Without it the check for one second below would not run until the
        // wait was over. A signal that breaks off the poll is no failure.
        if (::poll(&fd, 1, 250) < 0 && errno != EINTR)
            break;
        if (!PQconsumeInput(m_pg))
            break;
        if (!said && waited.elapsed() >= 1000 && m_waiting) {
            said = true;
            m_waiting(what);
        }
    }
    bool ok = true;
    // Results must be read until null, or the connection accepts no further command. A result with
    // rows is also fine, because the advisory lock is taken by a SELECT. The first error is the
    // one kept.
    while (PGresult *r = PQgetResult(m_pg)) {
        const auto status = PQresultStatus(r);
        if (ok && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            ok = false;
            error = trimmed(PQresultErrorMessage(r));
        }
        PQclear(r);
    }
    if (ok && PQstatus(m_pg) != CONNECTION_OK) {
        ok = false;
        error = problem();
    }
    return ok;
}

QString PostgresStore::problem() const
{
    return trimmed(PQerrorMessage(m_pg));
}

// Returns a result only if its status is exactly wantStatus; otherwise null, with error never
// empty. On success error is left as it was, so callers that test it must start with it empty.
// binaryResult applies to all columns of the answer.
PostgresStore::Result PostgresStore::exec(const QByteArray &sql,
                                          const std::vector<Parameter> &parameters, int wantStatus,
                                          QString &error, bool binaryResult)
{
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<unsigned int> types;
    for (const Parameter &p : parameters) {
        // A null pointer is how libpq is told of SQL NULL. The pointers borrow from parameters,
        // which outlive the call. Lengths count for binary values only; text values end at the
        // zero byte that QByteArray keeps after its data.
        values.push_back(p.null ? nullptr : p.value.constData());
        lengths.push_back(static_cast<int>(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
        types.push_back(p.type);
    }
    Result r(PQexecParams(m_pg, sql.constData(), static_cast<int>(parameters.size()), types.data(),
                          values.data(), lengths.data(), formats.data(), binaryResult ? 1 : 0));
    if (!r || PQresultStatus(r.get()) != wantStatus) {
        error = r ? trimmed(PQresultErrorMessage(r.get())) : problem();
        // A status that is no error but not the wanted one carries no message, so one is supplied.
        if (error.isEmpty())
            error = QStringLiteral("unexpected answer from the server");
        return nullptr;
    }
    return r;
}

bool PostgresStore::command(const QByteArray &sql, QString &error)
{
    return exec(sql, {}, PGRES_COMMAND_OK, error) != nullptr;
}

// Gives nothing unless the field is a non-null bigint in binary form. Queries read through it
// therefore need binaryResult set and, where the type could differ, a cast to bigint.
std::optional<std::int64_t> PostgresStore::int8At(const pg_result *r, int row, int column)
{
    if (PQftype(r, column) != PgType::Int8 || PQfformat(r, column) != 1
        || PQgetisnull(r, row, column) || PQgetlength(r, row, column) != 8)
        return std::nullopt;
    return PgBinaryReader::int8At(QByteArrayView(PQgetvalue(r, row, column), 8));
}

// The kind becomes Ours on the last step only, after tables, version and columns have all passed.
// Each earlier return leaves it as SchemaState or ArchiveSchema set it, with the reason in
// state.problem when columns are at fault.
SchemaState PostgresStore::inspect(QString &error)
{
    SchemaState state;
    const Result tables
        = exec("SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
               "ON n.oid = c.relnamespace WHERE n.nspname = current_schema() "
               "AND c.relkind IN ('r', 'p', 'v', 'm', 'f') ORDER BY 1",
               {}, PGRES_TUPLES_OK, error);
    if (!tables)
        return state;
    QStringList names;
    for (int i = 0; i < PQntuples(tables.get()); ++i)
        names << QString::fromUtf8(PQgetvalue(tables.get(), i, 0));
    if (const auto judged = ArchiveSchema::judgeByTables(names))
        return *judged;
    const Result version = exec("SELECT value FROM archive_meta WHERE key = 'schema_version'", {},
                                PGRES_TUPLES_OK, error);
    // A failed query or a missing row gives an empty text, and judgeVersion decides what that
    // means.
    const QString versionText = version && PQntuples(version.get()) == 1
        ? QString::fromUtf8(PQgetvalue(version.get(), 0, 0))
        : QString();
    if (!ArchiveSchema::judgeVersion(state, versionText, m_name, error))
        return state;
    // Each column this program reads or writes, with the type it reads or writes it as.
    QHash<QString, QString> need {{QStringLiteral("frames.id"), QStringLiteral("bigint")},
                                  {QStringLiteral("frames.raw"), QStringLiteral("bytea")},
                                  {QStringLiteral("frames.obc_seconds"), QStringLiteral("bigint")},
                                  {QStringLiteral("frames.obc_time"), QStringLiteral("text")},
                                  {QStringLiteral("frames.first_source"), QStringLiteral("text")},
                                  {QStringLiteral("frames.first_rx_time"), QStringLiteral("text")},
                                  {QStringLiteral("receptions.frame_id"), QStringLiteral("bigint")},
                                  {QStringLiteral("receptions.station"), QStringLiteral("text")},
                                  {QStringLiteral("receptions.rx_time"), QStringLiteral("text")}};
    // Columns are asked for according to the version found: an archive of version 3 needs the nine
    // above and these four, and one of version 4 needs five more.
    if (state.version >= 3) {
        need.insert(QStringLiteral("receptions.occurrence"), QStringLiteral("integer"));
        need.insert(QStringLiteral("imports.id"), QStringLiteral("bigint"));
        need.insert(QStringLiteral("imports.beacons"), QStringLiteral("bigint"));
        need.insert(QStringLiteral("imports.content_hash"), QStringLiteral("text"));
    }
    if (state.version >= 4) {
        need.insert(QStringLiteral("imports.definition_id"), QStringLiteral("bigint"));
        need.insert(QStringLiteral("definitions.content_hash"), QStringLiteral("text"));
        need.insert(QStringLiteral("satellite_frames.raw"), QStringLiteral("bytea"));
        need.insert(QStringLiteral("satellite_frames.digest"), QStringLiteral("bytea"));
        need.insert(QStringLiteral("satellite_receptions.station"), QStringLiteral("text"));
    }
    const Result columns
        = exec("SELECT table_name || '.' || column_name, data_type FROM information_schema.columns "
               "WHERE table_schema = current_schema() "
               "AND table_name IN ('frames', 'receptions', 'imports', 'definitions', "
               "'satellite_frames', 'satellite_receptions')",
               {}, PGRES_TUPLES_OK, error);
    if (!columns)
        return state;
    QStringList wrong;
    for (int i = 0; i < PQntuples(columns.get()); ++i) {
        const QString column = QString::fromUtf8(PQgetvalue(columns.get(), i, 0));
        const QString type = QString::fromUtf8(PQgetvalue(columns.get(), i, 1));
        const auto it = need.find(column);
        // Columns this program does not use may be there and are ignored. Those it finds are
        // struck from need, so what is left after the loop is missing.
        if (it == need.end())
            continue;
        if (*it != type)
            wrong << QStringLiteral("%1 is %2, not %3").arg(column, type, *it);
        need.erase(it);
    }
    QStringList missing = need.keys();
    // A QHash has no fixed order, so the names are sorted to keep the message the same from run to
    // run. It names four at most.
    missing.sort();
    if (!missing.isEmpty())
        wrong << QStringLiteral("it lacks %1").arg(missing.mid(0, 4).join(QStringLiteral(", ")));
    if (!wrong.isEmpty()) {
        state.problem = wrong.join(QStringLiteral("; "));
        return state;
    }
    state.kind = SchemaState::Kind::Ours;
    return state;
}

// The lock has to come after BEGIN: it belongs to the transaction, and outside one it would be
// released when its statement ended. If the wait fails, the transaction is still open and
// m_inTransaction stays set, so abortImport or close() must end it.
bool PostgresStore::beginImport(QString &error)
{
    if (!command("BEGIN", error))
        return false;
    m_inTransaction = true;
    return commandWaiting(
        ImportLock, QStringLiteral("waiting for another import into %1 to end").arg(m_name), error);
}

// Stops at the first failure; undoing earlier statements is left to the caller's transaction. The
// expected status hangs on the first letters, so a query that returns rows has to begin with
// SELECT in capitals, with no space before it.
bool PostgresStore::run(const QStringList &statements, QString &error)
{
    for (const QString &sql : statements)
        if (!exec(sql.toUtf8(), {},
                  sql.startsWith(QLatin1String("SELECT")) ? PGRES_TUPLES_OK : PGRES_COMMAND_OK,
                  error))
            return false;
    return true;
}

// The data must be a complete binary copy, with header and trailer, in the columns that the
// statement names.
bool PostgresStore::copyIn(const QByteArray &sql, const QByteArray &data, QString &error)
{
    if (!exec(sql, {}, PGRES_COPY_IN, error))
        return false;
    // In pieces the connection takes without holding all of it twice.
    constexpr qsizetype Piece = 1 << 20;
    bool sent = true;
    // Data of 2.5 MiB goes in three pieces of 1, 1 and 0.5 MiB. The pieces need not end where a
    // row ends.
    for (qsizetype at = 0; at < data.size() && sent; at += Piece)
        sent = PQputCopyData(m_pg, data.constData() + at,
                             static_cast<int>(std::min(Piece, data.size() - at)))
            == 1;
    // A message in place of null makes the server fail the COPY, so a part that was sent is not
    // kept as if it were the whole.
    if (PQputCopyEnd(m_pg, sent ? nullptr : "import stopped") != 1) {
        error = problem();
        return false;
    }
    // The server reports bad rows or broken constraints only after the end of the data, so success
    // is decided here and not by the sending.
    bool copied = true;
    while (PGresult *res = PQgetResult(m_pg)) {
        if (PQresultStatus(res) != PGRES_COMMAND_OK && copied) {
            copied = false;
            error = trimmed(PQresultErrorMessage(res));
        }
        PQclear(res);
    }
    if (!sent && copied)
        error = problem();
    return sent && copied;
}

// A failed ROLLBACK is ignored: if the connection is lost, the server drops the transaction by
// itself. The flag is cleared in either case, so close() does not try again.
void PostgresStore::abortImport()
{
    QString ignored;
    command("ROLLBACK", ignored);
    m_inTransaction = false;
}

// Streams the frames to row without holding them all. A callback that stops early is no failure:
// the result is still true.
bool PostgresStore::readFrames(const TimeRange &range,
                               const std::function<bool(const StoredRow &)> &row, QString &error)
{
    // The bounds are numbers made here, so they can stand in the statement: COPY takes no
    // parameters. The casts fix each column's binary form whatever the table says.
    QByteArray sql = "COPY (SELECT id::bigint, obc_seconds::bigint, raw::bytea, "
                     "first_rx_time::text, first_source::text FROM frames";
    // A missing bound is replaced by the limit of the type: from = 100 alone becomes >= 100 AND <=
    // 9223372036854775807. With neither bound there is no condition at all, so frames whose
    // obc_seconds is NULL come too.
    if (range.from || range.to) {
        sql += " WHERE obc_seconds >= "
            + QByteArray::number(static_cast<qlonglong>(
                range.from.value_or(std::numeric_limits<std::int64_t>::min())))
            + " AND obc_seconds <= "
            + QByteArray::number(static_cast<qlonglong>(
                range.to.value_or(std::numeric_limits<std::int64_t>::max())));
    }
    // The keyword depends on whether the times wrote a WHERE: afterId = 50 alone gives WHERE id >
    // 50, and after a time range AND id > 50. The frame with that id itself is not sent.
    if (range.afterId)
        sql += QByteArray(range.from || range.to ? " AND" : " WHERE") + " id > "
            + QByteArray::number(static_cast<qlonglong>(*range.afterId));
    sql += ") TO STDOUT (FORMAT binary)";
    if (!exec(sql, {}, PGRES_COPY_OUT, error))
        return false;
    CopyRows rows;
    for (;;) {
        char *buffer = nullptr;
        // Waits for the next piece. A negative length means the end or an error, and the results
        // read after the loop tell which. The buffer belongs to libpq and is freed on each round.
        const int length = PQgetCopyData(m_pg, &buffer, 0);
        if (length < 0)
            break;
        // The loop goes on after the cancel, because the connection takes no new command until the
        // copy has been read to its end.
        if (rows.taking() && !rows.feed(QByteArrayView(buffer, length), row)) {
            // The rest is not wanted: the server stops sending, and what is on its way is
            // passed by.
            if (PGcancel *cancel = PQgetCancel(m_pg)) {
                char why[256];
                PQcancel(cancel, why, sizeof why);
                PQfreeCancel(cancel);
            }
        }
        PQfreemem(buffer);
    }
    bool finished = true;
    while (PGresult *res = PQgetResult(m_pg)) {
        // Once rows has stopped taking data, an error here is the expected answer to the cancel
        // and is not reported.
        if (PQresultStatus(res) != PGRES_COMMAND_OK && finished && rows.taking()) {
            finished = false;
            error = trimmed(PQresultErrorMessage(res));
        }
        PQclear(res);
    }
    if (rows.broken())
        error = QStringLiteral("the server sent frames this program cannot read");
    return finished && !rows.broken();
}

// Sums up the receptions after the given id, by station: the greatest time as text, empty if none
// has one, and the highest id. The largest id returned can serve as the next afterReception. A
// failure gives an empty list, with the reason in error.
std::vector<StationHeard> PostgresStore::stationsHeard(std::int64_t afterReception, QString &error)
{
    std::vector<StationHeard> heard;
    const Result r = exec("SELECT station, max(coalesce(rx_time, '')), max(id)::bigint::text "
                          "FROM receptions WHERE id > $1::bigint GROUP BY station",
                          {{QByteArray::number(static_cast<qlonglong>(afterReception))}},
                          PGRES_TUPLES_OK, error);
    for (int i = 0; r && i < PQntuples(r.get()); ++i)
        heard.push_back({QString::fromUtf8(PQgetvalue(r.get(), i, 0)),
                         QString::fromUtf8(PQgetvalue(r.get(), i, 1)),
                         QByteArray(PQgetvalue(r.get(), i, 2)).toLongLong()});
    return heard;
}

// True means that it is worth looking again, not that something has certainly changed. False means
// the time passed without a notification.
bool PostgresStore::waitForChange(int timeoutMs)
{
    // Importers notify the channel as they commit; between notifications this waits on the
    // connection's socket, not in a loop of queries.
    if (!m_listening) {
        // Needed once per connection; if it fails, the next call tries again. Until it works, the
        // method sleeps for the whole timeout and returns true, so the caller falls back to
        // looking at intervals.
        QString error;
        m_listening = command(QByteArray("LISTEN ") + ChangeChannel, error);
    }
    pollfd p {PQsocket(m_pg), POLLIN, 0};
    if (!m_listening || p.fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return true;
    }
    bool notified = false;
    const auto consume = [&] {
        // PQnotifies hands out only what has been read from the socket, so the input is taken in
        // first. All waiting notifications are used up together, and several commits count as one
        // change.
        PQconsumeInput(m_pg);
        while (PGnotify *n = PQnotifies(m_pg)) {
            notified = true;
            PQfreemem(n);
        }
    };
    // A notification may have come in along with the answer to an earlier query. The socket would
    // then stay quiet, and poll would wait the full timeout for news already here.
    consume();
    if (!notified && ::poll(&p, 1, timeoutMs) > 0)
        consume();
    // A lost connection counts as a change, so that the caller goes on to use it and meets the
    // error instead of waiting forever.
    return notified || PQstatus(m_pg) != CONNECTION_OK;
}

// Takes the highest id in place of counting. Gaps make it too high: if the ids reach 10 and three
// frames are gone, it still says 10. An empty table has no maximum and gives no value.
std::optional<std::uint64_t> PostgresStore::estimatedFrames()
{
    QString error;
    const Result r = exec("SELECT max(id)::bigint FROM frames", {}, PGRES_TUPLES_OK, error, true);
    const auto v = r ? int8At(r.get(), 0, 0) : std::nullopt;
    return v && *v >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*v))
                        : std::nullopt;
}

// Counts the rows exactly. The table name becomes part of the statement, as a name cannot be a
// parameter, so it must be a fixed name from the program. A failure gives no value, and its
// message is dropped.
std::optional<std::uint64_t> PostgresStore::count(const char *table)
{
    QString error;
    const Result r = exec(QByteArray("SELECT count(*)::bigint FROM ") + table, {}, PGRES_TUPLES_OK,
                          error, true);
    const auto v = r ? int8At(r.get(), 0, 0) : std::nullopt;
    return v && *v >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*v))
                        : std::nullopt;
}

// Unlike estimatedFrames, gives 0 for an empty archive, so that no value means failure alone. The
// id suits readFrames as afterId, and 0 then asks for all frames with positive ids.
std::optional<std::int64_t> PostgresStore::newestFrameId()
{
    QString error;
    const Result r
        = exec("SELECT coalesce(max(id), 0)::bigint FROM frames", {}, PGRES_TUPLES_OK, error, true);
    return r && PQntuples(r.get()) == 1 ? int8At(r.get(), 0, 0) : std::nullopt;
}
