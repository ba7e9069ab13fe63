#include "pipelineformats.h"

#include "exportfile.h"
#include "fieldcatalogue.h"
#include "fieldtexts.h"
#include "framelisting.h"
#include "kisslogreader.h"
#include "orderedblocks.h"
#include "valuetexts.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t BlockFrames = 256;
// Twelve characters of up to two bytes each and the arrow between.
constexpr std::size_t CallSignsMax = 12 * 2 + 4;

// The shortest decimal text that reads back as the same double. Whole numbers, most of the
// values, take the integer road.
std::size_t shortestNumber(std::size_t k, std::uint16_t key, char *out)
{
    const double v = catalogueValue(k, key);
    if (std::trunc(v) == v && std::fabs(v) < 1e15 && !(v == 0 && std::signbit(v)))
        return static_cast<std::size_t>(
            std::to_chars(out, out + TextCache::MaxText, static_cast<long long>(v)).ptr - out);
    return static_cast<std::size_t>(std::to_chars(out, out + TextCache::MaxText, v).ptr - out);
}

static_assert(std::ranges::all_of(StatusWords, [](const StatusWord &w) {
    return w.text.size() + 2 <= TextCache::MaxText;
}));

// The texts of every block's values and status words, shared by the formatting threads.
struct Caches
{
    TextCache numbers {shortestNumber, '-'};
    // A field's status word as a JSON value: the word in quotes, or null.
    TextCache status {[](std::size_t k, std::uint16_t key, char *out) {
        const auto word = statusWord(FieldCatalogue[k].index, catalogueValue(k, key));
        // The words are plain ASCII, and short.
        const QByteArray text = word ? '"' + word->toLatin1() + '"' : QByteArray("null");
        std::memcpy(out, text.constData(), static_cast<std::size_t>(text.size()));
        return static_cast<std::size_t>(text.size());
    }};
};

// What each thread keeps from block to block.
struct Scratch
{
    KeyBlock keys;
    std::vector<FrameTable::RawFrame> raw;
    BlockTexts numbers;
    BlockTexts status;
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

// A JSON string of n bytes of UTF-8 at p, which needs 6 * n + 2 bytes of room; where it ends.
char *putJsonString(char *p, const char *utf8, std::size_t n)
{
    static constexpr char Hex[] = "0123456789abcdef";
    *p++ = '"';
    for (std::size_t i = 0; i < n; ++i) {
        const char c = utf8[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            *p++ = '\\';
            *p++ = c;
        } else if (u < 0x20) {
            p = put(p, "\\u00");
            *p++ = Hex[u >> 4];
            *p++ = Hex[u & 15];
        } else {
            *p++ = c;
        }
    }
    *p++ = '"';
    return p;
}

} // namespace

void appendJsonString(const QByteArray &utf8, QByteArray &out)
{
    const qsizetype start = out.size();
    out.resize(start + 6 * utf8.size() + 2);
    char *end = putJsonString(out.data() + start, utf8.constData(),
                              static_cast<std::size_t>(utf8.size()));
    out.resize(end - out.constData());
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

namespace {

// Lower-case hex of every byte, two characters each, four bytes' worth stored at once.
char *appendHex(const FrameTable::RawFrame &frame, char *p)
{
    static constexpr auto Pairs = [] {
        constexpr char Hex[] = "0123456789abcdef";
        std::array<std::uint16_t, 256> pairs {};
        for (std::size_t b = 0; b < 256; ++b) {
            // Stored little-endian below: the high digit first in memory.
            pairs[b] = static_cast<std::uint16_t>(Hex[b >> 4] | Hex[b & 15] << 8);
        }
        return pairs;
    }();
    static_assert(std::endian::native == std::endian::little);
    static_assert(BeaconFrameSize % 4 == 0);
    for (std::size_t i = 0; i < frame.size(); i += 4) {
        const std::uint64_t eight = std::uint64_t {Pairs[frame[i]]}
            | std::uint64_t {Pairs[frame[i + 1]]} << 16 | std::uint64_t {Pairs[frame[i + 2]]} << 32
            | std::uint64_t {Pairs[frame[i + 3]]} << 48;
        std::memcpy(p, &eight, sizeof eight);
        p += sizeof eight;
    }
    return p;
}

void appendIsoMoment(std::uint32_t seconds, char *&p)
{
    char *start = p;
    appendObcMoment(seconds, p);
    start[10] = 'T';
    *p++ = 'Z';
}

// A log's reception times are UTC: one that reads as a date and time is written as the
// on-board time is, ISO 8601 with "Z", so that the two subtract; any other text as it is.
QByteArray isoReceptionTime(const QString &text)
{
    const auto seconds = receptionSeconds(text);
    if (!seconds)
        return text.toUtf8();
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC)
        .addSecs(*seconds)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))
        .toLatin1();
}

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
            m_rx = text.isEmpty() && m_json ? QByteArray("null") : encode(isoReceptionTime(text));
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

// A key of a line's values or status words, at most eight bytes: stored with one write.
struct Key
{
    std::uint64_t bytes = 0;
    std::size_t length = 0;

    explicit Key(const QByteArray &text) : length(static_cast<std::size_t>(text.size()))
    {
        Q_ASSERT(length <= sizeof bytes);
        std::memcpy(&bytes, text.constData(), length);
    }
};

