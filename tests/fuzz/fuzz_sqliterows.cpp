// libFuzzer target: the rows of an SQLite archive's frames table as a load reads them back.
// Each run fills the table of an archive made by an import with rows whose every column
// takes a value of any SQLite type from the input (an integer, a real, a text or a blob of
// any length, NULL, or a beacon whose bytes the input partly sets), in the archive's own
// table or in one whose columns have lost their declared types, then loads it. Every row
// must load as a 132-byte beacon or be counted as damaged, and the load must be exactly the
// well-formed rows in on-board time order, frames of one second in the order stored.
#include "archive.h"
#include "frametimes.h"
#include "fuzzinput.h"
#include "loggenerator.h"
#include "storedname.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Two archives made once: one as the program makes it, one whose frames table has no
// declared column types, so that SQLite keeps each value as it was given.
QString ownArchive;
QString looseArchive;

enum class Kind { Integer, Real, Text, Blob, Null, Beacon };

struct Value
{
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    QByteArray bytes; // of a text, a blob or a beacon
};

struct StoredFrame
{
    std::int64_t id = 0;
    std::uint32_t seconds = 0; // the beacon's own
    QByteArray raw;
    QString rxTime;
    QString source;
};

FrameTable::RawFrame baseFrame;

std::int64_t integerFrom(FuzzInput &input)
{
    std::uint64_t v = 0;
    for (const auto b : input.take(8))
        v = v << 8 | b;
    return static_cast<std::int64_t>(v);
}

Value valueFrom(FuzzInput &input)
{
    Value v;
    v.kind = static_cast<Kind>(input.byte() % 6);
    switch (v.kind) {
    case Kind::Integer:
        v.integer = integerFrom(input);
        break;
    case Kind::Real: {
        const std::int64_t bits = integerFrom(input);
        std::memcpy(&v.real, &bits, sizeof bits);
        break;
    }
    case Kind::Text:
    case Kind::Blob:
        v.bytes = bytesOf(input.take(input.byte()));
        break;
    case Kind::Null:
        break;
    case Kind::Beacon: {
        // A real beacon with its on-board time and a few bytes after it from the input.
        QByteArray raw(reinterpret_cast<const char *>(baseFrame.data()), BeaconFrameSize);
        const auto set = input.take(8);
        std::memcpy(raw.data() + 16, set.data(), set.size());
        v.bytes = raw;
        break;
    }
    }
    return v;
}

void bind(sqlite3_stmt *s, int column, const Value &v)
{
    switch (v.kind) {
    case Kind::Integer:
        sqlite3_bind_int64(s, column, v.integer);
        break;
    case Kind::Real:
        sqlite3_bind_double(s, column, v.real);
        break;
    case Kind::Text:
        sqlite3_bind_text(s, column, v.bytes.constData(), int(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    case Kind::Blob:
    case Kind::Beacon:
        sqlite3_bind_blob(s, column, v.bytes.constData(), int(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    case Kind::Null:
        sqlite3_bind_null(s, column);
        break;
    }
}

void exec(sqlite3 *db, const char *sql)
{
    require(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK);
}

// The rows as SQLite now holds them (its column affinities may have changed a value's
// type), the damaged ones counted, the well-formed ones as a load must give them.
std::vector<StoredFrame> wellFormedRows(sqlite3 *db, std::size_t &damaged, std::int64_t &lastId)
{
    sqlite3_stmt *q = nullptr;
    require(sqlite3_prepare_v2(db,
                               "SELECT id, obc_seconds, raw, first_rx_time, first_source "
                               "FROM frames",
                               -1, &q, nullptr)
            == SQLITE_OK);
    std::vector<StoredFrame> rows;
    damaged = 0;
    lastId = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
        lastId = std::max<std::int64_t>(lastId, sqlite3_column_int64(q, 0));
        const int rx = sqlite3_column_type(q, 3);
        const bool good = sqlite3_column_type(q, 0) == SQLITE_INTEGER
            && sqlite3_column_type(q, 1) == SQLITE_INTEGER
            && sqlite3_column_type(q, 2) == SQLITE_BLOB
            && sqlite3_column_bytes(q, 2) == int(BeaconFrameSize)
            && (rx == SQLITE_TEXT || rx == SQLITE_NULL) && sqlite3_column_type(q, 4) == SQLITE_TEXT;
        if (!good) {
            ++damaged;
            continue;
        }
        StoredFrame f;
        f.id = sqlite3_column_int64(q, 0);
        f.raw = QByteArray(static_cast<const char *>(sqlite3_column_blob(q, 2)),
                           sqlite3_column_bytes(q, 2));
        const auto *b = reinterpret_cast<const std::uint8_t *>(f.raw.constData());
        f.seconds = std::uint32_t(b[16]) | std::uint32_t(b[17]) << 8 | std::uint32_t(b[18]) << 16
            | std::uint32_t(b[19]) << 24;
        if (rx == SQLITE_TEXT)
            f.rxTime = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 3)),
                                         sqlite3_column_bytes(q, 3));
        f.source = nameFromStored(QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(q, 4)), sqlite3_column_bytes(q, 4)));
        rows.push_back(f);
    }
    sqlite3_finalize(q);
    return rows;
}

