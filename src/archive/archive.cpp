/*
 * Moves frames between beacon logs, tables in memory and a database behind an ArchiveStore, which
 * is either SQLite or PostgreSQL. A store is accepted only after its schema has been inspected,
 * and the schema is made or brought up to date later, inside the transaction of an import. Log and
 * table imports go through a local Import object that rolls back unless it is finished, while live
 * batches use the same store calls directly and carry their record from one call to the next.
 * Loading runs the other way: rows arrive in batches and are built into a frame table. Without an
 * open store, the operations return an error or an empty answer.
 */
#include "archive.h"

#include "archiveschema.h"
#include "importrows.h"
#include "logbatches.h"
#include "postgresstore.h"
#include "receivedframes.h"
#include "rowbatches.h"
#include "sqlitestore.h"
#include "storedframes.h"
#include "storedname.h"
#include "systemfile.h"

#include <QDateTime>

#include <sys/stat.h>

namespace {

// Frames handed to the database at a time: large enough that a round trip to a server costs
// nothing beside them, small enough that a log of any length streams through.
constexpr std::size_t BatchFrames = 16384;

// Both callers return this before running a schema statement, which is what makes "left as it is"
// true. The two-argument arg() fills both places in one pass, so a name containing "%2" is not
// itself expanded.
QString foreignText(const ArchiveStore &store, const SchemaState &state)
{
    return QStringLiteral("%1 is not an archive of this program (%2); it was left as it is")
        .arg(store.name(), state.problem);
}

QByteArray nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
}

} // namespace

// One import: its transaction, the places and occurrences of the log's blocks so far, and
// what it added.
class Archive::Import
{
public:
    // Touches no database yet. The station goes through storedName here just as in importLog's
    // search for earlier imports; if the two differed, that search would miss them.
    Import(Archive &archive, const QString &station, const QString &source)
        : m_archive(archive), m_store(*archive.m_store)
    {
        m_record.station = storedName(station).toUtf8();
        m_record.source = storedName(source).toUtf8();
        m_record.importedAt = nowText();
    }
    // Covers each early return of the import functions, including a begin() that failed at the
    // schema and a finish() that failed to commit.
    ~Import()
    {
        if (m_begun && !m_finished)
            m_store.abortImport();
    }

    bool begin(QString &error)
    {
        // Kept apart from the steps after it: once the transaction is open, a failing schema or
        // record must still be rolled back, whereas a failed beginImport leaves nothing to undo.
        // The schema comes before startImport, which needs its tables.
        m_begun = m_store.beginImport(error);
        return m_begun && m_archive.prepareSchema(error) && m_store.startImport(m_record, error);
    }

    bool add(const FrameTable &frames, std::size_t first, std::size_t last, QString &error)
    {
        // Frames are numbered from 1, so an empty table arrives as first 1, last 0 and counts as
        // success.
        if (last < first || last == 0)
            return true;
        // Indexed from the start of the batch: for frames 16385 to 20000 there are 3616 entries,
        // and frame 16385 has entry 0.
        m_occurrences.resize(last - first + 1);
        // The counter lives as long as the import, so identical blocks in different batches still
        // get different occurrences. Frames must therefore be added in log order.
        for (std::size_t n = first; n <= last; ++n)
            m_occurrences[n - first] = m_counter.next(frames.frame(n), frames.rxTime(n));
        return add(frames, first, last, m_occurrences, error);
    }

    // Frames whose occurrences were counted as the log was read.
    bool add(const FrameTable &frames, std::size_t first, std::size_t last,
             const std::vector<std::uint32_t> &occurrences, QString &error)
    {
        if (last < first || last == 0)
            return true;
        // Positions run through the whole log, not the batch: after a first batch of 16384 frames
        // the next one starts at 16385. The batch only points at the frames and occurrences, so
        // both must outlive the addBatch call.
        ImportBatch batch {&frames, first, last, m_position + 1, occurrences.data()};
        m_position += batch.size();
        return m_store.addBatch(batch, m_record.station, m_record.source, m_record.newFrames,
                                m_record.newReceptions, error);
    }

    bool finish(std::optional<std::uint64_t> bytes, const QByteArray &hash, QString &error)
    {
        m_record.bytes = bytes;
        m_record.contentHash = hash;
        m_record.beacons = m_position;
        // Set only by a successful commit; otherwise the destructor still rolls back.
        m_finished = m_store.finishImport(m_record, error);
        return m_finished;
    }

    const ImportRecord &record() const { return m_record; }

private:
    Archive &m_archive;
    ArchiveStore &m_store;
    ImportRecord m_record;
    OccurrenceCounter m_counter;
    std::vector<std::uint32_t> m_occurrences;
    // Frames handed over so far, which is also the position of the last one and, at the end, the
    // record's beacon count.
    std::uint64_t m_position = 0;
    bool m_begun = false;
    bool m_finished = false;
};

