/*
 * Writes frames as tab-separated lines of UTF-8 text, straight into the output's buffer through a
 * moving pointer. update first converts the reception times that are new in the frame table, and
 * appendLines then only reads them, which lets several threads format different ranges into their
 * own buffers. The call signs are decoded by a helper that is also offered to other code.
 */
#include "framelisting.h"

#include "beacondecoder.h"
#include "frametimes.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace {

// AX.25 shifts each address character left by one bit; an odd byte rounds half to even.
// The same character the window shows, as UTF-8.
void appendCallSignChar(std::uint8_t byte, char *&p)
{
    const int half = byte >> 1;
    // Byte 0x83 is 65.5 when halved and becomes 66, while 0x81 is 64.5 and stays 64. Only 0xFF
    // reaches 128, which needs the two-byte form.
    const int c = half + ((byte & 1) && (half & 1) ? 1 : 0);
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
    } else { // 128 at most
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

void FrameListing::update()
{
    // Continues after the texts already held. It may reallocate the vector, so it must not run
    // while appendLines is reading.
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
        // Taken after the resize, which may move the buffer.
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
        // Highest position first, each byte after a space and without a leading zero: 0x0A becomes
        // " A" and 0 becomes " 0".
        for (int pos = 74; pos >= 67; --pos) {
            const std::uint8_t b = f(static_cast<std::size_t>(pos - 1));
            *p++ = ' ';
            if (b >= 16)
                *p++ = Hex[b >> 4];
            *p++ = Hex[b & 15];
        }
        *p++ = '\n';
        // Cuts off the unused part of the room, so the next line starts right here.
        out.resize(p - out.data());
    }
}

void appendCallSigns(const FrameTable &frames, std::size_t n, char *&p)
{
    // An AX.25 header holds the destination before the source, so the later bytes are printed
    // first; byte 6, between the two, is skipped.
    for (std::size_t index = 7; index <= 12; ++index)
        appendCallSignChar(frames.byte(n, index), p);
    for (const char c : {' ', '-', '>', ' '})
        *p++ = c;
    for (std::size_t index = 0; index <= 5; ++index)
        appendCallSignChar(frames.byte(n, index), p);
}
