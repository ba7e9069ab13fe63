#pragma once

#include "frametable.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <vector>

struct pg_conn;
using PGconn = pg_conn;
struct sqlite3;

// Where an archive lives: an SQLite file (the default, embedded), or a PostgreSQL database
// named by postgresql://user@host[:port]/dbname. A password is never part of it: libpq takes
// one from PGPASSWORD or ~/.pgpass.
struct ArchiveLocation
{
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString file;
    QString user;
    QString host;
    int port = 5432;
    QString database;
    // For messages: the file, or the URL without any password.
    QString text() const;
};
std::optional<ArchiveLocation> parseArchiveLocation(const QString &text, QString &error);

// What importing one log did.
struct ImportResult
{
    bool ok = false;
    QString error;
    std::size_t beacons = 0; // beacon blocks read from the log
    std::size_t newFrames = 0; // frames the archive did not hold yet
    std::size_t newReceptions = 0;
};

// A mission's frames in a database. Each distinct beacon (the same 132 bytes) is one row of
// frames, with its on-board time and every field's value (f0 ... f216); every beacon block
// read is a row of receptions (which frame, source log, reception time, station, import
// time). The schema is made and migrated here and carries its version in archive_meta.
class Archive
{
public:
    Archive();
    ~Archive();
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    // Opens (and makes, for SQLite) the archive and brings its schema up to date.
    bool open(const ArchiveLocation &location, QString &error);
    bool isOpen() const;
    static constexpr int SchemaVersion = 2;

    // Imports the frames of one log read into frames (its rows first..last) as received by
    // station. All of the log or nothing: a failure or a kill mid-way leaves the archive as
    // it was. Importing the same log again adds nothing.
    ImportResult importLog(const FrameTable &frames, std::size_t first, std::size_t last,
                           const QString &source, const QString &station);

    // The archive's frames with on-board times in [from, to] (either end open), in on-board
    // time order, each once; its reception time and source are those of its first reception.
    bool load(FrameTable &into, const std::optional<QDateTime> &from,
              const std::optional<QDateTime> &to, QString &error);

    std::size_t frameCount();
    std::size_t receptionCount();

private:
    bool ensureSchema(QString &error);
    QString importIntoSqlite(const FrameTable &frames, std::size_t first, std::size_t count,
                             const QString &source, const QString &station, ImportResult &r);
    QString importIntoPostgres(const FrameTable &frames, std::size_t first, std::size_t count,
                               const QString &source, const QString &station, ImportResult &r);
    QSqlDatabase db() const;
    sqlite3 *sqliteHandle() const;
    PGconn *postgresHandle() const;

    QString m_connection;
    ArchiveLocation m_location;
};

// Opens the archive the text names and loads its frames of an on-board time range (see
// Archive::load); its name for messages, or nothing with error set.
std::optional<QString> loadArchive(const QString &text, const std::optional<QDateTime> &from,
                                   const std::optional<QDateTime> &to, FrameTable &into,
                                   QString &error);