Archive::Archive() = default;
Archive::~Archive() = default;

// Does nothing when no store is open. The pointer is read without a lock, so open and close must
// not run at the same time.
void Archive::interrupt()
{
    if (m_store)
        m_store->interrupt();
}

// With no store open this succeeds and leaves note untouched.
bool Archive::close(QString &error, QString *note)
{
    if (!m_store)
        return true;
    const bool ok = m_store->close(error);
    if (note)
        *note = m_store->closeNote();
    // The store is dropped even when closing failed, so the archive counts as closed either way.
    // Its note has to be fetched before this.
    m_store.reset();
    return ok;
}

// Falls back to the location last given to open, so messages can still name an archive that failed
// to open or has been closed.
QString Archive::name() const
{
    return m_store ? m_store->name() : m_location.text();
}

bool Archive::open(const ArchiveLocation &location, Access access, QString &error)
{
    // The previous store is let go first, and the new one is kept in a local until it passes the
    // checks. A failed open thus leaves the archive closed, never on the old database.
    m_location = location;
    m_store.reset();
    std::unique_ptr<ArchiveStore> store;
    if (location.kind == ArchiveLocation::Kind::Sqlite)
        store = SqliteStore::open(location.file,
                                  access == Access::Read ? SqliteStore::Access::Read
                                                         : SqliteStore::Access::Import,
                                  m_lockWaits, error);
    else
        store = PostgresStore::open(location,
                                    access == Access::Read ? PostgresStore::Access::Read
                                                           : PostgresStore::Access::Import,
                                    m_lockWaits, error);
    if (!store)
        return false;
    // Looked at before anything is written: a database of another program stays as it is.
    error.clear();
    // inspect reports failure only through the error text, so text left from earlier would be
    // mistaken for one; hence the clear before it.
    const SchemaState state = store->inspect(error);
    if (!error.isEmpty())
        return false;
    switch (state.kind) {
    case SchemaState::Kind::Foreign:
        error = foreignText(*store, state);
        return false;
    // An empty database is fine for an import, as prepareSchema fills it within the transaction. A
    // reader has nothing to read and may not create anything.
    case SchemaState::Kind::Empty:
        if (access == Access::Read) {
            error = QStringLiteral("%1 holds no archive yet: import logs into it first")
                        .arg(store->name());
            return false;
        }
        break;
    case SchemaState::Kind::Ours:
        break;
    }
    m_version = state.version;
    m_empty = state.kind == SchemaState::Kind::Empty;
    m_store = std::move(store);
    return true;
}

// Inside an import's transaction: another import may have made or moved the schema since
// the archive was opened, so it is looked at again.
bool Archive::prepareSchema(QString &error)
{
    error.clear();
    const SchemaState state = m_store->inspect(error);
    if (!error.isEmpty())
        return false;
    using ArchiveSchema::Dialect;
    const Dialect dialect
        = m_location.kind == ArchiveLocation::Kind::Sqlite ? Dialect::Sqlite : Dialect::Postgres;
    bool ok = true;
    switch (state.kind) {
    case SchemaState::Kind::Foreign:
        error = foreignText(*m_store, state);
        return false;
    case SchemaState::Kind::Empty:
        // Runs in the import's transaction, so a failed import takes the new tables away again.
        ok = m_store->run(ArchiveSchema::createStatements(dialect), error);
        break;
    case SchemaState::Kind::Ours:
        // Versions below 3 need a second step after the statements: version 2 is migrated and then
        // has its reception moments filled in, while version 3 is only migrated.
        if (state.version < ArchiveSchema::Version)
            ok = m_store->run(ArchiveSchema::migrationStatements(dialect, state.version), error)
                && (state.version >= 3 || m_store->fillReceptionMoments(error));
        break;
    }
    if (!ok)
        error = QStringLiteral("cannot set up the archive %1: %2").arg(m_store->name(), error);
    else
        m_version = ArchiveSchema::Version;
    return ok;
}

