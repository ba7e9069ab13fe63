/*
 * Opens a SQLite file as an archive, judges whether its schema can be used, starts and aborts
 * import transactions, and streams frames to callers. beginImport switches the file to a
 * write-ahead log, and close() folds that log back in. busy() decides how long a statement waits
 * for a lock; it shares m_lockLimitMs and m_interrupted with beginImport and close(). problem()
 * and wasLocked() read the connection's last error, so they must be called before another SQLite
 * call replaces it.
 */
#include "sqlitestore.h"

#include "archiveschema.h"
#include "importrows.h"
#include "kisslogreader.h"
#include "storedname.h"
#include "systemfile.h"

#include <QSet>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int WalRetryMs = 50;
constexpr int ReadLockWaitMs = 10000;
constexpr int ImportLockWaitMs = 30 * 60 * 1000;
// A wait for a lock is said once it has lasted this long.
constexpr int SayWaitingAfterMs = 1000;

// SQLite copies the text here, so a temporary can be passed, as fillReceptionMoments does with
// isoMoment's result. bindText keeps only the pointer.
void bindTransient(sqlite3_stmt *s, int at, const QByteArray &text)
{
    sqlite3_bind_text(s, at, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

} // namespace

// The view points into SQLite's own memory and ends with the statement's next step, reset or
// finalize, so bytes to be kept must be copied. The pointer is fetched before the length, since
// fetching text may convert the value and change its size.
QByteArrayView SqliteStore::columnBytes(sqlite3_stmt *s, int at)
{
    const void *data = sqlite3_column_type(s, at) == SQLITE_BLOB ? sqlite3_column_blob(s, at)
                                                                 : sqlite3_column_text(s, at);
    return QByteArrayView(static_cast<const char *>(data), sqlite3_column_bytes(s, at));
}

// A null array is stored as NULL, an empty one as an empty string. SQLite gets only the pointer,
// so the text must stay alive and unchanged until the statement has run or the parameter is bound
// again.
void SqliteStore::bindText(sqlite3_stmt *s, int at, const QByteArray &text)
{
    if (text.isNull())
        sqlite3_bind_null(s, at);
    else
        sqlite3_bind_text(s, at, text.constData(), static_cast<int>(text.size()), SQLITE_STATIC);
}

void SqliteStore::Statement::clear()
{
    sqlite3_finalize(s);
    s = nullptr;
}

// Unlike a plain sqlite3_reset, this forgets the bound values too, so a parameter not bound for
// the next row is NULL and not the last row's value.
void SqliteStore::Statement::reset()
{
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
}

// Checks the path before SQLite sees it: a reader needs an existing file, while an import lets
// SQLite create a missing one. The schema is not looked at here; that is left to inspect().
std::unique_ptr<SqliteStore> SqliteStore::open(const QString &file, Access access,
                                               const LockWaits &waits, QString &error)
{
    const QByteArray native = nativePath(file);
    struct stat st = {};
    if (::stat(native.constData(), &st) != 0) {
        // Reading makes nothing: no file, no archive.
        if (access == Access::Read || errno != ENOENT) {
            error = errno == ENOENT ? QStringLiteral("there is no archive %1").arg(file)
                                    : QStringLiteral("%1: %2").arg(file, systemError(errno));
            return nullptr;
        }
    } else if (!S_ISREG(st.st_mode)) {
        // SQLite would wait on a FIFO and write into a device.
        error = QStringLiteral("%1 is not a file an archive can be kept in").arg(file);
        return nullptr;
    }
    std::unique_ptr<SqliteStore> store(new SqliteStore);
    store->m_file = file;
    store->m_import = access == Access::Import;
    const int flags = SQLITE_OPEN_NOMUTEX
        | (access == Access::Read ? SQLITE_OPEN_READONLY
                                  : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (sqlite3_open_v2(native.constData(), &store->m_db, flags, nullptr) != SQLITE_OK) {
        error = QStringLiteral("cannot open the archive %1: %2").arg(file, store->problem());
        return nullptr;
    }
    sqlite3_extended_result_codes(store->m_db, 1);
    // A reader waits a moment for a writer's commit to finish; an import waits for another
    // import however long its log, as for a server, unless told otherwise.
    store->m_lockLimitMs = waits.limitMs > 0 ? waits.limitMs
        : access == Access::Read             ? ReadLockWaitMs
                                             : ImportLockWaitMs;
    store->m_waiting = waits.waiting;
    // The handler gets the bare address of the store, which stays the same when the unique_ptr
    // passes to the caller.
    sqlite3_busy_handler(store->m_db, &SqliteStore::busy, store.get());
    return store;
}

// SQLite calls this when a lock is refused, with the number of earlier calls for the same wait.
// Returning 1 tries again; 0 gives up, and the statement fails as busy. A count of 0 is a new
// wait, so the clock and the message start afresh. The sleep grows from 1 ms at count 0 to 20 ms
// from count 19 on.
int SqliteStore::busy(void *self, int count)
{
    auto *store = static_cast<SqliteStore *>(self);
    if (count == 0) {
        store->m_waitingSince.start();
        store->m_saidWaiting = false;
    }
    if (store->m_interrupted)
        return 0;
    const qint64 waited = store->m_waitingSince.elapsed();
    if (waited >= SayWaitingAfterMs && !std::exchange(store->m_saidWaiting, true)
        && store->m_waiting)
        store->m_waiting(QStringLiteral("%1 is locked by another program or import; waiting "
                                        "up to %2 s")
                             .arg(store->m_file)
                             .arg(store->m_lockLimitMs / 1000));
    if (waited >= store->m_lockLimitMs)
        return 0;
    // Short sleeps at first, as SQLite's own timeout does, so a commit that ends at once
    // costs little; never long, so an interrupt is seen soon.
    ::usleep(static_cast<useconds_t>(std::min(count + 1, 20) * 1000));
    return 1;
}

// The mask leaves the primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, which is
// SQLITE_BUSY.
bool SqliteStore::wasLocked() const
{
    const int code = sqlite3_extended_errcode(m_db) & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// sqlite3_interrupt ends statements that are running, while the flag ends the waits in busy() and
// in beginImport's loop. The flag also makes close() leave the log unfolded. The connection must
// still be open.
void SqliteStore::interrupt()
{
    m_interrupted = true;
    sqlite3_interrupt(m_db);
}

// Rolls back an unfinished import, and after an import makes the archive one file again, waiting
// at most 5 seconds for a lock. It returns false only if that failed for a reason other than a
// lock; a lock leaves a note in m_closeNote instead. A second call does nothing, so the destructor
// can follow an explicit close.
bool SqliteStore::close(QString &error)
{
    if (m_closed)
        return true;
    m_closed = true;
    if (m_inTransaction)
        abortImport();
    m_addFrame.clear();
    m_findFrame.clear();
    m_addReception.clear();
    bool ok = true;
    if (m_import && !m_interrupted) {
        // The write-ahead log is for readers during an import. Back in rollback mode the
        // archive is one file again, which a reader opens read-only without making any.
        // Each step is checked: on a full disk the checkpoint cannot write the file, and
        // the file alone is then not the archive.
        m_lockLimitMs = std::min(m_lockLimitMs, 5000);
        Statement q;
        QString why;
        int busyReaders = 0;
        // The first column is 1 if the checkpoint was held back, so getting a row does not yet
        // mean the log was written out. A failed step leaves why empty, and its message is fetched
        // below.
        if (prepare(q, "PRAGMA wal_checkpoint(TRUNCATE)", why) && sqlite3_step(q.s) == SQLITE_ROW)
            busyReaders = sqlite3_column_int(q.s, 0);
        else if (why.isEmpty())
            why = problem();
        const bool locked = wasLocked() || busyReaders != 0;
        q.clear();
        if (why.isEmpty() && !locked) {
            if (prepare(q, "PRAGMA journal_mode=DELETE", why) && sqlite3_step(q.s) == SQLITE_ROW
                && qstricmp(reinterpret_cast<const char *>(sqlite3_column_text(q.s, 0)), "delete")
                    == 0) {
                q.clear();
            } else if (why.isEmpty()) {
                why = problem();
            }
        }
        q.clear();
        // A checkpoint that was held back has no message, while a statement that failed on a lock
        // has one. Both end in a note, since the log still holds the data. Another failure, such
        // as a full disk, is an error.
        if (locked && why.isEmpty()) {
            m_closeNote = QStringLiteral("%1 keeps its write-ahead log (%1-wal) while another "
                                         "program reads it; the next import makes it one file")
                              .arg(m_file);
        } else if (!why.isEmpty() && wasLocked()) {
            m_closeNote = QStringLiteral("%1 keeps its write-ahead log (%1-wal) while another "
                                         "program uses it (%2); the next import makes it one "
                                         "file")
                              .arg(m_file, why);
        } else if (!why.isEmpty()) {
            error = QStringLiteral("%1 could not be made one file again (%2): what was imported "
                                   "is in %1-wal, which must stay beside it; free some space "
                                   "and import again to finish")
                        .arg(m_file, why);
            ok = false;
        }
    }
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    return ok;
}

// The error is dropped here, so a caller who must know whether the log was folded in calls close()
// itself.
SqliteStore::~SqliteStore()
{
    QString error;
    close(error);
}

QString SqliteStore::problem() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

bool SqliteStore::exec(const char *sql, QString &error)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    error = problem();
    return false;
}

bool SqliteStore::prepare(Statement &statement, const QByteArray &sql, QString &error)
{
    statement.clear();
    if (sqlite3_prepare_v2(m_db, sql.constData(), static_cast<int>(sql.size()), &statement.s,
                           nullptr)
        == SQLITE_OK)
        return true;
    error = problem();
    return false;
}

// A file that cannot be read is told in error, and one that lacks something needed in
// state.problem. The kind is set to Ours at the end, after the tables, the version and the columns
// have been checked.
SchemaState SqliteStore::inspect(QString &error)
{
    SchemaState state;
    Statement q;
    // Only a file SQLite cannot read as a database is not an archive; one that is locked
    // or cannot be read is said as what it is.
    auto failed = [&](const QString &why) {
        const int code = sqlite3_extended_errcode(m_db) & 0xff;
        error = code == SQLITE_NOTADB || code == SQLITE_CORRUPT
            ? QStringLiteral("%1 is not an archive: %2").arg(m_file, why)
            : wasLocked() ? QStringLiteral("%1 is locked by another program (%2)").arg(m_file, why)
                          : QStringLiteral("cannot read %1: %2").arg(m_file, why);
    };
    // SQLite does not read the file when opening it, so one that is no database shows up at this
    // first query.
    if (!prepare(q,
                 "SELECT name FROM sqlite_master WHERE type = 'table' "
                 "AND name NOT LIKE 'sqlite_%' ORDER BY name",
                 error)) {
        failed(error);
        return state;
    }
    QStringList tables;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(q.s)) == SQLITE_ROW)
        tables << QString::fromUtf8(columnBytes(q.s, 0));
    if (step != SQLITE_DONE) {
        failed(problem());
        return state;
    }
    if (const auto judged = ArchiveSchema::judgeByTables(tables))
        return *judged;
    if (!prepare(q, "SELECT value FROM archive_meta WHERE key = 'schema_version'", error))
        return state;
    const QString versionText
        = sqlite3_step(q.s) == SQLITE_ROW ? QString::fromUtf8(columnBytes(q.s, 0)) : QString();
    if (!ArchiveSchema::judgeVersion(state, versionText, m_file, error))
        return state;
    // The columns every version has and this program reads and writes.
    QSet<QString> need {QStringLiteral("id"),           QStringLiteral("raw"),
                        QStringLiteral("obc_seconds"),  QStringLiteral("obc_time"),
                        QStringLiteral("first_source"), QStringLiteral("first_rx_time")};
    if (!prepare(q, "SELECT name, type, pk FROM pragma_table_info('frames')", error))
        return state;
    bool idIsRowid = false;
    while (sqlite3_step(q.s) == SQLITE_ROW) {
        const QString column = QString::fromUtf8(columnBytes(q.s, 0));
        need.remove(column);
        // As an INTEGER primary key, id is the rowid itself, which addBatch relies on when it
        // takes a new frame's id from sqlite3_last_insert_rowid. A type of INT would not do.
        if (column == QLatin1String("id"))
            idIsRowid = sqlite3_column_int(q.s, 2) == 1
                && QString::fromUtf8(columnBytes(q.s, 1))
                        .compare(QLatin1String("INTEGER"), Qt::CaseInsensitive)
                    == 0;
    }
    // What is required grows with the version: 2 needs receptions, 3 also imports, and 4 the
    // definition and satellite tables as well.
    QStringList required {QStringLiteral("receptions")};
    if (state.version >= 3)
        required << QStringLiteral("imports");
    if (state.version >= 4)
        required << QStringLiteral("definitions") << QStringLiteral("definition_fields")
                 << QStringLiteral("satellite_frames") << QStringLiteral("satellite_receptions");
    for (const QString &table : required)
        if (!tables.contains(table))
            need << table + QStringLiteral(" table");
    if (!need.isEmpty() || !idIsRowid) {
        QStringList missing = need.values();
        missing.sort();
        state.problem = !need.isEmpty()
            ? QStringLiteral("its archive lacks %1")
                  .arg(missing.mid(0, 4).join(QStringLiteral(", ")))
            : QStringLiteral("its frames.id is not an INTEGER PRIMARY KEY");
        return state;
    }
    state.kind = SchemaState::Kind::Ours;
    return state;
}

