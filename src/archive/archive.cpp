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

#include <vector>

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
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        q.exec(QStringLiteral("PRAGMA cache_size=-262144")); // 256 MiB for the unique index
        q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    return ensureSchema(error);
}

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

    // Version 0 to 1: the tables themselves. Later versions add their steps after this one.
    const QString id = sqlite ? QStringLiteral("INTEGER PRIMARY KEY")
                              : QStringLiteral("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
    const QString bytes = sqlite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA");
    // SQLite's REAL is a double; PostgreSQL's is single precision, so it takes its double.
    const QString real = sqlite ? QStringLiteral("REAL") : QStringLiteral("DOUBLE PRECISION");
    QStringList fields;
    for (const auto &entry : FieldCatalogue)
        fields << columnName(entry) + QLatin1Char(' ') + real;
    if (!d.transaction()) {
        error = QStringLiteral("cannot set up the archive: %1").arg(d.lastError().text());
        return false;
    }
    const bool made
        = run(QStringLiteral("CREATE TABLE IF NOT EXISTS frames (id %1, raw %2 NOT NULL UNIQUE, "
                             "obc_seconds BIGINT NOT NULL, obc_time TEXT NOT NULL, "
                             "first_source TEXT NOT NULL, first_rx_time TEXT, %3)")
                  .arg(id, bytes, fields.join(QStringLiteral(", "))))
        && run(QStringLiteral("CREATE INDEX IF NOT EXISTS frames_by_obc ON frames (obc_seconds)"))
        && run(QStringLiteral("CREATE TABLE IF NOT EXISTS receptions (id %1, "
                              "frame_id BIGINT NOT NULL REFERENCES frames (id), "
                              "source TEXT NOT NULL, position BIGINT NOT NULL, rx_time TEXT, "
                              "station TEXT NOT NULL, imported_at TEXT NOT NULL, "
                              "UNIQUE (station, source, position))")
                   .arg(id))
        && run(QStringLiteral("CREATE INDEX IF NOT EXISTS receptions_by_frame "
                              "ON receptions (frame_id)"))
        && run(QStringLiteral("DELETE FROM archive_meta WHERE key = 'schema_version'"))
        && run(QStringLiteral("INSERT INTO archive_meta (key, value) VALUES "
                              "('schema_version', '%1')")
                   .arg(SchemaVersion));
    if (!made) {
        d.rollback();
        return false;
    }
    if (!d.commit()) {
        error = QStringLiteral("cannot set up the archive: %1").arg(d.lastError().text());
        return false;
    }
    return true;
}

