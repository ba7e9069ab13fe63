/*
 * Works out what the frames of an import batch are stored with. The ImportRows constructor
 * converts the times up front, so that the accessors mostly look up by index. OccurrenceCounter
 * numbers identical blocks, and isoMoment writes the text for both kinds of time.
 */
#include "importrows.h"

#include "fieldcatalogue.h"
#include "frametimes.h"
#include "kisslogreader.h"

#include <QDateTime>

#include <cstring>

QByteArray isoMoment(std::int64_t seconds)
{
    if (seconds >= 0 && seconds <= std::numeric_limits<std::uint32_t>::max()) {
        char text[20];
        char *p = text;
        appendObcMoment(static_cast<std::uint32_t>(seconds), p);
        // Index 10 lies between date and time.
        text[10] = 'T';
        *p++ = 'Z';
        return QByteArray(text, p - text);
    }
    // Moments before 2000 or past 32 bits come here: -1 gives 1999-12-31T23:59:59Z.
    const QDateTime moment = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).addSecs(seconds);
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1();
}

ImportRows::ImportRows(const ImportBatch &batch) : m_batch(batch)
{
    const std::size_t n = size();
    m_seconds.resize(n);
    m_rxOf.resize(n);
    if (n == 0)
        return;
    // No index equals this start value, so the first frame adds an entry: indexes 4, 4, 7 give two
    // entries in m_rx and 0, 0, 1 in m_rxOf.
    std::size_t lastIndex = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < n; ++i) {
        m_seconds[i] = obcSecondsOf(*batch.frames, frame(i));
        // Frames share their reception time with their neighbours.
        const std::size_t index = batch.frames->rxTimeIndex(frame(i));
        if (index != lastIndex) {
            lastIndex = index;
            const QString &text = batch.frames->rxTimeText(index);
            Rx rx {text.toUtf8(), text.isEmpty() ? std::nullopt : receptionSeconds(text), {}};
            if (rx.seconds)
                rx.iso = isoMoment(*rx.seconds);
            m_rx.push_back(std::move(rx));
        }
        m_rxOf[i] = static_cast<std::uint32_t>(m_rx.size() - 1);
    }
}

QByteArray ImportRows::obcTime(std::size_t i) const
{
    return isoMoment(m_seconds[i]);
}

std::size_t OccurrenceCounter::Hash::operator()(const FrameTable::RawFrame &raw) const
{
    // FNV-1a over the bytes that differ most between beacons: time, counters and values.
    std::uint64_t h = 1469598103934665603ull;
    // Frames alike from byte 16 on share a hash, but the map still compares them whole.
    for (std::size_t i = 16; i < raw.size(); ++i)
        h = (h ^ raw[i]) * 1099511628211ull;
    return static_cast<std::size_t>(h);
}

std::uint32_t OccurrenceCounter::next(const FrameTable::RawFrame &raw, const QString &rxTime)
{
    constexpr std::size_t Bound = 1 << 16;
    if (rxTime != m_rxTime || m_seen.size() >= Bound) {
        m_seen.clear();
        m_rxTime = rxTime;
    }
    // Blocks A, B, A of one time get 0, 0, 1.
    return m_seen[raw]++;
}