// Prepares the file and takes the write lock; after success, finishImport must commit or
// abortImport roll back. The order matters: the page size cannot change once the file uses a
// write-ahead log, and foreign_keys has no effect inside a transaction. A negative cache size is
// in KiB, so -131072 is 128 MiB.
bool SqliteStore::beginImport(QString &error)
{
    Statement q;
    if (!prepare(q, "PRAGMA journal_mode", error))
        return false;
    const bool wal = sqlite3_step(q.s) == SQLITE_ROW
        && qstricmp(reinterpret_cast<const char *>(sqlite3_column_text(q.s, 0)), "wal") == 0;
    // A query still open would stand in the way of the mode change.
    q.clear();
    if (!wal) {
        // A frame's row is about 500 bytes: big pages hold more of them per write. Only a
        // new file takes it.
        exec("PRAGMA page_size=16384", error);
        // Readers carry on with what was committed while an import writes. The switch
        // needs the file to itself and does not wait as statements do: it is tried until
        // other connections let go, as long as an import would wait for another.
        QElapsedTimer waited;
        waited.start();
        bool saidWaiting = false;
        for (;;) {
            if (!prepare(q, "PRAGMA journal_mode=WAL", error))
                return false;
            const int step = sqlite3_step(q.s);
            if (step == SQLITE_ROW
                && qstricmp(reinterpret_cast<const char *>(sqlite3_column_text(q.s, 0)), "wal")
                    == 0)
                break;
            const int code = sqlite3_extended_errcode(m_db) & 0xff;
            // A row naming another mode means SQLite declined the switch, so waiting would not
            // help. Only a lock is worth another try, while time is left and no interrupt has
            // come.
            if (step == SQLITE_ROW || (code != SQLITE_BUSY && code != SQLITE_LOCKED)
                || waited.elapsed() >= m_lockLimitMs || m_interrupted) {
                error = QStringLiteral("cannot use a write-ahead log for %1: %2")
                            .arg(m_file, problem());
                return false;
            }
            if (waited.elapsed() >= SayWaitingAfterMs && !std::exchange(saidWaiting, true)
                && m_waiting)
                m_waiting(QStringLiteral("%1 is in use by another program; waiting up to %2 s "
                                         "for it to let go")
                              .arg(m_file)
                              .arg(m_lockLimitMs / 1000));
            q.clear();
            ::usleep(WalRetryMs * 1000);
        }
        q.clear();
    }
    // Room for the index pages a large log adds to; only an importer needs it.
    if (!exec("PRAGMA synchronous=NORMAL", error) || !exec("PRAGMA cache_size=-131072", error)
        || !exec("PRAGMA foreign_keys=OFF", error))
        return false;
    // Imports from several processes go one after the other: the writer is taken at the
    // start, so a second import waits there holding nothing.
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    m_inTransaction = true;
    return true;
}

