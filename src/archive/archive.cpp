#include "archive.h"

#include "beacondecoder.h"
#include "fieldcatalogue.h"
#include "framelisting.h"
#include "systemfile.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>

QString ArchiveLocation::text() const
{
    if (kind == Kind::Sqlite)
        return file;
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

std::optional<ArchiveLocation> parseArchiveLocation(const QString &text, QString &error)
{
    ArchiveLocation l;
    if (!text.startsWith(QLatin1String("postgresql://"))
        && !text.startsWith(QLatin1String("postgres://"))) {
        if (text.isEmpty()) {
            error = QStringLiteral("no archive given");
            return std::nullopt;
        }
        l.file = text;
        return l;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.path().size() < 2) {
        error = QStringLiteral("\"%1\" is not postgresql://user@host[:port]/dbname")
                    .arg(QUrl(text).toDisplayString(QUrl::RemovePassword));
        return std::nullopt;
    }
    if (!url.password().isEmpty()) {
        // A password on the command line shows in every process list.
        error = QStringLiteral("no password in the archive URL: use PGPASSWORD or ~/.pgpass");
        return std::nullopt;
    }
    l.kind = ArchiveLocation::Kind::Postgres;
    l.user = url.userName();
    l.host = url.host();
    l.port = url.port(5432);
    l.database = url.path().mid(1);
    return l;
}

namespace {

QString columnName(const FieldSpec &entry)
{
    return QStringLiteral("f%1").arg(entry.index);
}

// The field columns in catalogue order, each followed by suffix: "f0<suffix>, f1<suffix>, ...".
QString fieldColumns(const QString &suffix = {})
{
    QStringList columns;
    for (const auto &entry : FieldCatalogue)
        columns << columnName(entry) + suffix;
    return columns.join(QStringLiteral(", "));
}

QString isoMoment(std::uint32_t seconds)
{
    QString text = obcMomentText(seconds);
    text[10] = QLatin1Char('T');
    return text + QLatin1Char('Z');
}

QString lastError(const QSqlQuery &q)
{
    return q.lastError().text();
}

} // namespace

Archive::Archive() : m_connection(QUuid::createUuid().toString(QUuid::WithoutBraces)) { }

Archive::~Archive()
{
    {
        QSqlDatabase d = QSqlDatabase::database(m_connection, false);
        if (d.isValid())
            d.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase Archive::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

// The database's own client under Qt SQL's connection, for what Qt SQL does slowly: bulk
// writing and reading. Null if the connection is of the other kind.
sqlite3 *Archive::sqliteHandle() const
{
    const QVariant handle = db().driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3 *const *>(handle.data())
        : nullptr;
}

PGconn *Archive::postgresHandle() const
{
    const QVariant handle = db().driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "pg_conn*") == 0
        ? *static_cast<PGconn *const *>(handle.data())
        : nullptr;
}

bool Archive::isOpen() const
{
    return db().isOpen();
}

bool Archive::open(const ArchiveLocation &location, QString &error)
{
    m_location = location;
    const bool sqlite = location.kind == ArchiveLocation::Kind::Sqlite;
    if (sqlite) {
        // Only a database file or a new one: SQLite would wait on a FIFO and write into a
        // device or an empty log.
        struct stat st = {};
        if (::stat(nativePath(location.file).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            error = QStringLiteral("%1 is not a file an archive can be kept in").arg(location.file);
            return false;
        }
    }
    QSqlDatabase d = QSqlDatabase::addDatabase(
        sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), m_connection);
    if (!d.isValid()) {
        error = QStringLiteral("no Qt SQL driver for %1").arg(sqlite ? "SQLite" : "PostgreSQL");
        return false;
    }
    if (sqlite) {
        d.setDatabaseName(location.file);
    } else {
        d.setHostName(location.host);
        d.setPort(location.port);
        d.setUserName(location.user);
        d.setDatabaseName(location.database);
    }
    if (!d.open()) {
        error = QStringLiteral("cannot open the archive %1: %2")
                    .arg(location.text(), d.lastError().text());
        return false;
    }
    if (sqlite) {
        QSqlQuery q(d);
        // A rollback journal keeps a killed import out of the file at the cost of the pages it
        // changes, and an import mostly adds pages: half the writing of write-ahead logging.
        q.exec(QStringLiteral("PRAGMA journal_mode=TRUNCATE"));
        // A frame's row is about 700 bytes: big pages hold more of them per write. Only a new
        // file takes it.
        q.exec(QStringLiteral("PRAGMA page_size=16384"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    return ensureSchema(error);
}

namespace {

QString idColumnType(bool sqlite)
{
    return sqlite ? QStringLiteral("INTEGER PRIMARY KEY")
                  : QStringLiteral("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
}

// The frames table of the current schema under a name: a unique key on on-board time and
// bytes rather than the bytes alone. The same bytes always have the same time, so it is the
// same rule, and frames arrive roughly in time order: new keys land at the end of the index
// instead of at random places in it, and the key also orders Open Archive's reading.
QString framesTableSql(const QString &name, bool sqlite)
{
    const QString id = idColumnType(sqlite);
    const QString bytes = sqlite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA");
    // SQLite's REAL is a double; PostgreSQL's is single precision, so it takes its double.
    const QString real = sqlite ? QStringLiteral(" REAL") : QStringLiteral(" DOUBLE PRECISION");
    return QStringLiteral("CREATE TABLE %1 (id %2, raw %3 NOT NULL, obc_seconds BIGINT NOT NULL, "
                          "obc_time TEXT NOT NULL, first_source TEXT NOT NULL, "
                          "first_rx_time TEXT, %4, UNIQUE (obc_seconds, raw))")
        .arg(name, id, bytes, fieldColumns(real));
}

} // namespace

bool Archive::ensureSchema(QString &error)
{
    QSqlDatabase d = db();
    const bool sqlite = m_location.kind == ArchiveLocation::Kind::Sqlite;
    QSqlQuery q(d);
    auto run = [&](const QString &sql) {
        if (q.exec(sql))
            return true;
        error = QStringLiteral("cannot set up the archive: %1").arg(lastError(q));
        return false;
    };
    // Asked first: PostgreSQL would print a notice for every table that is there already.
    if (!d.tables().contains(QStringLiteral("archive_meta"))
        && !run(QStringLiteral("CREATE TABLE IF NOT EXISTS archive_meta "
                               "(key TEXT PRIMARY KEY, value TEXT NOT NULL)")))
        return false;
    int version = 0;
    if (q.exec(QStringLiteral("SELECT value FROM archive_meta WHERE key = 'schema_version'"))
        && q.next())
        version = q.value(0).toInt();
    if (version > SchemaVersion) {
        error = QStringLiteral("the archive %1 has schema version %2; this program knows %3")
                    .arg(m_location.text())
                    .arg(version)
                    .arg(SchemaVersion);
        return false;
    }
    if (version == SchemaVersion)
        return true;

    // SQLite checks foreign keys even inside a transaction that drops and remakes the table
    // they point at, and the switch is ignored inside one.
    if (sqlite && version == 1)
        run(QStringLiteral("PRAGMA foreign_keys=OFF"));
    if (!d.transaction()) {
        error = QStringLiteral("cannot set up the archive: %1").arg(d.lastError().text());
        return false;
    }
    bool made = true;
    if (version == 0) {
        made = run(framesTableSql(QStringLiteral("frames"), sqlite))
            && run(QStringLiteral("CREATE TABLE receptions (id %1, "
                                  "frame_id BIGINT NOT NULL REFERENCES frames (id), "
                                  "source TEXT NOT NULL, position BIGINT NOT NULL, rx_time TEXT, "
                                  "station TEXT NOT NULL, imported_at TEXT NOT NULL, "
                                  "UNIQUE (station, source, position))")
                       .arg(idColumnType(sqlite)))
            && run(QStringLiteral("CREATE INDEX receptions_by_frame ON receptions (frame_id)"));
    } else if (sqlite) {
        // Version 1 kept the bytes unique on their own. SQLite cannot drop that constraint,
        // so the table is made again under the new key, ids and all.
        made = run(framesTableSql(QStringLiteral("frames_v2"), sqlite))
            && run(QStringLiteral("INSERT INTO frames_v2 SELECT * FROM frames"))
            && run(QStringLiteral("DROP TABLE frames"))
            && run(QStringLiteral("ALTER TABLE frames_v2 RENAME TO frames"));
    } else {
        made = run(QStringLiteral("ALTER TABLE frames DROP CONSTRAINT frames_raw_key"))
            && run(QStringLiteral("DROP INDEX frames_by_obc"))
            && run(QStringLiteral("ALTER TABLE frames ADD UNIQUE (obc_seconds, raw)"));
    }
    made = made && run(QStringLiteral("DELETE FROM archive_meta WHERE key = 'schema_version'"))
        && run(QStringLiteral("INSERT INTO archive_meta (key, value) VALUES "
                              "('schema_version', '%1')")
                   .arg(SchemaVersion));
    if (!made) {
        d.rollback();
    } else if (!d.commit()) {
        error = QStringLiteral("cannot set up the archive: %1").arg(d.lastError().text());
        made = false;
    }
    if (sqlite && version == 1)
        run(QStringLiteral("PRAGMA foreign_keys=ON"));
    return made;
}

namespace {

// Every field of a run of frames, decoded column by column a block of rows at a time: all of
// a million frames' values at once would be half a gigabyte.
class FieldValues
{
public:
    FieldValues(const FrameTable &frames, std::size_t first, std::size_t count)
        : m_frames(frames), m_first(first), m_count(count), m_values(FieldCatalogue.size() * Block)
    {
    }
    // Field k (in catalogue order) of row i of the run, i from 0.
    double at(std::size_t k, std::size_t i)
    {
        if (i < m_begin || i >= m_begin + m_rows) {
            m_begin = i - i % Block;
            m_rows = std::min(Block, m_count - m_begin);
            catalogueColumns(m_frames, m_first + m_begin, m_first + m_begin + m_rows - 1,
                             m_values.data());
        }
        return m_values[k * m_rows + (i - m_begin)];
    }

private:
    static constexpr std::size_t Block = 4096;

    const FrameTable &m_frames;
    std::size_t m_first;
    std::size_t m_count;
    std::vector<double> m_values; // [field][row in block]
    std::size_t m_begin = 0;
    std::size_t m_rows = 0; // none yet: row 0 fills a block
};

QString importedAtText()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

} // namespace

ImportResult Archive::importLog(const FrameTable &frames, std::size_t first, std::size_t last,
                                const QString &source, const QString &stationName)
{
    // No station is an empty name, not NULL: it is part of what makes a reception unique.
    const QString station = stationName.isNull() ? QStringLiteral("") : stationName;
    ImportResult r;
    QSqlDatabase d = db();
    const std::size_t count = first <= last && last > 0 ? last - first + 1 : 0;
    r.beacons = count;
    QSqlQuery q(d);
    auto run = [&q](const char *sql) {
        return q.exec(QLatin1String(sql));
    };
    bool begun = false;
    auto fail = [&](const QString &what) {
        if (begun)
            run("ROLLBACK");
        r.ok = false;
        r.error = what;
        r.newFrames = r.newReceptions = 0;
        return r;
    };

    // A log imported whole before adds nothing: every position it has is there already.
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM receptions WHERE station = ? AND source = ?"));
    q.addBindValue(station);
    q.addBindValue(source);
    if (!q.exec() || !q.next())
        return fail(lastError(q));
    if (q.value(0).toULongLong() >= count) {
        r.ok = true;
        return r;
    }

    const bool sqlite = m_location.kind == ArchiveLocation::Kind::Sqlite;
    if (sqlite && sqliteHandle()) {
        // Another import holds the file until it commits, however long its log: wait for it
        // as for a server, rather than give up after Qt's five seconds (which the window's
        // reading keeps).
        sqlite3_busy_timeout(sqliteHandle(), 30 * 60 * 1000);
        // Room for the index of frames a large log adds to. Only for writing: a read of the
        // whole table takes each page once, and a cache this size would just be a quarter
        // of a gigabyte to fault in.
        run("PRAGMA cache_size=-262144");
    }
    // Imports from several processes at once go one after the other. SQLite's writer is
    // taken at the start, so a second import waits there holding nothing, instead of
    // failing when the first needs the file to itself. On a server, other imports wait for
    // the frames table while readers go on.
    begun = sqlite ? run("BEGIN IMMEDIATE") : run("BEGIN");
    if (!begun || (!sqlite && !run("LOCK TABLE frames IN SHARE ROW EXCLUSIVE MODE")))
        return fail(lastError(q));
    const QString problem = sqlite ? importIntoSqlite(frames, first, count, source, station, r)
                                   : importIntoPostgres(frames, first, count, source, station, r);
    if (!problem.isEmpty())
        return fail(problem);
    if (!run("COMMIT"))
        return fail(lastError(q));
    r.ok = true;
    return r;
}

// PostgreSQL's binary COPY: the rows go to the server as they are stored, with no SQL text
// to build or parse, into a table of this transaction; two statements then add the new
// frames and every reception.
QString Archive::importIntoPostgres(const FrameTable &frames, std::size_t first, std::size_t count,
                                    const QString &source, const QString &station, ImportResult &r)
{
    PGconn *const pg = postgresHandle();
    if (!pg)
        return QStringLiteral("no PostgreSQL connection");
    auto problem = [&] {
        return QString::fromUtf8(PQerrorMessage(pg)).trimmed();
    };
    // Runs a statement with text parameters; the rows it changed, or nothing.
    auto exec = [&](const QByteArray &sql, const std::vector<QByteArray> &params,
                    ExecStatusType want) -> std::optional<std::size_t> {
        std::vector<const char *> values;
        for (const QByteArray &p : params)
            values.push_back(p.constData());
        PGresult *res = PQexecParams(pg, sql.constData(), static_cast<int>(values.size()), nullptr,
                                     values.data(), nullptr, nullptr, 0);
        const bool ok = PQresultStatus(res) == want;
        const std::size_t rows = ok ? std::strtoull(PQcmdTuples(res), nullptr, 10) : 0;
        PQclear(res);
        return ok ? std::optional<std::size_t>(rows) : std::nullopt;
    };

    const QString columns = fieldColumns();
    const QByteArray incomingSql
        = QStringLiteral("CREATE TEMPORARY TABLE incoming (position BIGINT, raw BYTEA, "
                         "obc_seconds BIGINT, obc_time TEXT, rx_time TEXT, %1) ON COMMIT DROP")
              .arg(fieldColumns(QStringLiteral(" DOUBLE PRECISION")))
              .toUtf8();
    // The join of the log's frames with the archive's fits in memory instead of going to disk
    // in batches; only for this transaction.
    if (!exec("SET LOCAL work_mem = '256MB'", {}, PGRES_COMMAND_OK)
        || !exec(incomingSql, {}, PGRES_COMMAND_OK)
        || !exec("COPY incoming FROM STDIN (FORMAT binary)", {}, PGRES_COPY_IN))
        return problem();

    QByteArray buffer;
    auto put16 = [&](std::int16_t v) {
        const auto be = qToBigEndian(v);
        buffer.append(reinterpret_cast<const char *>(&be), sizeof be);
    };
    auto put32 = [&](std::int32_t v) {
        const auto be = qToBigEndian(v);
        buffer.append(reinterpret_cast<const char *>(&be), sizeof be);
    };
    auto put64 = [&](std::int64_t v) {
        put32(8);
        const auto be = qToBigEndian(v);
        buffer.append(reinterpret_cast<const char *>(&be), sizeof be);
    };
    auto putBytes = [&](const char *data, qsizetype size) {
        put32(static_cast<std::int32_t>(size));
        buffer.append(data, size);
    };
    auto send = [&] {
        const bool ok = PQputCopyData(pg, buffer.constData(), static_cast<int>(buffer.size())) == 1;
        buffer.resize(0); // keeping its room: clear() would give it back every megabyte
        return ok;
    };
    constexpr qsizetype SendAt = 1 << 20;
    buffer.reserve(SendAt + 4096);
    buffer.append("PGCOPY\n\377\r\n\0", 11);
    put32(0); // flags
    put32(0); // no header extension
    constexpr std::int16_t Columns = 5 + static_cast<std::int16_t>(FieldCatalogue.size());
    FieldValues values(frames, first, count);
    bool sent = true;
    for (std::size_t i = 0; i < count && sent; ++i) {
        const std::size_t n = first + i;
        const auto raw = frames.frame(n);
        const std::uint32_t seconds = obcSecondsOf(frames, n);
        put16(Columns);
        put64(static_cast<std::int64_t>(i + 1));
        putBytes(reinterpret_cast<const char *>(raw.data()), static_cast<qsizetype>(raw.size()));
        put64(seconds);
        const QByteArray moment = isoMoment(seconds).toLatin1();
        putBytes(moment.constData(), moment.size());
        const QString &rx = frames.rxTime(n);
        if (rx.isEmpty()) {
            put32(-1);
        } else {
            const QByteArray text = rx.toUtf8();
            putBytes(text.constData(), text.size());
        }
        for (std::size_t k = 0; k < FieldCatalogue.size(); ++k)
            put64(std::bit_cast<std::int64_t>(values.at(k, i)));
        if (buffer.size() >= SendAt)
            sent = send();
    }
    put16(-1);
    sent = sent && send();
    if (PQputCopyEnd(pg, sent ? nullptr : "import stopped") != 1)
        return problem();
    bool copied = true;
    while (PGresult *res = PQgetResult(pg)) {
        copied = copied && PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
    }
    if (!sent || !copied)
        return problem();

    const auto added = exec(
        QStringLiteral("INSERT INTO frames (raw, obc_seconds, obc_time, first_source, "
                       "first_rx_time, %1) SELECT raw, obc_seconds, obc_time, $1, rx_time, %1 "
                       "FROM incoming ON CONFLICT (obc_seconds, raw) DO NOTHING")
            .arg(columns)
            .toUtf8(),
        {source.toUtf8()}, PGRES_COMMAND_OK);
    if (!added)
        return problem();
    r.newFrames = *added;
    // The positions of the log this station has already are left out by a join rather than
    // by conflicts, each of which costs the server a row it then throws away.
    const auto heard
        = exec("INSERT INTO receptions (frame_id, source, position, rx_time, station, "
               "imported_at) SELECT f.id, $1, i.position, i.rx_time, $2, $3 FROM incoming i "
               "JOIN frames f ON f.obc_seconds = i.obc_seconds AND f.raw = i.raw "
               "WHERE NOT EXISTS (SELECT FROM receptions r WHERE r.station = $2 "
               "AND r.source = $1 AND r.position = i.position)",
               {source.toUtf8(), station.toUtf8(), importedAtText().toUtf8()}, PGRES_COMMAND_OK);
    if (!heard)
        return problem();
    r.newReceptions = *heard;
    return {};
}

namespace {

// The archive's frames of a time range, taken in whatever order the database reads them and
// put in on-board time order here: a server sorting a million rows needs memory or disk it
// may not have, and a sort here takes a tenth of a second. An archive mostly reads back in
// order already; then the rows stay where they went.
class StoredFrames
{
public:
    explicit StoredFrames(FrameTable &into) : m_into(into) { m_into.clear(); }

    void add(std::int64_t id, std::int64_t seconds, QByteArrayView raw, QByteArrayView rxTime,
             QByteArrayView source)
    {
        if (raw.size() != static_cast<qsizetype>(BeaconFrameSize))
            return;
        if (source != m_source.bytes || !m_source.set) {
            m_source.take(source);
            m_into.beginSource(m_source.text);
        }
        if (rxTime != m_rxTime.bytes || !m_rxTime.set)
            m_rxTime.take(rxTime);
        m_into.append(
            BeaconFrame(reinterpret_cast<const std::uint8_t *>(raw.data()), BeaconFrameSize),
            m_rxTime.text);
        m_keys.push_back({seconds, id, static_cast<std::uint32_t>(m_keys.size() + 1)});
    }

    // Earliest first; frames of one second in the order the archive got them.
    void finish()
    {
        const auto earlier = [](const Key &a, const Key &b) {
            return a.seconds != b.seconds ? a.seconds < b.seconds : a.id < b.id;
        };
        if (std::is_sorted(m_keys.begin(), m_keys.end(), earlier))
            return;
        std::sort(m_keys.begin(), m_keys.end(), earlier);
        FrameTable sorted;
        const QString *source = nullptr;
        for (const Key &key : m_keys) {
            const QString &rowSource = m_into.sourcePath(key.row);
            if (&rowSource != source) { // one list of sources: the same one, the same place
                source = &rowSource;
                sorted.beginSource(rowSource);
            }
            const FrameTable::RawFrame raw = m_into.frame(key.row);
            sorted.append(BeaconFrame(raw.data(), raw.size()), m_into.rxTime(key.row));
        }
        m_into = std::move(sorted);
    }

private:
    struct Key
    {
        std::int64_t seconds;
        std::int64_t id;
        std::uint32_t row; // in the table, from 1
    };
    // Neighbouring rows mostly share their texts: one is made only when it changes.
    struct Text
    {
        QByteArray bytes;
        QString text;
        bool set = false;
        void take(QByteArrayView b)
        {
            bytes = b.toByteArray();
            text = QString::fromUtf8(b);
            set = true;
        }
    };

    FrameTable &m_into;
    std::vector<Key> m_keys;
    Text m_source;
    Text m_rxTime;
};

// The frames of an on-board time range; either end may be open. With both open, no condition
// at all: reading the table in its own order is several times faster than through the index.
struct TimeRange
{
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;

    // The select, with mark(1) and mark(2) for the bounds there are, in that order.
    QByteArray select(const std::function<QString(int)> &mark) const
    {
        QStringList where;
        int n = 0;
        if (from)
            where << QStringLiteral("obc_seconds >= %1").arg(mark(++n));
        if (to)
            where << QStringLiteral("obc_seconds <= %1").arg(mark(++n));
        QString sql = QStringLiteral(
            "SELECT id, obc_seconds, raw, first_rx_time, first_source FROM frames");
        if (!where.isEmpty())
            sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
        return sql.toLatin1();
    }
    std::vector<std::int64_t> bounds() const
    {
        std::vector<std::int64_t> b;
        if (from)
            b.push_back(*from);
        if (to)
            b.push_back(*to);
        return b;
    }
};

QString readSqlite(sqlite3 *sql, const TimeRange &range, StoredFrames &out)
{
    const QByteArray text = range.select([](int) { return QStringLiteral("?"); });
    sqlite3_stmt *select = nullptr;
    if (sqlite3_prepare_v2(sql, text.constData(), -1, &select, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(sql));
    const auto bounds = range.bounds();
    for (std::size_t i = 0; i < bounds.size(); ++i)
        sqlite3_bind_int64(select, static_cast<int>(i + 1), bounds[i]);
    auto column = [&](int at) {
        return QByteArrayView(static_cast<const char *>(sqlite3_column_blob(select, at)),
                              sqlite3_column_bytes(select, at));
    };
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select)) == SQLITE_ROW)
        out.add(sqlite3_column_int64(select, 0), sqlite3_column_int64(select, 1), column(2),
                column(3), column(4));
    const QString problem
        = step == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(sql));
    sqlite3_finalize(select);
    return problem;
}

// Binary results, a row at a time: no hex text of the bytes to undo, and no million-row
// result held twice.
QString readPostgres(PGconn *pg, const TimeRange &range, StoredFrames &out)
{
    const QByteArray text
        = range.select([](int n) { return QStringLiteral("$%1::bigint").arg(n); });
    std::vector<QByteArray> bounds;
    std::vector<const char *> params;
    for (const std::int64_t b : range.bounds())
        bounds.push_back(QByteArray::number(static_cast<qlonglong>(b)));
    for (const QByteArray &b : bounds)
        params.push_back(b.constData());
    if (!PQsendQueryParams(pg, text.constData(), static_cast<int>(params.size()), nullptr,
                           params.data(), nullptr, nullptr, 1)
        || !PQsetSingleRowMode(pg))
        return QString::fromUtf8(PQerrorMessage(pg)).trimmed();
    auto int64At = [](const PGresult *res, int at) {
        std::int64_t v = 0;
        std::memcpy(&v, PQgetvalue(res, 0, at), sizeof v);
        return qFromBigEndian(v);
    };
    auto bytesAt = [](const PGresult *res, int at) {
        return QByteArrayView(PQgetvalue(res, 0, at), PQgetlength(res, 0, at));
    };
    QString problem;
    while (PGresult *res = PQgetResult(pg)) {
        const ExecStatusType status = PQresultStatus(res);
        if (status == PGRES_SINGLE_TUPLE && problem.isEmpty())
            out.add(int64At(res, 0), int64At(res, 1), bytesAt(res, 2), bytesAt(res, 3),
                    bytesAt(res, 4));
        else if (status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE && problem.isEmpty())
            problem = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
        PQclear(res);
    }
    return problem;
}

} // namespace

bool Archive::load(FrameTable &into, const std::optional<QDateTime> &from,
                   const std::optional<QDateTime> &to, QString &error)
{
    TimeRange range;
    if (from)
        range.from = secondsSince2000(*from);
    if (to)
        range.to = secondsSince2000(*to);
    StoredFrames stored(into);
    if (m_location.kind == ArchiveLocation::Kind::Sqlite) {
        sqlite3 *const sql = sqliteHandle();
        error = sql ? readSqlite(sql, range, stored) : QStringLiteral("no SQLite handle");
    } else {
        PGconn *const pg = postgresHandle();
        error = pg ? readPostgres(pg, range, stored) : QStringLiteral("no PostgreSQL connection");
    }
    if (!error.isEmpty()) {
        into.clear();
        return false;
    }
    stored.finish();
    return true;
}

std::size_t Archive::frameCount()
{
    QSqlQuery q(db());
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM frames")) && q.next()
        ? q.value(0).toULongLong()
        : 0;
}

std::size_t Archive::receptionCount()
{
    QSqlQuery q(db());
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM receptions")) && q.next()
        ? q.value(0).toULongLong()
        : 0;
}

std::optional<QString> loadArchive(const QString &text, const std::optional<QDateTime> &from,
                                   const std::optional<QDateTime> &to, FrameTable &into,
                                   QString &error)
{
    const auto location = parseArchiveLocation(text, error);
    if (location && location->kind == ArchiveLocation::Kind::Sqlite
        && !QFileInfo::exists(location->file)) {
        error = QStringLiteral("there is no archive %1").arg(location->file); // none made
        return std::nullopt;
    }
    Archive archive;
    if (!location || !archive.open(*location, error) || !archive.load(into, from, to, error))
        return std::nullopt;
    return location->text();
}

// SQLite in the same process: its own statements, prepared once and bound value by value,
// are several times faster than going through QVariant for 65 values a row.
QString Archive::importIntoSqlite(const FrameTable &frames, std::size_t first, std::size_t count,
                                  const QString &source, const QString &station, ImportResult &r)
{
    sqlite3 *const sql = sqliteHandle();
    if (!sql)
        return QStringLiteral("no SQLite handle");
    const QStringList marks(static_cast<qsizetype>(FieldCatalogue.size()), QStringLiteral("?"));
    const QByteArray frameSql
        = QStringLiteral("INSERT INTO frames (raw, obc_seconds, obc_time, first_source, "
                         "first_rx_time, %1) VALUES (?, ?, ?, ?, ?, %2) "
                         "ON CONFLICT (obc_seconds, raw) DO NOTHING")
              .arg(fieldColumns(), marks.join(QStringLiteral(", ")))
              .toUtf8();
    const QByteArray receptionSql
        = "INSERT INTO receptions (frame_id, source, position, rx_time, station, imported_at) "
          "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (station, source, position) DO NOTHING";
    const QByteArray frameIdSql = "SELECT id FROM frames WHERE obc_seconds = ? AND raw = ?";
    sqlite3_stmt *addFrame = nullptr;
    sqlite3_stmt *addReception = nullptr;
    sqlite3_stmt *findFrame = nullptr;
    auto problem = [&] {
        return QString::fromUtf8(sqlite3_errmsg(sql));
    };
    auto finish = [&](const QString &result) {
        sqlite3_finalize(addFrame);
        sqlite3_finalize(addReception);
        sqlite3_finalize(findFrame);
        return result;
    };
    if (sqlite3_prepare_v2(sql, frameSql.constData(), -1, &addFrame, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(sql, receptionSql.constData(), -1, &addReception, nullptr)
            != SQLITE_OK
        || sqlite3_prepare_v2(sql, frameIdSql.constData(), -1, &findFrame, nullptr) != SQLITE_OK)
        return finish(problem());

    const QByteArray sourceText = source.toUtf8();
    const QByteArray stationText = station.toUtf8();
    const QByteArray importedAt = importedAtText().toUtf8();
    auto bindText = [](sqlite3_stmt *s, int at, const QByteArray &text) {
        sqlite3_bind_text(s, at, text.constData(), static_cast<int>(text.size()), SQLITE_STATIC);
    };
    FieldValues values(frames, first, count);
    QByteArray rx;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = first + i;
        const auto raw = frames.frame(n);
        const std::uint32_t seconds = obcSecondsOf(frames, n);
        const QByteArray moment = isoMoment(seconds).toLatin1();
        rx = frames.rxTime(n).toUtf8();
        sqlite3_bind_blob(addFrame, 1, raw.data(), static_cast<int>(raw.size()), SQLITE_STATIC);
        sqlite3_bind_int64(addFrame, 2, seconds);
        bindText(addFrame, 3, moment);
        bindText(addFrame, 4, sourceText);
        if (rx.isEmpty())
            sqlite3_bind_null(addFrame, 5);
        else
            bindText(addFrame, 5, rx);
        for (std::size_t k = 0; k < FieldCatalogue.size(); ++k)
            sqlite3_bind_double(addFrame, static_cast<int>(6 + k), values.at(k, i));
        if (sqlite3_step(addFrame) != SQLITE_DONE)
            return finish(problem());
        sqlite3_int64 frameId = 0;
        if (sqlite3_changes(sql) == 1) {
            // A new frame: its id is at hand, no second look into the index of 132-byte keys.
            frameId = sqlite3_last_insert_rowid(sql);
            ++r.newFrames;
        } else {
            sqlite3_bind_int64(findFrame, 1, seconds);
            sqlite3_bind_blob(findFrame, 2, raw.data(), static_cast<int>(raw.size()),
                              SQLITE_STATIC);
            if (sqlite3_step(findFrame) != SQLITE_ROW)
                return finish(problem());
            frameId = sqlite3_column_int64(findFrame, 0);
            sqlite3_reset(findFrame);
        }
        sqlite3_reset(addFrame);

        sqlite3_bind_int64(addReception, 1, frameId);
        bindText(addReception, 2, sourceText);
        sqlite3_bind_int64(addReception, 3, static_cast<sqlite3_int64>(i + 1));
        if (rx.isEmpty())
            sqlite3_bind_null(addReception, 4);
        else
            bindText(addReception, 4, rx);
        bindText(addReception, 5, stationText);
        bindText(addReception, 6, importedAt);
        if (sqlite3_step(addReception) != SQLITE_DONE)
            return finish(problem());
        r.newReceptions += static_cast<std::size_t>(sqlite3_changes(sql));
        sqlite3_reset(addReception);
    }
    return finish({});
}
