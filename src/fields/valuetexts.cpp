#include "valuetexts.h"

#include "fieldcatalogue.h"

#include <charconv>
#include <cmath>
#include <limits>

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

namespace {

// Scaling a double to 15 digits is only exact enough with a 64-bit mantissa (x87). Where
// long double is a plain double (32-bit ARM, for one) every value takes the exact road.
constexpr bool ExtendedPrecision = std::numeric_limits<long double>::digits >= 64;

// 15 significant digits of a value from 1e-4 to below 1e15 in plain decimal form, as
// printf's %.15g writes it, but several times faster: the value is scaled to a 15-digit
// integer in 64-bit extended precision, whose error (below 1e-4 of the last digit) can only
// matter when the value lies next to a rounding midpoint; those few report false and take
// the exact, slower road.
bool fixedFifteenDigits(double value, char *out, std::size_t &length)
{
    if constexpr (!ExtendedPrecision)
        return false;
    const long double a = std::fabs(static_cast<long double>(value));
    if (!(a >= 1e-4L && a < 1e15L))
        return false;
    static constexpr std::array<long double, 19> Pow10 {
        1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L, 1e9L,
        1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L};
    // log10(2) times the binary exponent: off by at most one, which the loop mends.
    int exponent = static_cast<int>(std::floor(std::ilogb(value) * 0.30102999566398120));
    exponent = std::clamp(exponent, -4, 14);
    long double scaled = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        scaled = a * Pow10[static_cast<std::size_t>(14 - exponent)];
        if (scaled < 1e14L && exponent > -4)
            --exponent;
        else if (scaled >= 1e15L && exponent < 14)
            ++exponent;
        else
            break;
    }
    if (scaled < 1e14L || scaled >= 1e15L)
        return false;
    const long double whole = std::floor(scaled);
    const long double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5L) < 1e-3L)
        return false;
    auto digits = static_cast<unsigned long long>(whole) + (fraction > 0.5L ? 1 : 0);
    if (digits == 1000000000000000ULL) { // rounded up to the next power of ten
        digits = 100000000000000ULL;
        if (++exponent >= 15)
            return false;
    }

    char d[15];
    for (int i = 14; i >= 0; --i) {
        d[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    int last = 14; // drop trailing zeros of the fraction
    const int integerDigits = exponent + 1;
    while (last >= std::max(integerDigits, 0) && d[last] == '0')
        --last;

    char *p = out;
    if (value < 0)
        *p++ = '-';
    if (integerDigits <= 0) {
        *p++ = '0';
        *p++ = '.';
        for (int z = 0; z < -integerDigits; ++z)
            *p++ = '0';
        for (int i = 0; i <= last; ++i)
            *p++ = d[i];
    } else {
        for (int i = 0; i < integerDigits; ++i)
            *p++ = d[i];
        if (last >= integerDigits) {
            *p++ = '.';
            for (int i = integerDigits; i <= last; ++i)
                *p++ = d[i];
        }
    }
    length = static_cast<std::size_t>(p - out);
    return true;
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
    std::size_t length = 0;
    if (fixedFifteenDigits(value, out, length))
        return length;
    const auto r = std::to_chars(out, out + Room, value, std::chars_format::general, 15);
    return static_cast<std::size_t>(r.ptr - out);
}

namespace {

bool isDirectionMark(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E)
        || (u >= 0x2066 && u <= 0x2069);
}

QString latin1Sign(QString sign, const QString &fallback)
{
    sign.removeIf(isDirectionMark);
    return sign.size() == 1 && sign.front().unicode() < 256 ? sign : fallback;
}

// ASCII number text with the signs put in.
QString withSigns(QString text, const NumberSigns &signs)
{
    if (signs.point != QLatin1String("."))
        text.replace(QLatin1Char('.'), signs.point);
    if (signs.minus != QLatin1String("-"))
        text.replace(QLatin1Char('-'), signs.minus);
    return text;
}

} // namespace

namespace {

bool hasLatinDigits(const QLocale &locale)
{
    return locale.zeroDigit() == QLatin1String("0");
}

// Text in Latin digits without the marks that order right-to-left text: beside Latin digits
// they only reorder the number ("-5.5" shown as "5.5-").
QString latinLeftToRight(const QString &text)
{
    QString t = latinDigits(text);
    t.removeIf(isDirectionMark);
    return t;
}

} // namespace

NumberSigns numberSigns(const QLocale &locale)
{
    // Written with Latin digits, a locale of another script takes the signs that go with them.
    if (!hasLatinDigits(locale))
        return latin1NumberSigns(locale);
    return {locale.decimalPoint(), locale.negativeSign()};
}

NumberSigns latin1NumberSigns(const QLocale &locale)
{
    const NumberSigns plain;
    return {latin1Sign(locale.decimalPoint(), plain.point),
            latin1Sign(locale.negativeSign(), plain.minus)};
}

QString latinDigits(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() > 0x7F && c.isDigit() && c.digitValue() >= 0)
            c = QLatin1Char(static_cast<char>('0' + c.digitValue()));
    }
    return text;
}

QString generalNumberText(double value, const NumberSigns &signs)
{
    char buffer[32];
    const auto n = generalNumberChars(value, buffer);
    return withSigns(QString::fromLatin1(buffer, static_cast<qsizetype>(n)), signs);
}

QString generalNumberText(double value, const QLocale &locale)
{
    return generalNumberText(value, numberSigns(locale));
}

QString twoDecimalText(double value, const NumberSigns &signs)
{
    // The C locale rounds as every locale does; only the signs differ.
    return withSigns(QLocale::c().toString(value, 'f', 2), signs);
}

QString twoDecimalText(double value, const QLocale &locale)
{
    return twoDecimalText(value, numberSigns(locale));
}

QString valueText(int field, double value, const NumberSigns &signs)
{
    if (field >= 1 && field <= 8)
        return twoDecimalText(value, signs);
    if (field == 9 || field == 10)
        return value != 0 ? QStringLiteral("True") : QStringLiteral("False");
    if (hasStatusWords(field)) {
        if (auto word = statusWord(field, value))
            return *word;
    }
    return generalNumberText(value, signs);
}

QString valueText(int field, double value, const QLocale &locale)
{
    return valueText(field, value, numberSigns(locale));
}

QString generalDateText(const std::optional<QDateTime> &moment, const QLocale &locale)
{
    if (!moment)
        return {};
    const auto digits = [&](const QString &text) {
        return hasLatinDigits(locale) ? text : latinLeftToRight(text);
    };
    const QString date = digits(locale.toString(moment->date(), QLocale::ShortFormat));
    if (moment->time() == QTime(0, 0))
        return date;
    // The long time format of most locales names the time zone; the on-board clock has none.
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QStringLiteral("(t)"));
    format.remove(QLatin1Char('t'));
    return date + QLatin1Char(' ') + digits(locale.toString(moment->time(), format.trimmed()));
}

FrameTexts frameTexts(const BeaconRecord &record, const QLocale &locale)
{
    return frameTexts(record, locale, numberSigns(locale));
}

FrameTexts frameTexts(const BeaconRecord &record, const QLocale &locale, const NumberSigns &signs)
{
    FrameTexts t;
    for (const auto &entry : FieldCatalogue) {
        t.values[static_cast<std::size_t>(entry.index)]
            = valueText(entry.index, record.values[static_cast<std::size_t>(entry.index)], signs);
    }
    t.callSigns = record.callSigns;
    t.rxTime = record.rxTime;
    t.obcTime = generalDateText(record.obcTime, locale);
    t.asciiTime = record.asciiTime;
    return t;
}