bool SqliteStore::run(const QStringList &statements, QString &error)
{
    for (const QString &sql : statements)
        if (!exec(sql.toUtf8().constData(), error))
            return false;
    return true;
}

// Parses each distinct time text once: a thousand receptions with the same text cost one parse and
// one row in the temporary table, and a single update then gives them all their moment.
bool SqliteStore::fillReceptionMoments(QString &error)
{
    Statement distinct;
    Statement add;
    if (!exec("CREATE TEMPORARY TABLE rx_moments (rx_time TEXT PRIMARY KEY, rx_at TEXT)", error)
        || !prepare(distinct, "SELECT DISTINCT rx_time FROM receptions WHERE rx_time IS NOT NULL",
                    error)
        || !prepare(add, "INSERT INTO rx_moments VALUES (?, ?)", error))
        return false;
    while (sqlite3_step(distinct.s) == SQLITE_ROW) {
        const QByteArray text = columnBytes(distinct.s, 0).toByteArray();
        const auto seconds = receptionSeconds(QString::fromUtf8(text));
        // A text that cannot be parsed gets no row, so the update's subquery finds nothing and
        // sets rx_at to NULL.
        if (!seconds)
            continue;
        bindTransient(add.s, 1, text);
        bindTransient(add.s, 2, isoMoment(*seconds));
        if (sqlite3_step(add.s) != SQLITE_DONE) {
            error = problem();
            return false;
        }
        add.reset();
    }
    return exec("UPDATE receptions SET rx_at = (SELECT m.rx_at FROM rx_moments m "
                "WHERE m.rx_time = receptions.rx_time) WHERE rx_time IS NOT NULL",
                error)
        && exec("DROP TABLE rx_moments", error);
}

