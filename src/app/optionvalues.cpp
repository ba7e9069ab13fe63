#include "optionvalues.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <array>

namespace {

struct ValuedOption
{
    const char *name;
    const char *needs; // what the messages say the value should be
    bool mayBeEmpty;
};

// --station may be empty: the station then comes from conf.ini, as without the option. So
// may what forwarding takes: a service's file leaves them empty to forward nothing.
constexpr std::array<ValuedOption, 17> ValuedOptions {{
    {"archive", "a file or a postgresql:// URL", false},
    {"station", "a station name", true},
    {"csv", "a file name", false},
    {"tlm", "a file name", false},
    {"jsonl", "a file name", false},
    {"data-csv", "a file name", false},
    {"record", "a file name", false},
    {"kiss-tcp", "HOST[:PORT]", false},
    {"kiss-serial", "DEVICE[:BAUD]", false},
    {"from", "a time", false},
    {"to", "a time", false},
    {"before", "a time", false},
    {"frame", "a frame number from 1 on", false},
    {"forward", "an http:// or https:// URL", true},
    {"callsign", "a call sign", true},
    {"norad-id", "a NORAD catalogue number", true},
    {"position", "LAT,LON", true},
}};

} // namespace

QString optionValueError(const QCommandLineParser &parser)
{
    for (const auto &option : ValuedOptions) {
        const QString name = QString::fromLatin1(option.name);
        const QString needs = QString::fromLatin1(option.needs);
        for (const QString &value : parser.values(name)) {
            if (value.startsWith(QLatin1String("--")))
                return QStringLiteral("--%1 needs %2, not the option %3").arg(name, needs, value);
            if (value.isEmpty() && !option.mayBeEmpty)
                return QStringLiteral("--%1 needs %2").arg(name, needs);
        }
    }
    return {};
}

std::optional<QDateTime> parseUtcMoment(const QString &text)
{
    // Date, time and offset apart, then put together as UTC: read as one local time, a
    // moment that the local clock skips (a summer-time change) would not exist at all.
    const QRegularExpression form(QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}))"
                                                 R"((?:[T ](\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?))"
                                                 R"((?:[Zz]|([+-])(\d{2})(?::?(\d{2}))?)?)?$)"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(m.captured(1), Qt::ISODate);
    const QTime time
        = m.captured(2).isEmpty() ? QTime(0, 0) : QTime::fromString(m.captured(2), Qt::ISODate);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (!m.captured(3).isEmpty()) {
        const int hours = m.captured(4).toInt();
        const int minutes = m.captured(5).toInt(); // none written: 0
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60;
        if (m.captured(3) == QLatin1String("-"))
            offsetSeconds = -offsetSeconds;
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}
