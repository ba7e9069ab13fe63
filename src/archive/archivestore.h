#pragma once

#include "frametable.h"
#include "satellitecolumns.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// What a database holds, found without writing to it.
struct SchemaState
{
    enum class Kind { Empty, Ours, Foreign };
    Kind kind = Kind::Empty;
    int version = 0; // Ours: archive_meta's schema_version
    QString problem; // Foreign: what is not as this program makes it
};

// The frames an import hands to the store at a time: frames first..last of a table, the
// first of them at a given place in its log. occurrences[i] is the place of frame first + i
// among identical blocks of its reception time (see ArchiveSchema).
struct ImportBatch
{
    const FrameTable *frames = nullptr;
    std::size_t first = 0;
    std::size_t last = 0;
    std::uint64_t firstPosition = 0;
    const std::uint32_t *occurrences = nullptr;
    std::size_t size() const { return last >= first ? last - first + 1 : 0; }
};

// One import as its row in imports records it. Names are stored names (see storedName).
struct ImportRecord
{
    QByteArray station;
    QByteArray source;
    QByteArray importedAt;
    std::optional<std::uint64_t> bytes; // of a log read to its end
    QByteArray contentHash; // of those bytes
    std::uint64_t beacons = 0;
    std::uint64_t newFrames = 0;
    std::uint64_t newReceptions = 0;
    // The import's row once it is in the archive. Set before startImport, the import goes
    // on in that row (frames received live are stored a batch at a time, one import).
    std::optional<std::int64_t> id;
    // The definition a satellite's frames were read with (definitions.id); none for
    // Corvex's beacons.
    std::optional<std::int64_t> definitionId;
};

// A satellite's definition as the archive keeps it: each distinct file is one, known by its
// bytes, with its fields and a view of its frames by them (see ArchiveSchema).
struct DefinitionRecord
{
    QByteArray satellite; // meta/id
    QByteArray title;
    std::optional<int> noradId;
    QByteArray contentHash; // of the file's bytes, as contentHashOf writes it
    QByteArray source; // the file's bytes
    std::vector<SatelliteColumn> columns;
    // Set once the archive holds it.
    std::optional<std::int64_t> id;
    QByteArray viewName;
};

// A frame of a satellite as an import hands it to the store.
struct SatelliteRow
{
    QByteArray raw; // the KISS block after its type byte
    QByteArray digest; // of raw: a frame of a definition is known by it
    QByteArray rxTime; // UTF-8, as the log wrote it; null for none
    std::optional<std::int64_t> rxSeconds; // that time since 2000-01-01 UTC
    QByteArray rxMoment; // ISO 8601 UTC; null for none
    QByteArray values; // a JSON object of the fields' values by column name
    std::uint32_t occurrence = 0; // among identical blocks of its reception time
};

// Frames of one log or recording in its order, the first of them at a given place in it.
struct SatelliteBatch
{
    std::vector<SatelliteRow> rows;
    std::uint64_t firstPosition = 1;
};

// One of a satellite's frames as read from the archive; views valid during the call only.
struct StoredSatelliteRow
{
    std::int64_t id = 0;
    QByteArrayView raw;
    QByteArrayView rxTime; // the first reception's
    QByteArrayView source;
    bool damaged = false; // a column of the wrong type
};

// A range of first reception times, seconds since 2000-01-01 UTC, both ends included.
struct ReceptionRange
{
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
};

// A definition the archive holds, and how many frames were read with it.
struct StoredDefinition
{
    std::int64_t id = 0;
    QString satellite;
    QString title;
    QString viewName;
    QByteArray contentHash;
    std::uint64_t frames = 0;
};

// An earlier import of a log of a given size: when a log's bytes hash alike, its receptions
// are all in the archive already.
struct PriorImport
{
    QByteArray contentHash;
    std::uint64_t beacons = 0;
};

// One frame as read from the archive; views into the database's own buffers, valid during
// the call only. raw may have any length: rows that are not 132 bytes are damaged.
struct StoredRow
{
    std::int64_t id = 0;
    std::int64_t seconds = 0;
    QByteArrayView raw;
    QByteArrayView rxTime;
    QByteArrayView source;
    bool damaged = false; // a column of the wrong type or length
};

struct TimeRange
{
    std::optional<std::int64_t> from; // obc_seconds, inclusive
    std::optional<std::int64_t> to;
    std::optional<std::int64_t> afterId; // only frames stored after this one
};

// What the archive holds of one station's receptions since a point.
struct StationHeard
{
    QString station;
    QString lastRxTime; // the latest reception time, as the log wrote it
    std::int64_t lastReception = 0; // receptions.id
};

