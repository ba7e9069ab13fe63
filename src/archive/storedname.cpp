/*
 * Turns names into text a UTF-8 column can hold and back, in one left-to-right pass each way; the
 * two functions mirror each other, so a change to the escapes in one needs its counterpart in the
 * other.
 */
#include "storedname.h"

namespace {

// The surrogates pathFromNative uses for bytes 0x80 to 0xFF that are not UTF-8.
bool isStrayByte(QChar c)
{
    return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF;
}

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

QString storedName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (isStrayByte(c)) {
            // Two lowercase hex digits, zero-padded: 0xDC80 becomes \x80 and 0xDCFF becomes \xff.
            out += QStringLiteral("\\x%1").arg(c.unicode() - 0xDC00, 2, 16, QLatin1Char('0'));
            continue;
        }
        out += c;
        // Doubled where what follows would otherwise make it an escape.
        if (c == QLatin1Char('\\') && i + 1 < name.size()
            && (name[i + 1] == QLatin1Char('x') || name[i + 1] == QLatin1Char('\\')
                || isStrayByte(name[i + 1])))
            out += c;
    }
    return out;
}

QString nameFromStored(const QString &stored)
{
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar c = stored[i];
        if (c == QLatin1Char('\\') && i + 1 < stored.size()) {
            if (stored[i + 1] == QLatin1Char('\\')) {
                out += c;
                ++i;
                continue;
            }
            if (stored[i + 1] == QLatin1Char('x') && i + 3 < stored.size()) {
                const int high = hexValue(stored[i + 2]);
                const int low = hexValue(stored[i + 3]);
                const int byte = high * 16 + low;
                // storedName escapes no byte below 0x80, so \x41 stays four plain characters. The
                // sign tests turn away pairs where hexValue met a character that is no hex digit.
                if (high >= 0 && low >= 0 && byte >= 0x80) {
                    out += QChar(static_cast<char16_t>(0xDC00 + byte));
                    i += 3;
                    continue;
                }
            }
        }
        // A backslash that begins neither a pair nor a valid escape stands for itself, so C:\logs
        // comes back unchanged.
        out += c;
    }
    return out;
}
