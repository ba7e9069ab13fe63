#include "optionvalues.h"

#include <QCommandLineParser>

#include <array>

namespace {

struct ValuedOption
{
    const char *name;
    const char *needs; // what the messages say the value should be
    bool mayBeEmpty;
};

// --station may be empty: the station then comes from conf.ini, as without the option.
constexpr std::array<ValuedOption, 12> ValuedOptions {{
    {"archive", "a file or a postgresql:// URL", false},
    {"station", "a station name", true},
    {"csv", "a file name", false},
    {"tlm", "a file name", false},
    {"jsonl", "a file name", false},
    {"data-csv", "a file name", false},
    {"record", "a file name", false},
    {"kiss-tcp", "HOST:PORT", false},
    {"kiss-serial", "DEVICE[:BAUD]", false},
    {"from", "a time", false},
    {"to", "a time", false},
    {"frame", "a frame number from 1 on", false},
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
