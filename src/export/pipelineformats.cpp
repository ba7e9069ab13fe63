#include "pipelineformats.h"

#include "exportfile.h"
#include "fieldcatalogue.h"
#include "framelisting.h"
#include "orderedblocks.h"
#include "valuetexts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t BlockFrames = 1024;

// The shortest decimal text that reads back as the same double, at p. Whole numbers, most
// of the values, take the integer road; the others are looked up among the texts made
// last for the field, as a field's fractions repeat from frame to frame.
class Numbers
{
public:
    void write(std::size_t field, double v, char *&p)
    {
        if (std::trunc(v) == v && std::fabs(v) < 1e15 && !(v == 0 && std::signbit(v))) {
            p = std::to_chars(p, p + 24, static_cast<long long>(v)).ptr;
            return;
        }
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        Entry &e = m_entries[field * Slots + ((bits * 0x9E3779B97F4A7C15ULL) >> (64 - SlotBits))];
        if (e.length == 0 || e.bits != bits) {
            e.bits = bits;
            e.length = static_cast<std::uint8_t>(
                std::to_chars(e.text.data(), e.text.data() + e.text.size(), v).ptr - e.text.data());
        }
        std::memcpy(p, e.text.data(), e.length);
        p += e.length;
    }

private:
    static constexpr int SlotBits = 6;
    static constexpr std::size_t Slots = std::size_t {1} << SlotBits;
    struct Entry
    {
        std::uint64_t bits = 0;
        std::uint8_t length = 0;
        std::array<char, 32> text {};
    };
    std::vector<Entry> m_entries = std::vector<Entry>(FieldCatalogue.size() * Slots);
};

char *put(char *p, const QByteArray &text)
{
    std::memcpy(p, text.constData(), static_cast<std::size_t>(text.size()));
    return p + text.size();
}

