// A compiled program's texts, decoded as the interpreter decodes them.
#include "ksprogramcode.h"

#include <QStringDecoder>

#include <algorithm>

namespace kscode {

// Appends the text to out as UTF-8; Latin-1 and pure ASCII input is written straight in, without a
// QString between.
void appendText(const std::uint8_t *bytes, std::size_t n, const Encoding &encoding,
                std::string &out)
{
    if (encoding.kind == Encoding::Kind::Latin1) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = bytes[i];
            if (b < 0x80) {
                out += static_cast<char>(b);
            } else {
                // Two bytes of UTF-8: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
                out += static_cast<char>(0xC0 | (b >> 6));
                out += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
        return;
    }
    const auto *chars = reinterpret_cast<const char *>(bytes);
    // Input with higher bytes goes through the decoder, since it may hold malformed sequences.
    if (encoding.kind == Encoding::Kind::Utf8
        && std::all_of(bytes, bytes + n, [](std::uint8_t b) { return b < 0x80; })) {
        out.append(chars, n);
        return;
    }
    const QByteArrayView view(chars, static_cast<qsizetype>(n));
    QStringDecoder decoder(encoding.name.toUtf8().constData());
    // A name Qt cannot decode is read as Latin-1, a character for each byte.
    const QByteArray utf8
        = decoder.isValid() ? QString(decoder(view)).toUtf8() : QString::fromLatin1(view).toUtf8();
    out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

} // namespace kscode
