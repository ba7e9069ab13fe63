#include "valuetexts.h"

#include "fieldcatalogue.h"

#include <charconv>
#include <cmath>

namespace {

QLocale plain(QLocale locale)
{
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

std::optional<QString> statusWord(int field, double value)
{
    for (const auto &w : StatusWords) {
        if (w.field == field && value == static_cast<double>(w.code))
            return QString::fromLatin1(w.text.data(), static_cast<qsizetype>(w.text.size()));
    }
    return std::nullopt;
}

bool hasStatusWords(int field)
{
    switch (field) {
    case 0:
    case 11:
    case 17:
    case 26:
    case 202:
    case 203:
        return true;
    default:
        return false;
    }
}

} // namespace

std::size_t generalNumberChars(double value, char *out)
{
    constexpr std::size_t Room = 32;
    if (value == 0) { // also -0
        out[0] = '0';
        return 1;
    }
    // Whole numbers, which most fields hold, skip the floating-point formatting.
    if (std::trunc(value) == value && std::fabs(value) < 1e15) {
        const auto r = std::to_chars(out, out + Room, static_cast<long long>(value));
        return static_cast<std::size_t>(r.ptr - out);
    }
    const auto r = std::to_chars(out, out + Room, value, std::chars_format::general, 15);
    return static_cast<std::size_t>(r.ptr - out);
}

QString generalNumberText(double value, const QLocale &locale)
{
    char buffer[32];
    const auto n = generalNumberChars(value, buffer);
    QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(n));
    const QString point = locale.decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    const QString minus = locale.negativeSign();
    if (minus != QLatin1String("-"))
        text.replace(QLatin1Char('-'), minus);
    return text;
}

QString twoDecimalText(double value, const QLocale &locale)
{
    return plain(locale).toString(value, 'f', 2);
}

QString valueText(int field, double value, const QLocale &locale)
{
    if (field >= 1 && field <= 8)
        return twoDecimalText(value, locale);
    if (field == 9 || field == 10)
        return value != 0 ? QStringLiteral("True") : QStringLiteral("False");
    if (hasStatusWords(field)) {
        if (auto word = statusWord(field, value))
            return *word;
    }
    return generalNumberText(value, locale);
}

QString generalDateText(const std::optional<QDateTime> &moment, const QLocale &locale)
{
    if (!moment)
        return {};
    const QString date = locale.toString(moment->date(), QLocale::ShortFormat);
    if (moment->time() == QTime(0, 0))
        return date;
    // The long time format of most locales names the time zone; the on-board clock has none.
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return date + QLatin1Char(' ') + locale.toString(moment->time(), format.trimmed());
}

FrameTexts frameTexts(const BeaconRecord &record, const QLocale &locale)
{
    FrameTexts t;
    for (const auto &spec : FieldCatalogue) {
        t.values[static_cast<std::size_t>(spec.index)]
            = valueText(spec.index, record.values[static_cast<std::size_t>(spec.index)], locale);
    }
    t.callSigns = record.callSigns;
    t.rxTime = record.rxTime;
    t.obcTime = generalDateText(record.obcTime, locale);
    t.asciiTime = record.asciiTime;
    return t;
}
