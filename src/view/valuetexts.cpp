#include "valuetexts.h"

#include "fieldcatalogue.h"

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

QString generalNumberText(double value, const QLocale &locale)
{
    if (value == 0)
        return QStringLiteral("0"); // no "-0"
    return plain(locale).toString(value, 'g', 15);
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