// The result of ROLLBACK is ignored, because after some errors, such as a full disk, SQLite may
// have rolled back by itself, and there is then nothing left to undo.
void SqliteStore::abortImport()
{
    m_addFrame.clear();
    m_findFrame.clear();
    m_addReception.clear();
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_inTransaction = false;
}

// Calls row for frames whose time lies in the range, ends included, and whose id is above afterId.
// The query has no ORDER BY, so callers must not count on an order. The views in a row last only
// for that call, and a false from row ends the reading as a success.
bool SqliteStore::readFrames(const TimeRange &range,
                             const std::function<bool(const StoredRow &)> &row, QString &error)
{
    // Reading a whole table through the file's own pages rather than copies of them.
    exec("PRAGMA mmap_size=2147418112", error);
    QByteArray sql = "SELECT id, obc_seconds, raw, first_rx_time, first_source FROM frames";
    if (range.from || range.to)
        sql += " WHERE obc_seconds >= ?1 AND obc_seconds <= ?2";
    if (range.afterId)
        sql += range.from || range.to ? " AND id > ?3" : " WHERE id > ?3";
    Statement q;
    if (!prepare(q, sql, error))
        return false;
    if (range.from || range.to) {
        // An open end becomes the smallest or largest 64-bit value, so a range from 100 with no
        // end reads from 100 up to the maximum.
        sqlite3_bind_int64(q.s, 1, range.from.value_or(std::numeric_limits<std::int64_t>::min()));
        sqlite3_bind_int64(q.s, 2, range.to.value_or(std::numeric_limits<std::int64_t>::max()));
    }
    if (range.afterId)
        sqlite3_bind_int64(q.s, 3, *range.afterId);
    int step = SQLITE_ROW;
    StoredRow r;
    while ((step = sqlite3_step(q.s)) == SQLITE_ROW) {
        const int rxType = sqlite3_column_type(q.s, 3);
        r.damaged = sqlite3_column_type(q.s, 0) != SQLITE_INTEGER
            || sqlite3_column_type(q.s, 1) != SQLITE_INTEGER
            || sqlite3_column_type(q.s, 2) != SQLITE_BLOB
            || (rxType != SQLITE_TEXT && rxType != SQLITE_NULL)
            || sqlite3_column_type(q.s, 4) != SQLITE_TEXT;
        r.id = sqlite3_column_int64(q.s, 0);
        r.seconds = sqlite3_column_int64(q.s, 1);
        r.raw = r.damaged ? QByteArrayView() : columnBytes(q.s, 2);
        r.rxTime = rxType == SQLITE_TEXT ? columnBytes(q.s, 3) : QByteArrayView();
        r.source = r.damaged ? QByteArrayView() : columnBytes(q.s, 4);
        if (!row(r))
            return true;
    }
    if (step != SQLITE_DONE) {
        error = problem();
        return false;
    }
    return true;
}

