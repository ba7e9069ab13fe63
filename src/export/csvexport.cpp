#include "csvexport.h"

#include "exportfile.h"
#include "fieldcatalogue.h"
#include "valuetexts.h"

#include <QIODevice>

#include <array>
#include <vector>

namespace {

// A locale's decimal separator and minus sign as single Latin-1 bytes, where they are.
char latin1Sign(const QString &sign, char fallback)
{
    return sign.size() == 1 && sign.front().unicode() < 256
        ? static_cast<char>(sign.front().unicode())
        : fallback;
}

} // namespace

bool writeCsv(QIODevice &out, const FrameTable &frames, const QLocale &locale)
{
    QByteArray header;
    for (const auto &entry : FieldCatalogue) {
        header += fieldCaption(entry).toLatin1();
        header += ';';
    }
    header += "\r\n";
    if (!writeFully(out, header))
        return false;

    const char point = latin1Sign(locale.decimalPoint(), '.');
    const char minus = latin1Sign(locale.negativeSign(), '-');
    const bool localize = point != '.' || minus != '-';
    std::array<const DecodeRule *, FieldCatalogue.size()> rules {};
    for (std::size_t k = 0; k < FieldCatalogue.size(); ++k)
        rules[k] = decodeRuleFor(FieldCatalogue[k].index);

    // A plain byte buffer: a million frames make 60 million values, and every nanosecond
    // per value is most of a minute over a year of logs.
    constexpr std::size_t BufferSize = 1 << 20;
    constexpr std::size_t LineRoom = FieldCatalogue.size() * 33 + 2;
    std::vector<char> buffer(BufferSize);
    char *const begin = buffer.data();
    char *p = begin;
    auto flush = [&] {
        const auto n = static_cast<qint64>(p - begin);
        p = begin;
        return writeFully(out, begin, n);
    };

    for (std::size_t n = 1; n <= frames.count(); ++n) {
        if (static_cast<std::size_t>(p - begin) + LineRoom > BufferSize && !flush())
            return false;
        const auto frame = frames.frame(n);
        for (const DecodeRule *rule : rules) {
            // Fields 12 and 13 have no rule: their value is always 0.
            const std::size_t len = generalNumberChars(rule ? decodeValue(*rule, frame) : 0.0, p);
            if (localize) {
                for (char *c = p; c < p + len; ++c)
                    *c = *c == '.' ? point : *c == '-' ? minus : *c;
            }
            p += len;
            *p++ = ';';
        }
        *p++ = '\r';
        *p++ = '\n';
    }
    return flush();
}
