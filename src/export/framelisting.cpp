#include "framelisting.h"

#include "beacondecoder.h"
#include "fieldcatalogue.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace {

// AX.25 shifts each address character left by one bit; an odd byte rounds half to even.
// The same character the window shows, as UTF-8.
void appendCallSignChar(std::uint8_t byte, char *&p)
{
    const int half = byte >> 1;
    const int c = half + ((byte & 1) && (half & 1) ? 1 : 0);
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
    } else { // 128 at most
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
}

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
    const unsigned yearOfEra
        = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const auto year = static_cast<unsigned>(era * 400 + yearOfEra + (month <= 2 ? 1 : 0));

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

void FrameListing::update()
{
    for (std::size_t i = m_rxTimes.size(); i < m_frames.rxTimeCount(); ++i)
        m_rxTimes.push_back(m_frames.rxTimeText(i).toUtf8());
}

void FrameListing::appendLines(std::size_t first, std::size_t last, QByteArray &out) const
{
    // Number, tabs and the fixed-width parts come to under 90 bytes besides the reception
    // time text.
    constexpr std::size_t FixedRoom = 96;
    out.reserve(out.size() + static_cast<qsizetype>((last - first + 1) * (FixedRoom + 24)));
    for (std::size_t n = first; n <= last; ++n) {
        const QByteArray &rx = m_rxTimes[m_frames.rxTimeIndex(n)];
        const auto start = out.size();
        out.resize(start + static_cast<qsizetype>(FixedRoom) + rx.size());
        char *const begin = out.data() + start;
        char *p = std::to_chars(begin, begin + 24, static_cast<unsigned long long>(n)).ptr;
        *p++ = '\t';
        p = std::copy(rx.begin(), rx.end(), p);
        *p++ = '\t';

        const auto f = [&](std::size_t index) {
            return m_frames.byte(n, index);
        };
        appendCallSigns(m_frames, n, p);
        *p++ = '\t';

        appendObcMoment(obcSecondsOf(m_frames, n), p);
        *p++ = '\t';

        static constexpr char Hex[] = "0123456789ABCDEF";
        for (int pos = 74; pos >= 67; --pos) {
            const std::uint8_t b = f(static_cast<std::size_t>(pos - 1));
            *p++ = ' ';
            if (b >= 16)
                *p++ = Hex[b >> 4];
            *p++ = Hex[b & 15];
        }
        *p++ = '\n';
        out.resize(p - out.data());
    }
}

void appendCallSigns(const FrameTable &frames, std::size_t n, char *&p)
{
    for (std::size_t index = 7; index <= 12; ++index)
        appendCallSignChar(frames.byte(n, index), p);
    for (const char c : {' ', '-', '>', ' '})
        *p++ = c;
    for (std::size_t index = 0; index <= 5; ++index)
        appendCallSignChar(frames.byte(n, index), p);
}

void catalogueColumns(const FrameTable &frames, std::size_t first, std::size_t last, double *out)
{
    const std::size_t count = last - first + 1;
    for (std::size_t k = 0; k < FieldCatalogue.size(); ++k) {
        double *column = out + k * count;
        if (const DecodeRule *rule = decodeRuleFor(FieldCatalogue[k].index))
            frames.column(*rule, first, last, column);
        else
            std::fill(column, column + count, 0.0);
    }
}
