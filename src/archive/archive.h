#pragma once

#include "archivelocation.h"
#include "archivestore.h"
#include "frametable.h"
#include "kisslogreader.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>

class Satellite;
struct ReceivedBatch;
struct ReceivedImport;

// What importing one log did.
struct ImportResult
{
    bool ok = false;
    QString error;
    std::size_t beacons = 0; // beacon blocks read from the log
    std::size_t newFrames = 0; // frames the archive did not hold yet
    std::size_t newReceptions = 0;
    // The station had imported these very bytes before: nothing was read or written.
    bool alreadyImported = false;
};

// What loading frames from the archive did.
struct ArchiveLoad
{
    bool ok = false;
    QString error;
    QString name; // the archive, for messages and as the load's file
    std::size_t frames = 0;
    // Rows whose bytes are not a 132-byte beacon (or whose columns are not what they must
    // be): passed by, the rest loaded.
    std::size_t damaged = 0;
    bool stopped = false; // the caller stopped it; the frames read so far are kept
    std::int64_t lastFrameId = 0; // the newest frame read (frames.id), for what follows it
};

// What reading a satellite's frames from the archive did.
struct SatelliteArchiveRead
{
    bool ok = false;
    QString error;
    QString name; // the archive
    std::size_t frames = 0; // rows handed on
    std::size_t damaged = 0; // rows whose columns are not what they must be: passed by
    std::size_t definitions = 0; // of the satellite, that the frames were stored with
};

// A mission's frames in a database (see ArchiveSchema for the tables). Opened to read, it
// never writes and refuses a database that is empty or not an archive of this program;
// opened to import, it makes the schema in a new or empty database, brings an older one up
// to date, and refuses one of another program, leaving it as it is.
class Archive
{
public:
    enum class Access { Read, Import };

    Archive();
    ~Archive();
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    // How long the next open's store waits for others' locks, and whom it tells.
    void setLockWaits(const LockWaits &waits) { m_lockWaits = waits; }
    bool open(const ArchiveLocation &location, Access access, QString &error);
    bool isOpen() const { return m_store != nullptr; }
    // Open, and fit to go on after a failure (see ArchiveStore::isUsable).
    bool isUsable() const { return m_store && m_store->isUsable(); }
    QString name() const;
    // From any thread while open (see ArchiveStore::interrupt).
    void interrupt();
    // Ends the archive's use of the database, each step checked (see ArchiveStore::close);
    // note says what is worth saying that is no error.
    bool close(QString &error, QString *note = nullptr);

    // Imports a log as received by station, reading it a block of frames at a time. All of
    // the log or nothing: a failure, a stop or a kill mid-way leaves the archive as it was.
    // A reception is known by what was received (station, frame, reception time and its
    // place among identical blocks), so the same log again under any name adds nothing, and
    // a log that grew adds what it gained.
    ImportResult importLog(const QString &path, const QString &station,
                           const KissLogReader::KeepReading &keepReading = {});
    // The same for frames first..last of a table, read from a log named source.
    ImportResult importFrames(const FrameTable &frames, std::size_t first, std::size_t last,
                              const QString &source, const QString &station);

    // Imports a log of a satellite's frames, each read with its definition, as importLog
    // imports Corvex's beacons: all or nothing, each reception once. The definition is kept
    // beside its frames (once per distinct file) with a view of them by field.
    ImportResult importSatelliteLog(const Satellite &satellite, const QString &path,
                                    const QString &station,
                                    const KissLogReader::KeepReading &keepReading = {});
    // The satellite's frames (those of every definition with its meta/id, each distinct
    // frame once) in order of first reception, those of a range of it when given; row
    // returns false to stop.
    SatelliteArchiveRead readSatellite(const QByteArray &satellite, const ReceptionRange &range,
                                       const std::function<bool(const StoredSatelliteRow &)> &row);
    // Stores a batch of a satellite's frames received live as one more part of import, as
    // storeReceived stores Corvex's: all of them or, on a failure, none.
    bool storeReceivedSatellite(ReceivedImport &import, const DefinitionRecord &definition,
                                const SatelliteBatch &batch, QString &error);
    // The definitions the archive holds (none before it kept any).
    std::vector<StoredDefinition> definitions(QString &error);

    // Stores batches of frames received live as one more part of import: all of them or,
    // on a failure, none, with the import as it was. Batches go in the order given.
    bool storeReceived(ReceivedImport &import, std::span<const ReceivedBatch> batches,
                       QString &error);

    // Asked every 8,192 rows with how many frames were read; false stops the load.
    using KeepLoading = std::function<bool(std::size_t framesRead)>;
    // The archive's frames with on-board times in [from, to] (either end open), in on-board
    // time order, each once; a frame's reception time and source are those of its first
    // reception.
    ArchiveLoad load(FrameTable &into, const std::optional<QDateTime> &from,
                     const std::optional<QDateTime> &to, const KeepLoading &keepLoading = {});
    // The frames stored after frame afterId, of the on-board time range given (either end
    // open), in on-board time order, as load reads them.
    ArchiveLoad loadNewer(FrameTable &into, std::int64_t afterId,
                          const std::optional<QDateTime> &from = std::nullopt,
                          const std::optional<QDateTime> &to = std::nullopt);
    // Each station's receptions stored after reception afterReception (0: all of them).
    std::vector<StationHeard> stationsHeard(std::int64_t afterReception, QString &error);
    // Waits up to timeoutMs for something to be stored (see ArchiveStore::waitForChange).
    bool waitForChange(int timeoutMs);
    // About how many frames a whole load brings, when the database can tell at no cost.
    std::optional<std::size_t> estimatedFrames();

    std::size_t frameCount();
    // The id of the frame stored last, 0 when none; nothing when it cannot be read.
    std::optional<std::int64_t> newestFrameId();
    std::size_t receptionCount();

private:
    class Import;
    ArchiveLoad read(FrameTable &into, const TimeRange &range, const KeepLoading &keepLoading);
    bool prepareSchema(QString &error);
    // Commits a received store's transaction when ok, its record then the import's; rolls it
    // back otherwise.
    bool endReceived(bool ok, ReceivedImport &import, ImportRecord record, QString &error);

    std::unique_ptr<ArchiveStore> m_store;
    ArchiveLocation m_location;
    LockWaits m_lockWaits;
    int m_version = 0;
    bool m_empty = false;
};

// Opens the archive a text names for reading and loads its frames of an on-board time
// range (see Archive::load).
ArchiveLoad loadArchive(const QString &text, const std::optional<QDateTime> &from,
                        const std::optional<QDateTime> &to, FrameTable &into,
                        const Archive::KeepLoading &keepLoading = {});

// What a load says of the rows it passed by: "3 damaged rows passed by (not a 132-byte
// beacon)".
QString damagedRowsText(std::size_t damaged);