ImportResult Archive::importLog(const QString &path, const QString &station,
                                const KissLogReader::KeepReading &keepReading)
{
    ImportResult r;
    if (!m_store) {
        r.error = QStringLiteral("the archive is not open");
        return r;
    }
    // The same bytes imported by this station before are not read again: only a log of the
    // same size can be, and only then is this one hashed.
    struct stat st = {};
    // The short cut needs a file whose size can be asked and whose bytes can be read twice, which
    // rules out standard input and pipes. An archive with an older schema skips it too, because it
    // is migrated only once the import begins.
    if (m_version >= ArchiveSchema::Version && path != QLatin1String(StandardInputName)
        && ::stat(nativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A failed lookup is not reported: it only loses the short cut, and the full import below
        // goes ahead.
        QString ignored;
        const auto earlier = m_store->importsOfSize(
            storedName(station).toUtf8(), static_cast<std::uint64_t>(st.st_size), {}, ignored);
        const QByteArray hash = earlier.empty() ? QByteArray() : contentHashOf(path);
        for (const PriorImport &p : earlier) {
            // An empty hash means the log could not be hashed and must match nothing, as a record
            // can have an empty hash too: importFrames stores none.
            if (!hash.isEmpty() && p.contentHash == hash) {
                r.ok = r.alreadyImported = true;
                r.beacons = p.beacons;
                return r;
            }
        }
    }

    // Declared before the log reader, so on any return the reader is destroyed first and the
    // rollback follows.
    Import import(*this, station, path);
    if (!import.begin(r.error))
        return r;
    // The log is read on the other core while batches go into the database here.
    LogBatches log(path, BatchFrames);
    bool failed = false;
    // Stopping does not leave the loop: batches already read are taken until none remain, and only
    // then is the log's result looked at.
    while (auto batch = log.next()) {
        if (!failed && keepReading && !keepReading())
            log.stop();
        else if (!failed
                 && !import.add(batch->frames, 1, batch->frames.count(), batch->occurrences,
                                r.error)) {
            // Keeps later batches out of the broken transaction and preserves the error addBatch
            // gave.
            failed = true;
            log.stop();
        }
    }
    if (failed)
        return r;
    const FileReadResult &read = log.result();
    r.beacons = read.beacons;
    if (!read.opened)
        r.error = QStringLiteral("cannot open: ") + read.errorText;
    else if (read.readFailed)
        r.error = QStringLiteral("read error: ") + read.errorText;
    else if (read.cancelled)
        r.error = QStringLiteral("stopped");
    // Any error text returns before finish, so even a log read almost to its end adds nothing. The
    // size and hash stored here are what a later importLog of the same bytes looks for.
    if (!r.error.isEmpty() || !import.finish(read.bytesRead, log.contentHash(), r.error))
        return r;
    r.ok = true;
    r.newFrames = import.record().newFrames;
    r.newReceptions = import.record().newReceptions;
    return r;
}

ImportResult Archive::importFrames(const FrameTable &frames, std::size_t first, std::size_t last,
                                   const QString &source, const QString &station)
{
    ImportResult r;
    if (!m_store) {
        r.error = QStringLiteral("the archive is not open");
        return r;
    }
    Import import(*this, station, source);
    if (!import.begin(r.error))
        return r;
    // Frames 1 to 40000 go in as 1–16384, 16385–32768 and 32769–40000, the last cut short by min.
    // A first of 0 adds nothing.
    for (std::size_t n = first; n <= last && n > 0; n += BatchFrames)
        if (!import.add(frames, n, std::min(last, n + BatchFrames - 1), r.error))
            return r;
    // A table has no file size or hash to record, so importLog's short cut cannot recognise these
    // frames; a later import of their log is read in full.
    if (!import.finish(std::nullopt, {}, r.error))
        return r;
    r.ok = true;
    // The test guards unsigned arithmetic: first 5 and last 3 would otherwise wrap to a huge
    // count.
    r.beacons = last >= first ? last - first + 1 : 0;
    r.newFrames = import.record().newFrames;
    r.newReceptions = import.record().newReceptions;
    return r;
}

bool Archive::storeReceived(ReceivedImport &import, std::span<const ReceivedBatch> batches,
                            QString &error)
{
    if (!m_store) {
        error = QStringLiteral("the archive is not open");
        return false;
    }
    // A copy: the import takes it over only once the transaction is committed.
    ImportRecord record = import.record;
    bool ok = m_store->beginImport(error) && prepareSchema(error)
        && m_store->startImport(record, error);
    // After a failure the remaining batches are passed over, and endReceived rolls back those
    // already added.
    for (const ReceivedBatch &b : batches) {
        if (!ok || b.frames.isEmpty())
            continue;
        const ImportBatch batch {&b.frames, 1, b.frames.count(), b.firstPosition,
                                 b.occurrences.data()};
        ok = m_store->addBatch(batch, record.station, record.source, record.newFrames,
                               record.newReceptions, error);
        // Beacons is the highest position reached: 20 frames from position 101 make it 120, and a
        // batch with lower positions does not reduce it.
        record.beacons
            = std::max<std::uint64_t>(record.beacons, b.firstPosition + batch.size() - 1);
    }
    return endReceived(ok, import, record, error);
}

bool Archive::endReceived(bool ok, ReceivedImport &import, ImportRecord record, QString &error)
{
    // The caller's import changes only after the commit. Clearing the id makes the next store
    // begin a new row instead of continuing one that was not kept.
    if (ok && m_store->finishImport(record, error)) {
        // An import that added nothing has no row to go on in.
        if (record.newReceptions == 0)
            record.id.reset();
        import.record = record;
        return true;
    }
    m_store->abortImport();
    return false;
}

ArchiveLoad Archive::load(FrameTable &into, const std::optional<QDateTime> &from,
                          const std::optional<QDateTime> &to, const KeepLoading &keepLoading)
{
    TimeRange range;
    if (from)
        range.from = secondsSince2000(*from);
    if (to)
        range.to = secondsSince2000(*to);
    return read(into, range, keepLoading);
}

ArchiveLoad Archive::loadNewer(FrameTable &into, std::int64_t afterId,
                               const std::optional<QDateTime> &from,
                               const std::optional<QDateTime> &to)
{
    TimeRange range;
    range.afterId = afterId;
    if (from)
        range.from = secondsSince2000(*from);
    if (to)
        range.to = secondsSince2000(*to);
    ArchiveLoad result = read(into, range, {});
    // With nothing new, read reports 0; keeping afterId stops the next call from starting over at
    // the first frame.
    result.lastFrameId = std::max(result.lastFrameId, afterId);
    return result;
}

ArchiveLoad Archive::read(FrameTable &into, const TimeRange &range, const KeepLoading &keepLoading)
{
    ArchiveLoad result;
    result.name = name();
    if (!m_store) {
        result.error = QStringLiteral("the archive is not open");
        return result;
    }
    StoredFrames stored(into);
    {
        // The database is read on the other core while the table is built here.
        RowBatches rows(*m_store, range);
        // After a stop the loop still runs until the reader has no more batches, but their rows
        // are ignored.
        while (auto batch = rows.next()) {
            if (result.stopped)
                continue; // what the reader had ready when it was stopped
            for (const StoredRow &row : batch->rows) {
                // Rows come in on-board time order, so the newest id can be anywhere among them.
                // Damaged rows count as well, or loadNewer would fetch them again each time.
                result.lastFrameId = std::max(result.lastFrameId, row.id);
                if (!stored.add(row))
                    ++result.damaged;
            }
            if (keepLoading && !keepLoading(into.count())) {
                result.stopped = true;
                rows.stop();
            }
        }
        // A failure after the caller's stop is disregarded and the frames so far are kept. Any
        // other failure empties the table, so a partial load is not taken for a whole one.
        if (rows.failed() && !result.stopped) {
            into.clear();
            result.error
                = QStringLiteral("cannot read the archive %1: %2").arg(name(), rows.error());
            return result;
        }
    }
    stored.finish();
    result.ok = true;
    result.frames = into.count();
    return result;
}

// An empty list can also mean that no station was heard, so the error text is what tells a failure
// apart.
std::vector<StationHeard> Archive::stationsHeard(std::int64_t afterReception, QString &error)
{
    if (!m_store) {
        error = QStringLiteral("the archive is not open");
        return {};
    }
    return m_store->stationsHeard(afterReception, error);
}

// Returns false at once when closed, without waiting out the timeout, so a loop around it needs
// its own check.
bool Archive::waitForChange(int timeoutMs)
{
    return m_store && m_store->waitForChange(timeoutMs);
}

std::optional<std::size_t> Archive::estimatedFrames()
{
    return m_store ? m_store->estimatedFrames() : std::nullopt;
}

std::optional<std::int64_t> Archive::newestFrameId()
{
    return m_store ? m_store->newestFrameId() : std::nullopt;
}

// A count that cannot be read also comes back as 0, so 0 does not prove the archive empty.
std::size_t Archive::frameCount()
{
    return m_store ? m_store->count("frames").value_or(0) : 0;
}

std::size_t Archive::receptionCount()
{
    return m_store ? m_store->count("receptions").value_or(0) : 0;
}

// The archive lives only for this call. Until it opens, the result carries the text as given for
// its name; after that, load supplies the store's own.
ArchiveLoad loadArchive(const QString &text, const std::optional<QDateTime> &from,
                        const std::optional<QDateTime> &to, FrameTable &into,
                        const Archive::KeepLoading &keepLoading)
{
    ArchiveLoad result;
    result.name = text;
    const auto location = parseArchiveLocation(text, result.error);
    Archive archive;
    if (!location || !archive.open(*location, Archive::Access::Read, result.error))
        return result;
    return archive.load(into, from, to, keepLoading);
}

QString damagedRowsText(std::size_t damaged)
{
    // Only exactly 1 is singular: "1 damaged row", but "0 damaged rows" and "3 damaged rows".
    return QStringLiteral("%1 damaged row%2 passed by (not a 132-byte beacon)")
        .arg(damaged)
        .arg(damaged == 1 ? QString() : QStringLiteral("s"));
}