// Writes the key at p, which needs eight bytes of room; where it ends.
char *put(char *p, const Key &key)
{
    std::memcpy(p, &key.bytes, sizeof key.bytes);
    return p + key.length;
}

// The keys of a line's values and status words, made once: "0": then ,"1": ...
struct JsonKeys
{
    std::vector<Key> values;
    std::vector<std::pair<std::size_t, Key>> status;
    std::vector<std::size_t> statusFields;

    JsonKeys()
    {
        for (std::size_t k = 0; k < FieldCatalogue.size(); ++k) {
            const int field = FieldCatalogue[k].index;
            values.emplace_back((k ? QByteArray(",\"") : QByteArray("\""))
                                + QByteArray::number(field) + "\":");
            if (hasStatusWords(field)) {
                statusFields.push_back(k);
                status.emplace_back(k,
                                    Key((status.empty() ? QByteArray("\"") : QByteArray(",\""))
                                        + QByteArray::number(field) + "\":"));
            }
        }
    }
};

} // namespace

namespace {

void appendJsonLines(const FrameTable &frames, std::size_t a, std::size_t b, const Caches &caches,
                     Scratch &scratch, QByteArray &text)
{
    static const JsonKeys jsonKeys;
    const auto &keys = jsonKeys.values;
    const auto &statusKeys = jsonKeys.status;
    scratch.keys.read(frames, a, b);
    caches.numbers.lookUp(scratch.keys, scratch.numbers);
    caches.status.lookUp(scratch.keys, scratch.status, jsonKeys.statusFields);
    scratch.raw.resize(b - a + 1);
    frames.frames(a, b, scratch.raw.data());
    SharedTexts shared(true);
    for (std::size_t n = a; n <= b; ++n) {
        const std::size_t i = n - a;
        const QByteArray &source = shared.source(frames, n);
        const QByteArray &rx = shared.rxTime(frames, n);
        // Room for the fixed parts, the call signs escaped, 61 keys and values, the hex and
        // the status words.
        const qsizetype room
            = 2600 + 6 * CallSignsMax + 61 * TextCache::Room + source.size() + rx.size();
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
        char callSigns[CallSignsMax];
        char *end = callSigns;
        appendCallSigns(frames, n, end);
        p = putJsonString(p, callSigns, static_cast<std::size_t>(end - callSigns));
        p = put(p, ",\"raw\":\"");
        p = appendHex(scratch.raw[i], p);
        p = put(p, "\",\"values\":{");
        for (std::size_t k = 0; k < keys.size(); ++k)
            p = caches.numbers.put(scratch.numbers, k, i, put(p, keys[k]));
        p = put(p, "},\"status\":{");
        for (const auto &[k, key] : statusKeys)
            p = caches.status.put(scratch.status, k, i, put(p, key));
        p = put(p, "}}\n");
        text.resize(p - text.data());
    }
}

void appendDataCsvRows(const FrameTable &frames, std::size_t a, std::size_t b, const Caches &caches,
                       Scratch &scratch, QByteArray &text)
{
    scratch.keys.read(frames, a, b);
    caches.numbers.lookUp(scratch.keys, scratch.numbers);
    SharedTexts shared(false);
    for (std::size_t n = a; n <= b; ++n) {
        const std::size_t i = n - a;
        const QByteArray &source = shared.source(frames, n);
        const QByteArray &rx = shared.rxTime(frames, n);
        const qsizetype start = text.size();
        text.resize(start + 200 + 61 * (TextCache::Room + 1) + source.size() + rx.size());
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
            p = caches.numbers.put(scratch.numbers, k, i, p);
        }
        *p++ = '\r';
        *p++ = '\n';
        text.resize(p - text.data());
    }
}

} // namespace

struct PipelineLines::Scratches
{
    Caches caches;
    ScratchPool<Scratch> pool {[] {
        return std::make_unique<Scratch>();
    }};
};

PipelineLines::PipelineLines(Format format)
    : m_format(format), m_scratches(std::make_unique<Scratches>())
{
}

PipelineLines::~PipelineLines() = default;

void PipelineLines::append(const FrameTable &frames, std::size_t first, std::size_t last,
                           QByteArray &text)
{
    const auto scratch = m_scratches->pool.lease();
    if (m_format == Format::JsonLines)
        appendJsonLines(frames, first, last, m_scratches->caches, *scratch, text);
    else
        appendDataCsvRows(frames, first, last, m_scratches->caches, *scratch, text);
}

bool writeJsonLines(QIODevice &out, const FrameTable &frames, const ExportProgress &progress)
{
    PipelineLines lines(PipelineLines::Format::JsonLines);
    return writeBlocks(
        out, frames,
        [&](std::size_t a, std::size_t b, QByteArray &text) { lines.append(frames, a, b, text); },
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

bool writeDataCsv(QIODevice &out, const FrameTable &frames, const ExportProgress &progress)
{
    PipelineLines rows(PipelineLines::Format::DataCsv);
    return writeFully(out, dataCsvHeader())
        && writeBlocks(
               out, frames,
               [&](std::size_t a, std::size_t b, QByteArray &text) {
                   rows.append(frames, a, b, text);
               },
               progress);
}
