// libFuzzer target: any text is an archive location, as --archive, the Open Archive dialog
// and the remembered archive.ini give it: a postgresql:// URL, libpq's key=value form or a
// file name. Whatever is accepted must be something libpq can read and that holds no
// password; whatever is refused must say why without repeating what may be a password.
#include "archivelocation.h"
#include "fuzzinput.h"

#include <QRegularExpression>

#include <libpq-fe.h>

#include <memory>

namespace {

struct FreeOptions
{
    void operator()(PQconninfoOption *o) const { PQconninfoFree(o); }
};
using Options = std::unique_ptr<PQconninfoOption, FreeOptions>;

QString passwordIn(const QByteArray &connection)
{
    char *problem = nullptr;
    const Options options(PQconninfoParse(connection.constData(), &problem));
    PQfreemem(problem);
    for (const PQconninfoOption *o = options.get(); o && o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val)
            return QString::fromUtf8(o->val);
    return {};
}

// Every error text the parser has, with inputs that hold nothing of their own: a piece of
// the input found in one of these may be there by chance, not because it was repeated.
const QString &fixedTexts()
{
    static const QString texts = [] {
        QString all;
        for (const char *given : {"", "postgresql:x", "ftp://x", "postgresql://u:p@h/d",
                                  "postgresql://%zz", "host=x password=p"}) {
            QString error;
            parseArchiveLocation(QString::fromLatin1(given), error);
            all += error + QLatin1Char('\n');
        }
        return all;
    }();
    return texts;
}

bool repeats(const QString &error, const QString &secret)
{
    return secret.size() >= 4 && error.contains(secret) && !fixedTexts().contains(secret);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QString error;
    const auto location = parseArchiveLocation(text, error);
    require(location.has_value() == error.isEmpty());

    // A password given in a form libpq reads is never accepted and never repeated.
    static const QRegularExpression scheme(QStringLiteral("^postgres(ql)?:"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto schemeMatch = scheme.match(text);
    const QByteArray asLibpqReadsIt = schemeMatch.hasMatch()
        ? "postgresql:" + text.mid(schemeMatch.capturedLength()).toUtf8()
        : text.toUtf8();
    const QString password = passwordIn(asLibpqReadsIt);
    if (!password.isEmpty()) {
        require(!location);
        require(!repeats(error, password));
    }

    if (!location) {
        // What follows the scheme, where a password may be, stays out of the message.
        const qsizetype afterScheme = text.indexOf(QLatin1String("://"));
        if (afterScheme >= 0)
            require(!repeats(error, text.mid(afterScheme + 3)) || text.size() - afterScheme < 8);
        return 0;
    }

    if (location->kind == ArchiveLocation::Kind::Sqlite) {
        require(location->file == text && location->connection.isEmpty());
        require(location->text() == text);
        return 0;
    }
    require(location->file.isEmpty() && !location->connection.isEmpty());
    // libpq reads what is passed on to it, and finds no password there.
    char *problem = nullptr;
    const Options options(PQconninfoParse(location->connection.constData(), &problem));
    PQfreemem(problem);
    require(options != nullptr);
    require(passwordIn(location->connection).isEmpty());
    require(location->text().startsWith(QLatin1String("postgresql://")));
    return 0;
}