QString makeArchive(const QTemporaryDir &dir, const char *name)
{
    const QString log = dir.filePath(QStringLiteral("tiny.kss"));
    if (!QFileInfo::exists(log)) {
        GeneratorOptions options;
        options.beacons = 3;
        std::FILE *out = std::fopen(QFile::encodeName(log).constData(), "wb");
        require(out && LogGenerator(options).write(out));
        std::fclose(out);
    }
    const QString file = dir.filePath(QLatin1String(name));
    QString error;
    Archive archive;
    require(archive.open(*parseArchiveLocation(file, error), Archive::Access::Import, error));
    require(archive.importLog(log, QStringLiteral("fuzz")).ok);
    require(archive.close(error));
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/corvex-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/corvex-fuzz-XXXXXX"));
    require(dir.isValid());
    ownArchive = makeArchive(dir, "own.sqlite");
    looseArchive = makeArchive(dir, "loose.sqlite");
    sqlite3 *db = nullptr;
    require(sqlite3_open(QFile::encodeName(looseArchive).constData(), &db) == SQLITE_OK);
    exec(db,
         "DROP TABLE frames; CREATE TABLE frames (id INTEGER PRIMARY KEY, raw, obc_seconds, "
         "obc_time, first_source, first_rx_time)");
    sqlite3_close(db);
    // A beacon of the generator's, for rows the input only partly sets.
    FrameTable frames;
    KissLogReader().read(QFileInfo(ownArchive).dir().filePath(QStringLiteral("tiny.kss")), frames);
    require(frames.count() == 3);
    baseFrame = frames.frame(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    const QString file = input.byte() & 1 ? looseArchive : ownArchive;

    sqlite3 *db = nullptr;
    require(sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK);
    exec(db, "BEGIN; DELETE FROM frames");
    sqlite3_stmt *insert = nullptr;
    require(sqlite3_prepare_v2(db,
                               "INSERT INTO frames (id, raw, obc_seconds, obc_time, "
                               "first_source, first_rx_time) VALUES (?, ?, ?, ?, ?, ?)",
                               -1, &insert, nullptr)
            == SQLITE_OK);
    while (!input.empty()) {
        // The id is the table's rowid: a whole number, or NULL for the next one.
        const bool ownId = input.byte() & 1;
        if (ownId)
            sqlite3_bind_int64(insert, 1, integerFrom(input));
        else
            sqlite3_bind_null(insert, 1);
        const Value raw = valueFrom(input);
        bind(insert, 2, raw);
        // The on-board seconds mostly the beacon's own, as an import stores them.
        if (raw.kind == Kind::Beacon && input.byte() & 1) {
            const auto *b = reinterpret_cast<const std::uint8_t *>(raw.bytes.constData());
            sqlite3_bind_int64(insert, 3,
                               std::int64_t(b[16] | b[17] << 8 | b[18] << 16)
                                   | std::int64_t(b[19]) << 24);
        } else {
            bind(insert, 3, valueFrom(input));
        }
        bind(insert, 4, valueFrom(input));
        bind(insert, 5, valueFrom(input));
        bind(insert, 6, valueFrom(input));
        // NOT NULL and a taken id refuse a row, as they would any writer's.
        (void)sqlite3_step(insert);
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
    std::size_t damaged = 0;
    std::int64_t lastId = 0;
    std::vector<StoredFrame> expected = wellFormedRows(db, damaged, lastId);
    sqlite3_close(db);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const StoredFrame &a, const StoredFrame &b) {
                         return a.seconds != b.seconds ? a.seconds < b.seconds : a.id < b.id;
                     });

    static FrameTable table;
    QString error;
    Archive archive;
    require(archive.open(*parseArchiveLocation(file, error), Archive::Access::Read, error));
    const ArchiveLoad load = archive.load(table, std::nullopt, std::nullopt);
    require(load.ok);
    require(load.damaged == damaged);
    require(load.frames == expected.size() && table.count() == expected.size());
    require(load.lastFrameId == lastId);
    for (std::size_t n = 1; n <= table.count(); ++n) {
        const StoredFrame &want = expected[n - 1];
        const FrameTable::RawFrame raw = table.frame(n);
        require(std::memcmp(raw.data(), want.raw.constData(), BeaconFrameSize) == 0);
        require(obcSecondsOf(table, n) == want.seconds);
        require(table.rxTime(n) == want.rxTime);
        require(table.sourcePath(n) == want.source);
    }
    require(archive.close(error));
    return 0;
}