// How long a store waits for a lock another connection holds (another import, a program
// with a table locked), and whom it tells, once, after a second of waiting.
struct LockWaits
{
    int limitMs = 0; // 0: the store's own default
    std::function<void(const QString &what)> waiting;
};

// A database behind the archive: the SQLite file or the PostgreSQL server, each through its
// own client library. Opened for reading, a store never writes; imports go one at a time.
class ArchiveStore
{
public:
    virtual ~ArchiveStore() = default;

    // Called from any thread: the statement under way, or a wait for a lock, ends as soon
    // as the database lets it, and so does every later one.
    virtual void interrupt() = 0;
    // Ends the store's use of the database, checking each step; false, with error, when it
    // cannot be left as it should be (an SQLite file not made one file again).
    virtual bool close(QString &error) = 0;
    // What close found worth saying that is no error.
    virtual QString closeNote() const { return {}; }
    // Whether the connection can go on after a failure (a lock that timed out), or must be
    // made anew (a server that went away).
    virtual bool isUsable() const = 0;

    // For messages: the file, or the server's address and database.
    virtual QString name() const = 0;
    virtual SchemaState inspect(QString &error) = 0;

    // An import: begin waits for any other import of the archive to end and starts a
    // transaction; nothing is kept unless finishImport commits it.
    virtual bool beginImport(QString &error) = 0;
    virtual bool run(const QStringList &statements, QString &error) = 0;
    // Fills in receptions.rx_at from rx_time after a migration.
    virtual bool fillReceptionMoments(QString &error) = 0;
    // This station's earlier imports of logs of this size (none before the imports table):
    // of Corvex's beacons, or with a definition of this content hash.
    virtual std::vector<PriorImport> importsOfSize(const QByteArray &station, std::uint64_t bytes,
                                                   const QByteArray &definitionHash, QString &error)
        = 0;
    // Records the import (its counts are set by finishImport) and sets its id; its
    // receptions name it. An import with an id whose row is still there goes on in it.
    virtual bool startImport(ImportRecord &record, QString &error) = 0;
    // Adds the frames the archive lacks and the receptions it lacks.
    virtual bool addBatch(const ImportBatch &batch, const QByteArray &station,
                          const QByteArray &source, std::uint64_t &newFrames,
                          std::uint64_t &newReceptions, QString &error)
        = 0;
    virtual bool finishImport(const ImportRecord &record, QString &error) = 0;
    virtual void abortImport() = 0;

    // Inside an import: finds the definition by its content hash, or adds it with its
    // fields and makes its view. Sets the record's id and view name.
    virtual bool storeDefinition(DefinitionRecord &record, QString &error) = 0;
    // Adds the satellite's frames the archive lacks under the definition, and the
    // receptions it lacks (known as Corvex's are, by station, frame, time and occurrence).
    virtual bool addSatelliteBatch(const SatelliteBatch &batch, std::int64_t definitionId,
                                   const QByteArray &station, const QByteArray &source,
                                   std::uint64_t &newFrames, std::uint64_t &newReceptions,
                                   QString &error)
        = 0;
    // The frames stored of a satellite (by its definitions' meta/id), read with any of its
    // definitions and each distinct frame once, in order of their first reception; row
    // returns false to stop.
    virtual bool readSatelliteFrames(const QByteArray &satellite, const ReceptionRange &range,
                                     const std::function<bool(const StoredSatelliteRow &)> &row,
                                     QString &error)
        = 0;
    virtual std::vector<StoredDefinition> definitions(QString &error) = 0;

    // The frames of a time range in the database's own order; row is called for each and
    // returns false to stop.
    virtual bool readFrames(const TimeRange &range,
                            const std::function<bool(const StoredRow &)> &row, QString &error)
        = 0;
    // Each station's receptions stored after the one given (0: all).
    virtual std::vector<StationHeard> stationsHeard(std::int64_t afterReception, QString &error)
        = 0;
    // Waits up to timeoutMs for another connection to store something; true when it may
    // have (a database that cannot tell says so when the time is up).
    virtual bool waitForChange(int timeoutMs) = 0;
    // About how many frames there are, at no cost; nothing when unknown.
    virtual std::optional<std::uint64_t> estimatedFrames() = 0;
    virtual std::optional<std::uint64_t> count(const char *table) = 0;
    // The id of the frame stored last (0 when none): nothing when it cannot be read.
    virtual std::optional<std::int64_t> newestFrameId() = 0;
};
