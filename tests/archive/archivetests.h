#pragma once

// What the archive tests share: a throw-away PostgreSQL server (started by CTest through
// scripts/pg-cluster.sh; its URL comes in a file), fresh archives of either kind, small logs
// and statements run past the program through a connection of their own.

#include "archive.h"
#include "systemfile.h"
#include "testlogs.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdio>

class ArchiveTestBase : public QObject
{
protected:
    QTemporaryDir m_dir;
    QString m_pgUrl;
    QString m_bin = qEnvironmentVariable("CORVEX_BIN_DIR");

    void readServerUrl()
    {
        QVERIFY(m_dir.isValid());
        QFile url(qEnvironmentVariable("CORVEX_PG_URL_FILE"));
        if (url.open(QIODevice::ReadOnly))
            m_pgUrl = QString::fromUtf8(url.readAll()).trimmed();
        if (m_pgUrl.isEmpty())
            qWarning("no PostgreSQL test server: the archive tests run on SQLite only");
    }

    // A connection of Qt SQL's, not yet open, to a file or a test server's URL; removed by
    // name when done.
    static QSqlDatabase connection(const QString &where, const QString &name)
    {
        const bool pg = where.startsWith("postgresql://");
        QSqlDatabase db = QSqlDatabase::addDatabase(pg ? "QPSQL" : "QSQLITE", name);
        if (pg) {
            const QUrl url(where);
            db.setHostName(url.host());
            db.setPort(url.port());
            db.setUserName(url.userName());
            db.setDatabaseName(url.path().mid(1));
        } else {
            db.setDatabaseName(where);
        }
        return db;
    }

    // Runs statements past the program; the first value of the last one's first row.
    static bool runSql(const QString &where, const QStringList &statements,
                       QVariant *lastValue = nullptr)
    {
        bool ok = true;
        {
            QSqlDatabase db = connection(where, "raw");
            ok = db.open();
            QSqlQuery q(db);
            for (const QString &sql : statements) {
                if (!ok)
                    break;
                ok = q.exec(sql);
                if (!ok)
                    qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            }
            if (ok && lastValue)
                *lastValue = q.next() ? q.value(0) : QVariant();
            q = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase("raw");
        return ok;
    }

    // A new, empty database of the row's kind ("sqlite" or "postgres"), named afresh: a
    // server outlives one run of the tests.
    QString freshArchive(const QString &kind)
    {
        const int n = static_cast<int>(QRandomGenerator::global()->bounded(1 << 30));
        if (kind == "sqlite")
            return m_dir.filePath(QStringLiteral("archive%1.db").arg(n));
        runSql(m_pgUrl, {QStringLiteral("CREATE DATABASE t%1").arg(n)});
        QUrl url(m_pgUrl);
        url.setPath(QStringLiteral("/t%1").arg(n));
        return url.toString();
    }

    void kinds()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgres") << "postgres";
    }

    bool skipUnavailable(const QString &kind) const
    {
        return kind == "postgres" && m_pgUrl.isEmpty();
    }

    static bool open(Archive &a, const QString &where,
                     Archive::Access access = Archive::Access::Import)
    {
        QString error;
        const auto location = parseArchiveLocation(where, error);
        const bool ok = location && a.open(*location, access, error);
        if (!ok)
            qWarning("%s", qPrintable(error));
        return ok;
    }

    // A log of the given frames (distinct by their filler byte, which is also their on-board
    // second), with or without a reception time. Written by its name's exact bytes.
    QString log(const QString &name, const QList<int> &fillers,
                const QByteArray &rxTime = "2024-01-01 16:28:39")
    {
        Bytes bytes = rxTime.isEmpty() ? Bytes() : rxBlock(rxTime);
        for (const int f : fillers)
            bytes = concat({bytes,
                            beaconBlock(frameWith(
                                {{17, static_cast<std::uint8_t>(f)}, {18, 0}, {19, 0}, {20, 0}},
                                static_cast<std::uint8_t>(f)))});
        const QString path = m_dir.filePath(name);
        std::FILE *out = std::fopen(nativePath(path).constData(), "wb");
        const bool written = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (!out || std::fclose(out) != 0 || !written)
            qWarning("cannot write %s", qPrintable(path));
        return path;
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    }
};