template<std::size_t N> char *put(char *p, const char (&text)[N])
{
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

void appendJsonString(const QByteArray &utf8, QByteArray &out)
{
    static constexpr char Hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += Hex[u >> 4];
            out += Hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

// RFC 4180: quoted when it holds a comma, a quote or a line end; quotes doubled.
void appendCsvField(const QByteArray &utf8, QByteArray &out)
{
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n')
        && !utf8.contains('\r')) {
        out += utf8;
        return;
    }
    out += '"';
    for (const char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void appendIsoMoment(std::uint32_t seconds, char *&p)
{
    char *start = p;
    appendObcMoment(seconds, p);
    start[10] = 'T';
    *p++ = 'Z';
}

QByteArray callSigns(const FrameTable &frames, std::size_t n)
{
    char text[40];
    char *p = text;
    appendCallSigns(frames, n, p);
    return QByteArray(text, static_cast<qsizetype>(p - text));
}

// Everything a block of frames needs besides its values: decoded field by field, as the
// chart does, and the texts each source and reception time share.
struct Block
{
    std::size_t first = 0;
    std::size_t count = 0;
    std::vector<double> values; // [field k * count + i]

    Block(const FrameTable &frames, std::size_t a, std::size_t b) : first(a), count(b - a + 1)
    {
        values.resize(FieldCatalogue.size() * count);
        catalogueColumns(frames, a, b, values.data());
    }
    double value(std::size_t k, std::size_t n) const { return values[k * count + (n - first)]; }
};

// Texts that frames share, made once per block.
class SharedTexts
{
public:
    explicit SharedTexts(bool json) : m_json(json) { }
    const QByteArray &source(const FrameTable &frames, std::size_t n)
    {
        const QString &path = frames.sourcePath(n);
        if (&path != m_sourceKey) {
            m_sourceKey = &path;
            m_source = encode(path.toUtf8());
        }
        return m_source;
    }
    const QByteArray &rxTime(const FrameTable &frames, std::size_t n)
    {
        const std::size_t index = frames.rxTimeIndex(n);
        if (index != m_rxKey) {
            m_rxKey = index;
            const QString &text = frames.rxTimeText(index);
            m_rx = text.isEmpty() && m_json ? QByteArray("null") : encode(text.toUtf8());
        }
        return m_rx;
    }

private:
    QByteArray encode(const QByteArray &utf8) const
    {
        QByteArray out;
        if (m_json)
            appendJsonString(utf8, out);
        else
            appendCsvField(utf8, out);
        return out;
    }

    bool m_json;
    const QString *m_sourceKey = nullptr;
    QByteArray m_source;
    std::size_t m_rxKey = static_cast<std::size_t>(-1);
    QByteArray m_rx;
};

bool writeBlocks(QIODevice &out, const FrameTable &frames,
                 const std::function<void(std::size_t, std::size_t, QByteArray &)> &format,
                 const ExportProgress &progress)
{
    if (frames.isEmpty())
        return true;
    return formatInOrder(
        1, frames.count(), BlockFrames, format,
        [&](const QByteArray &text) { return writeFully(out, text); }, progress);
}

} // namespace

namespace {

// The keys of a line's values and status words, made once: "0": then ,"1": ...
struct JsonKeys
{
    std::array<QByteArray, FieldCatalogue.size()> values;
    std::vector<std::pair<std::size_t, QByteArray>> status;

    JsonKeys()
    {
        for (std::size_t k = 0; k < values.size(); ++k) {
            const int field = FieldCatalogue[k].index;
            values[k]
                = (k ? QByteArray(",\"") : QByteArray("\"")) + QByteArray::number(field) + "\":";
            if (hasStatusWords(field))
                status.emplace_back(k,
                                    (status.empty() ? QByteArray("\"") : QByteArray(",\""))
                                        + QByteArray::number(field) + "\":");
        }
    }
};

} // namespace

void appendJsonLines(const FrameTable &frames, std::size_t a, std::size_t b, QByteArray &text)
{
    static const JsonKeys jsonKeys;
    const auto &keys = jsonKeys.values;
    const auto &statusKeys = jsonKeys.status;
    static constexpr char Hex[] = "0123456789abcdef";
    const Block block(frames, a, b);
    SharedTexts shared(true);
    Numbers numbers;
    QByteArray callSignText;
    for (std::size_t n = a; n <= b; ++n) {
        const QByteArray &source = shared.source(frames, n);
        const QByteArray &rx = shared.rxTime(frames, n);
        callSignText.clear();
        appendJsonString(callSigns(frames, n), callSignText);
        // Room for the fixed parts, 61 keys and numbers, the hex and the status words.
        const qsizetype room = 2600 + source.size() + rx.size() + callSignText.size();
        const qsizetype start = text.size();
        text.resize(start + room);
        char *p = text.data() + start;
        p = put(p, "{\"frame\":");
        p = std::to_chars(p, p + 24, static_cast<unsigned long long>(n)).ptr;
        p = put(p, ",\"source\":");
        p = put(p, source);
        p = put(p, ",\"rx_time\":");
        p = put(p, rx);
        p = put(p, ",\"obc_time\":\"");
        appendIsoMoment(obcSecondsOf(frames, n), p);
        p = put(p, "\",\"callsigns\":");
        p = put(p, callSignText);
        p = put(p, ",\"raw\":\"");
        for (std::size_t i = 0; i < BeaconFrameSize; ++i) {
            const std::uint8_t byte = frames.byte(n, i);
            *p++ = Hex[byte >> 4];
            *p++ = Hex[byte & 15];
        }
        p = put(p, "\",\"values\":{");
        for (std::size_t k = 0; k < keys.size(); ++k) {
            p = put(p, keys[k]);
            numbers.write(k, block.value(k, n), p);
        }
        p = put(p, "},\"status\":{");
        for (const auto &[k, key] : statusKeys) {
            p = put(p, key);
            const auto word = statusWord(FieldCatalogue[k].index, block.value(k, n));
            if (word) {
                *p++ = '"';
                const QByteArray latin = word->toLatin1(); // the words are plain ASCII
                p = put(p, latin);
                *p++ = '"';
            } else {
                p = put(p, "null");
            }
        }
        p = put(p, "}}\n");
        text.resize(p - text.data());
    }
}

bool writeJsonLines(QIODevice &out, const FrameTable &frames, const ExportProgress &progress)
{
    return writeBlocks(
        out, frames,
        [&](std::size_t a, std::size_t b, QByteArray &text) {
            appendJsonLines(frames, a, b, text);
        },
        progress);
}

QByteArray dataCsvHeader()
{
    QByteArray header = "frame,source,rx_time,obc_time";
    for (const auto &entry : FieldCatalogue) {
        QByteArray caption = fieldCaption(entry).toUtf8();
        // Readers key a row by its column names (csv.DictReader keeps one of two alike,
        // pandas renames one), so fields that share a caption are told apart by index.
        const auto sharing
            = std::count_if(FieldCatalogue.begin(), FieldCatalogue.end(),
                            [&](const FieldSpec &other) { return other.caption == entry.caption; });
        if (sharing > 1)
            caption += " (" + QByteArray::number(entry.index) + ")";
        const auto unit = fieldUnit(entry);
        if (unit && !unit->isEmpty())
            caption += " [" + unit->toUtf8() + "]";
        header += ',';
        appendCsvField(caption, header);
    }
    header += "\r\n";
    return header;
}

void appendDataCsvRows(const FrameTable &frames, std::size_t a, std::size_t b, QByteArray &text)
{
    const Block block(frames, a, b);
    SharedTexts shared(false);
    Numbers numbers;
    for (std::size_t n = a; n <= b; ++n) {
        const QByteArray &source = shared.source(frames, n);
        const QByteArray &rx = shared.rxTime(frames, n);
        const qsizetype start = text.size();
        text.resize(start + 2200 + source.size() + rx.size());
        char *p = text.data() + start;
        p = std::to_chars(p, p + 24, static_cast<unsigned long long>(n)).ptr;
        *p++ = ',';
        p = put(p, source);
        *p++ = ',';
        p = put(p, rx);
        *p++ = ',';
        appendIsoMoment(obcSecondsOf(frames, n), p);
        for (std::size_t k = 0; k < FieldCatalogue.size(); ++k) {
            *p++ = ',';
            numbers.write(k, block.value(k, n), p);
        }
        *p++ = '\r';
        *p++ = '\n';
        text.resize(p - text.data());
    }
}

bool writeDataCsv(QIODevice &out, const FrameTable &frames, const ExportProgress &progress)
{
    return writeFully(out, dataCsvHeader())
        && writeBlocks(
               out, frames,
               [&](std::size_t a, std::size_t b, QByteArray &text) {
                   appendDataCsvRows(frames, a, b, text);
               },
               progress);
}