ImportResult Archive::importLog(const FrameTable &frames, std::size_t first, std::size_t last,
                                const QString &source, const QString &stationName)
{
    // No station is an empty name, not NULL: it is part of what makes a reception unique.
    const QString station = stationName.isNull() ? QStringLiteral("") : stationName;
    ImportResult r;
    QSqlDatabase d = db();
    const std::size_t count = first <= last && last > 0 ? last - first + 1 : 0;
    r.beacons = count;
    auto fail = [&](const QString &what) {
        d.rollback();
        r.ok = false;
        r.error = what;
        r.newFrames = r.newReceptions = 0;
        return r;
    };

    // A log imported whole before adds nothing: every position it has is there already.
    QSqlQuery known(d);
    known.prepare(
        QStringLiteral("SELECT COUNT(*) FROM receptions WHERE station = ? AND source = ?"));
    known.addBindValue(station);
    known.addBindValue(source);
    if (!known.exec() || !known.next())
        return fail(lastError(known));
    if (known.value(0).toULongLong() >= count) {
        r.ok = true;
        return r;
    }
    if (count == 0) {
        r.ok = true;
        return r;
    }

    // Every field of every frame, decoded column by column.
    std::vector<std::vector<double>> values(FieldCatalogue.size());
    for (std::size_t k = 0; k < FieldCatalogue.size(); ++k) {
        values[k].assign(count, 0.0);
        if (const DecodeRule *rule = decodeRuleFor(FieldCatalogue[k].index))
            frames.column(*rule, first, last, values[k].data());
    }

    if (!d.transaction())
        return fail(d.lastError().text());
    if (m_location.kind == ArchiveLocation::Kind::Sqlite) {
        const QString problem = importIntoSqlite(frames, first, values, source, station, r);
        if (!problem.isEmpty())
            return fail(problem);
        if (!d.commit())
            return fail(d.lastError().text());
        r.ok = true;
        return r;
    }
    // Many rows per statement: a round trip to a server costs more than a row.
    constexpr std::size_t FramesPerStatement = 200;
    constexpr std::size_t ReceptionsPerStatement = 500;
    QStringList columns;
    QStringList marks {QStringLiteral("CAST(? AS BIGINT)"), QStringLiteral("?"),
                       QStringLiteral("?"), QStringLiteral("?")};
    for (const auto &entry : FieldCatalogue) {
        columns << columnName(entry);
        marks << QStringLiteral("CAST(? AS %1)")
                     .arg(m_location.kind == ArchiveLocation::Kind::Sqlite
                              ? QStringLiteral("REAL")
                              : QStringLiteral("DOUBLE PRECISION"));
    }
    const QString bytesType = m_location.kind == ArchiveLocation::Kind::Sqlite
        ? QStringLiteral("BLOB")
        : QStringLiteral("BYTEA");
    const QString frameRow
        = QStringLiteral("(CAST(? AS %1), %2)").arg(bytesType, marks.join(QStringLiteral(", ")));
    const QString receptionRow
        = QStringLiteral("(CAST(? AS %1), ?, CAST(? AS BIGINT), ?, ?, ?)").arg(bytesType);
    auto rows = [](const QString &row, std::size_t n) {
        QStringList all;
        for (std::size_t i = 0; i < n; ++i)
            all << row;
        return all.join(QStringLiteral(", "));
    };
    auto frameStatement = [&](std::size_t n) {
        return QStringLiteral("INSERT INTO frames (raw, obc_seconds, obc_time, first_source, "
                              "first_rx_time, %1) VALUES %2 ON CONFLICT (raw) DO NOTHING")
            .arg(columns.join(QStringLiteral(", ")), rows(frameRow, n));
    };
    auto receptionStatement = [&](std::size_t n) {
        return QStringLiteral("WITH v (raw, source, position, rx_time, station, imported_at) AS "
                              "(VALUES %1) INSERT INTO receptions (frame_id, source, position, "
                              "rx_time, station, imported_at) SELECT f.id, v.source, v.position, "
                              "v.rx_time, v.station, v.imported_at FROM v JOIN frames f ON "
                              "f.raw = v.raw ON CONFLICT (station, source, position) DO NOTHING")
            .arg(rows(receptionRow, n));
    };
    const QString importedAt
        = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    auto rawOf = [&](std::size_t n) {
        const auto raw = frames.frame(n);
        return QByteArray(reinterpret_cast<const char *>(raw.data()),
                          static_cast<qsizetype>(raw.size()));
    };
    auto rxOf = [&](std::size_t n) {
        const QString &rxTime = frames.rxTime(n);
        return rxTime.isEmpty() ? QVariant() : QVariant(rxTime);
    };

    QSqlQuery q(d);
    QString preparedFor; // the statement q holds, made again only for a shorter last chunk
    auto prepare = [&](const QString &sql) {
        if (sql != preparedFor) {
            preparedFor = sql;
            return q.prepare(sql);
        }
        return true;
    };
    for (std::size_t i = 0; i < count; i += FramesPerStatement) {
        const std::size_t n = std::min(FramesPerStatement, count - i);
        if (!prepare(frameStatement(n)))
            return fail(lastError(q));
        int at = 0;
        for (std::size_t j = i; j < i + n; ++j) {
            const std::size_t frame = first + j;
            const std::uint32_t seconds = obcSecondsOf(frames, frame);
            q.bindValue(at++, rawOf(frame));
            q.bindValue(at++, static_cast<qlonglong>(seconds));
            q.bindValue(at++, isoMoment(seconds));
            q.bindValue(at++, source);
            q.bindValue(at++, rxOf(frame));
            for (std::size_t k = 0; k < FieldCatalogue.size(); ++k)
                q.bindValue(at++, values[k][j]);
        }
        if (!q.exec())
            return fail(lastError(q));
        r.newFrames += static_cast<std::size_t>(std::max(0, q.numRowsAffected()));
    }
    preparedFor.clear();
    for (std::size_t i = 0; i < count; i += ReceptionsPerStatement) {
        const std::size_t n = std::min(ReceptionsPerStatement, count - i);
        if (!prepare(receptionStatement(n)))
            return fail(lastError(q));
        int at = 0;
        for (std::size_t j = i; j < i + n; ++j) {
            const std::size_t frame = first + j;
            q.bindValue(at++, rawOf(frame));
            q.bindValue(at++, source);
            q.bindValue(at++, static_cast<qlonglong>(j + 1));
            q.bindValue(at++, rxOf(frame));
            q.bindValue(at++, station);
            q.bindValue(at++, importedAt);
        }
        if (!q.exec())
            return fail(lastError(q));
        r.newReceptions += static_cast<std::size_t>(std::max(0, q.numRowsAffected()));
    }
    if (!d.commit())
        return fail(d.lastError().text());
    r.ok = true;
    return r;
}

