#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Where an archive lives: an SQLite file (the default), or a PostgreSQL database named the
// way psql names one, by a postgresql:// URL or a "key=value ..." string. That text goes to
// libpq as it is, so every connection parameter, the PG* variables, ~/.pgpass and service
// files work as they do for psql. A password is never part of it: it would show in process
// lists and in remembered settings.
struct ArchiveLocation
{
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString file; // SQLite
    QByteArray connection; // PostgreSQL: the URL (its scheme in lower case) or key=value text
    // For messages: the file, or the server's address and database; never a password.
    QString text() const;
};

// The location a text names, or nothing with error set. Anything that starts like a URL
// but is not a PostgreSQL URL libpq can read is refused rather than taken for a file name
// ("./postgresql:x" still names one). No error text repeats what was given after the
// scheme, where a password may be.
std::optional<ArchiveLocation> parseArchiveLocation(const QString &text, QString &error);
