/*
 * Turns the text naming an archive into either an SQLite file name or a PostgreSQL connection
 * text, and turns such a location back into text for messages. Parsing goes from the most telling
 * form to the least: a PostgreSQL scheme, another URL, a key=value string, and a file name for
 * whatever remains. Only the PostgreSQL forms go on to libpq's parser, which checks them without
 * connecting, and are then refused if they carry a password. The text for messages is built from a
 * few chosen options, never from the stored connection text.
 */
#include "archivelocation.h"

#include "systemfile.h"

#include <QRegularExpression>

#include <libpq-fe.h>

#include <memory>

namespace {

struct FreeOptions
{
    void operator()(PQconninfoOption *o) const { PQconninfoFree(o); }
};
using Options = std::unique_ptr<PQconninfoOption, FreeOptions>;

// libpq's own parameter names ("host", "sslmode", ...): a text that starts with one of
// them and "=" is a connection string.
bool startsWithParameter(const QString &text)
{
    // "host=db dbname=m" yields "host", which libpq knows; "run=1.db" yields "run", which it does
    // not, so that stays a file name.
    static const QRegularExpression start(QStringLiteral("^\\s*([A-Za-z_]+)\\s*="));
    const auto match = start.match(text);
    if (!match.hasMatch())
        return false;
    const Options defaults(PQconndefaults());
    const QByteArray name = match.captured(1).toLatin1();
    for (const PQconninfoOption *o = defaults.get(); o && o->keyword; ++o)
        if (name == o->keyword)
            return true;
    return false;
}

QString optionValue(const PQconninfoOption *options, const char *keyword)
{
    // The array ends at an entry with a null keyword, and an option that was not given has a null
    // val, so unset and unknown options both come back empty.
    for (const PQconninfoOption *o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0 && o->val)
            return QString::fromUtf8(o->val);
    return {};
}

QString postgresText(const PQconninfoOption *options)
{
    const QString service = optionValue(options, "service");
    const QString user = optionValue(options, "user");
    const QString host = optionValue(options, "host");
    const QString port = optionValue(options, "port");
    const QString database = optionValue(options, "dbname");
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += user + QLatin1Char('@');
    // A socket folder is a path; it reads better as a parameter than inside the address.
    const bool socket = host.startsWith(QLatin1Char('/'));
    if (!socket)
        text += host;
    if (!port.isEmpty() && !socket)
        text += QLatin1Char(':') + port;
    text += QLatin1Char('/') + database;
    QStringList parameters;
    if (socket)
        parameters << QStringLiteral("host=") + host;
    if (socket && !port.isEmpty())
        parameters << QStringLiteral("port=") + port;
    if (!service.isEmpty())
        parameters << QStringLiteral("service=") + service;
    if (!parameters.isEmpty())
        text += QLatin1Char('?') + parameters.join(QLatin1Char('&'));
    return text;
}

constexpr const char *UrlForm = "postgresql://[user@]host[:port]/dbname[?parameter=value&...]";

} // namespace

QString ArchiveLocation::text() const
{
    if (kind == Kind::Sqlite)
        return file;
    char *problem = nullptr;
    const Options options(PQconninfoParse(connection.constData(), &problem));
    PQfreemem(problem);
    // If the connection text cannot be parsed, only the bare scheme is shown, so none of that text
    // reaches a message.
    return options ? postgresText(options.get()) : QStringLiteral("postgresql://");
}

std::optional<ArchiveLocation> parseArchiveLocation(const QString &text, QString &error)
{
    if (text.isEmpty()) {
        error = QStringLiteral("no archive given");
        return std::nullopt;
    }
    // As everywhere else "-" means standard input or output, which hold no archive.
    if (text == QLatin1String("-")) {
        error = QStringLiteral("an archive is a file or a database, not standard input or "
                               "output: write ./- for a file named -");
        return std::nullopt;
    }
    ArchiveLocation l;
    // The slashes are not part of the match, so "postgres:db" gets the error below instead of
    // becoming a file name.
    static const QRegularExpression postgresScheme(QStringLiteral("^postgres(ql)?:"),
                                                   QRegularExpression::CaseInsensitiveOption);
    // Needs "://", so a path such as "C:/data/x.db" still counts as a file.
    static const QRegularExpression anyUrl(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const auto scheme = postgresScheme.match(text);
    if (scheme.hasMatch()) {
        const QString rest = text.mid(scheme.capturedLength());
        if (!rest.startsWith(QLatin1String("//"))) {
            error = QStringLiteral("the archive looks like a PostgreSQL URL but is not one: "
                                   "write %1")
                        .arg(QLatin1String(UrlForm));
            return std::nullopt;
        }
        // libpq knows the scheme in lower case only.
        l.connection = "postgresql:" + rest.toUtf8();
    } else if (anyUrl.match(text).hasMatch()) {
        error = QStringLiteral("an archive is an SQLite file or a PostgreSQL database (%1), "
                               "not a URL of another kind")
                    .arg(QLatin1String(UrlForm));
        return std::nullopt;
    } else if (startsWithParameter(text)) {
        l.connection = text.toUtf8();
    } else {
        // kind keeps its default, Sqlite, and the return skips the libpq checks below.
        l.file = text;
        return l;
    }
    l.kind = ArchiveLocation::Kind::Postgres;
    char *problem = nullptr;
    const Options options(PQconninfoParse(l.connection.constData(), &problem));
    if (!options) {
        // libpq's reason may quote the text it could not read, password and all.
        const QString why = problem ? QString::fromUtf8(problem).trimmed() : QString();
        // Freed only now because why had to be copied from it first.
        PQfreemem(problem);
        const bool quotes = why.contains(QLatin1Char('"'));
        // Both values go into one arg() call, so a percent sign in libpq's reason is not taken for
        // a placeholder.
        error = QStringLiteral("the archive's PostgreSQL address cannot be read%1; write %2 or "
                               "host=... dbname=...")
                    .arg(why.isEmpty() || quotes ? QString() : QStringLiteral(" (") + why + ')',
                         QLatin1String(UrlForm));
        return std::nullopt;
    }
    // The client key's passphrase is a password as much as the login's.
    if (!optionValue(options.get(), "password").isEmpty()
        || !optionValue(options.get(), "sslpassword").isEmpty()) {
        // PQconninfoParse fills in only what the text itself gives, so a password set in
        // PGPASSWORD does not lead here.
        error = QStringLiteral("no password in the archive's address, where process lists and "
                               "remembered settings show it: give it in PGPASSWORD, ~/.pgpass "
                               "or a service file");
        return std::nullopt;
    }
    return l;
}
