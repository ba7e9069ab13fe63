/*
 * Turns on-board seconds into a fixed 19-character text with integer arithmetic alone;
 * obcMomentText wraps the appending form in a QString.
 */
#include "frametimes.h"

namespace {

// v must be below 100, or the first character is not a digit.
void appendTwoDigits(unsigned v, char *&p)
{
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
}

} // namespace

// By the civil calendar (days to year, month and day after H. Hinnant's algorithm): a
// QDateTime per line would cost more than the rest of a --list line.
void appendObcMoment(std::uint32_t seconds, char *&p)
{
    constexpr std::int64_t DaysFrom0000To2000 = 730425; // 2000-01-01 after 0000-03-01
    const std::int64_t days = seconds / 86400 + DaysFrom0000To2000;
    const auto secondOfDay = static_cast<unsigned>(seconds % 86400);
    const std::int64_t era = days / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Years are counted from 1 March, so a leap day comes last and the month formula needs no leap
    // case. Second 0 gives dayOfEra 146037, yearOfEra 399, dayOfYear 306 and mp 10, hence 1
    // January 2000.
    const unsigned yearOfEra
        = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const auto year = static_cast<unsigned>(era * 400 + yearOfEra + (month <= 2 ? 1 : 0));

    // The largest 32-bit value falls in 2136, so the year fits four digits and the length stays
    // 19.
    appendTwoDigits(year / 100, p);
    appendTwoDigits(year % 100, p);
    *p++ = '-';
    appendTwoDigits(month, p);
    *p++ = '-';
    appendTwoDigits(day, p);
    *p++ = ' ';
    appendTwoDigits(secondOfDay / 3600, p);
    *p++ = ':';
    appendTwoDigits(secondOfDay / 60 % 60, p);
    *p++ = ':';
    appendTwoDigits(secondOfDay % 60, p);
}

QString obcMomentText(std::uint32_t seconds)
{
    char text[19];
    char *p = text;
    appendObcMoment(seconds, p);
    return QString::fromLatin1(text, p - text);
}