// The largest id returned can serve as the next afterReception: after 10, a station with
// receptions 11 and 14 gives 14. Times are compared as text, and a station with no time gives an
// empty string.
std::vector<StationHeard> SqliteStore::stationsHeard(std::int64_t afterReception, QString &error)
{
    std::vector<StationHeard> heard;
    Statement q;
    if (!prepare(q,
                 "SELECT station, max(coalesce(rx_time, '')), max(id) FROM receptions "
                 "WHERE id > ? GROUP BY station",
                 error))
        return heard;
    sqlite3_bind_int64(q.s, 1, afterReception);
    while (sqlite3_step(q.s) == SQLITE_ROW)
        heard.push_back({QString::fromUtf8(columnBytes(q.s, 0).toByteArray()),
                         QString::fromUtf8(columnBytes(q.s, 1).toByteArray()),
                         sqlite3_column_int64(q.s, 2)});
    return heard;
}

// Blocks for the whole timeout and returns true whether or not anything changed, so the caller
// must look for itself.
bool SqliteStore::waitForChange(int timeoutMs)
{
    // A file tells no one it changed: it is looked at again after a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return true;
}

// The highest id stands in for a count, which would have to go through the table: ids 1, 2 and 5
// give 5 for three frames. An empty table has no maximum and gives nullopt.
std::optional<std::uint64_t> SqliteStore::estimatedFrames()
{
    Statement q;
    QString error;
    if (!prepare(q, "SELECT max(id) FROM frames", error) || sqlite3_step(q.s) != SQLITE_ROW
        || sqlite3_column_type(q.s, 0) != SQLITE_INTEGER)
        return std::nullopt;
    return static_cast<std::uint64_t>(sqlite3_column_int64(q.s, 0));
}

std::optional<std::uint64_t> SqliteStore::count(const char *table)
{
    Statement q;
    QString error;
    if (!prepare(q, QByteArray("SELECT count(*) FROM ") + table, error)
        || sqlite3_step(q.s) != SQLITE_ROW)
        return std::nullopt;
    return static_cast<std::uint64_t>(sqlite3_column_int64(q.s, 0));
}

// An empty table gives 0, which as afterId lets readFrames return frames from id 1 on; nullopt
// means the id could not be read.
std::optional<std::int64_t> SqliteStore::newestFrameId()
{
    Statement q;
    QString error;
    if (!prepare(q, "SELECT coalesce(max(id), 0) FROM frames", error)
        || sqlite3_step(q.s) != SQLITE_ROW || sqlite3_column_type(q.s, 0) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_column_int64(q.s, 0);
}