bool Archive::load(FrameTable &into, const std::optional<QDateTime> &from,
                   const std::optional<QDateTime> &to, QString &error)
{
    QSqlQuery q(db());
    q.setForwardOnly(true);
    QString sql = QStringLiteral("SELECT raw, first_rx_time, first_source FROM frames "
                                 "WHERE obc_seconds >= ? AND obc_seconds <= ? "
                                 "ORDER BY obc_seconds, id");
    q.prepare(sql);
    const qint64 lo = from ? secondsSince2000(*from) : 0;
    const qint64 hi = to ? secondsSince2000(*to) : qint64 {0xFFFFFFFF};
    q.addBindValue(lo);
    q.addBindValue(hi);
    if (!q.exec()) {
        error = lastError(q);
        return false;
    }
    into.clear();
    QString source;
    bool first = true;
    while (q.next()) {
        const QByteArray raw = q.value(0).toByteArray();
        if (raw.size() != static_cast<qsizetype>(BeaconFrameSize))
            continue;
        const QString rowSource = q.value(2).toString();
        if (first || rowSource != source) {
            source = rowSource;
            into.beginSource(source);
            first = false;
        }
        into.append(
            BeaconFrame(reinterpret_cast<const std::uint8_t *>(raw.constData()), BeaconFrameSize),
            q.value(1).toString());
    }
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
QString Archive::importIntoSqlite(const FrameTable &frames, std::size_t first,
                                  const std::vector<std::vector<double>> &values,
                                  const QString &source, const QString &station, ImportResult &r)
{
    const QVariant handle = db().driver()->handle();
    sqlite3 *const sql = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3 *const *>(handle.data())
        : nullptr;
    if (!sql)
        return QStringLiteral("no SQLite handle");
    QStringList columns;
    QStringList marks;
    for (const auto &entry : FieldCatalogue) {
        columns << columnName(entry);
        marks << QStringLiteral("?");
    }
    const QByteArray frameSql
        = QStringLiteral("INSERT INTO frames (raw, obc_seconds, obc_time, first_source, "
                         "first_rx_time, %1) VALUES (?, ?, ?, ?, ?, %2) "
                         "ON CONFLICT (raw) DO NOTHING")
              .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
              .toUtf8();
    const QByteArray receptionSql
        = "INSERT INTO receptions (frame_id, source, position, rx_time, station, imported_at) "
          "SELECT id, ?, ?, ?, ?, ? FROM frames WHERE raw = ? "
          "ON CONFLICT (station, source, position) DO NOTHING";
    sqlite3_stmt *addFrame = nullptr;
    sqlite3_stmt *addReception = nullptr;
    auto problem = [&] {
        return QString::fromUtf8(sqlite3_errmsg(sql));
    };
    auto finish = [&](const QString &result) {
        sqlite3_finalize(addFrame);
        sqlite3_finalize(addReception);
        return result;
    };
    if (sqlite3_prepare_v2(sql, frameSql.constData(), -1, &addFrame, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(sql, receptionSql.constData(), -1, &addReception, nullptr)
            != SQLITE_OK)
        return finish(problem());

    const QByteArray sourceText = source.toUtf8();
    const QByteArray stationText = station.toUtf8();
    const QByteArray importedAt
        = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toUtf8();
    auto bindText = [](sqlite3_stmt *s, int at, const QByteArray &text) {
        sqlite3_bind_text(s, at, text.constData(), static_cast<int>(text.size()), SQLITE_STATIC);
    };
    const std::size_t count = values.empty() ? 0 : values.front().size();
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
        for (std::size_t k = 0; k < values.size(); ++k)
            sqlite3_bind_double(addFrame, static_cast<int>(6 + k), values[k][i]);
        if (sqlite3_step(addFrame) != SQLITE_DONE)
            return finish(problem());
        r.newFrames += static_cast<std::size_t>(sqlite3_changes(sql));
        sqlite3_reset(addFrame);

        bindText(addReception, 1, sourceText);
        sqlite3_bind_int64(addReception, 2, static_cast<sqlite3_int64>(i + 1));
        if (rx.isEmpty())
            sqlite3_bind_null(addReception, 3);
        else
            bindText(addReception, 3, rx);
        bindText(addReception, 4, stationText);
        bindText(addReception, 5, importedAt);
        sqlite3_bind_blob(addReception, 6, raw.data(), static_cast<int>(raw.size()), SQLITE_STATIC);
        if (sqlite3_step(addReception) != SQLITE_DONE)
            return finish(problem());
        r.newReceptions += static_cast<std::size_t>(sqlite3_changes(sql));
        sqlite3_reset(addReception);
    }
    return finish({});
}
