/*
 * Scans raw TNC bytes into KISS blocks and sends each to two places: beacons to the frame table,
 * and every block to a buffer that takeRecording() empties. The clock is asked as a block
 * completes, and the time written last is remembered so that beacons within one second share one
 * time block.
 */
#include "livereceiver.h"

#include "beacondecoder.h"

QString receptionTimeText(const QDateTime &utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString recordingName(const QDateTime &utcStart)
{
    return QStringLiteral("corvex-") + utcStart.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"))
        + QStringLiteral(".kss");
}

LiveReceiver::LiveReceiver(FrameTable &table, Clock clock)
    : m_table(table),
      m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); })
{
}

std::size_t LiveReceiver::feed(std::span<const std::uint8_t> bytes)
{
    m_counts.bytes += bytes.size();
    const auto before = m_counts.beacons;
    m_scanner.feed(bytes, [this](const KissBlock &b) { block(b); });
    return static_cast<std::size_t>(m_counts.beacons - before);
}

void LiveReceiver::connectionLost()
{
    // Without this the start of a cut-off block would join the first bytes of the next connection.
    m_scanner.reset();
}

QByteArray LiveReceiver::takeRecording()
{
    QByteArray out;
    out.swap(m_recording);
    return out;
}

void LiveReceiver::block(const KissBlock &b)
{
    unescape(b.escaped, m_unescaped);
    const bool beacon = !b.overlong && m_unescaped.size() == BeaconBlockSize;
    // The low four bits of a KISS block's first byte are the command, 0 for data, and the high
    // four the port, so 0x10 is data on port 1.
    const bool data = !b.overlong && !m_unescaped.empty() && (m_unescaped[0] & 0x0F) == 0;
    if (beacon || (m_stampEveryFrame && data)) {
        const QString rxTime = receptionTimeText(m_clock());
        // A reception-time block only when the second moved on, or when another block in
        // between might itself read as one.
        if (rxTime != m_lastWrittenTime) {
            m_recording += char(kiss::Fend);
            m_recording += char(0);
            m_recording += rxTime.toLatin1();
            m_recording += char(kiss::Fend);
            m_lastWrittenTime = rxTime;
        }
    }
    if (beacon) {
        // The first byte is the KISS command, so the frame starts one further on.
        // m_lastWrittenTime equals this beacon's time here, whether it was just written or already
        // stood.
        m_table.append(BeaconFrame(m_unescaped.data() + 1, BeaconFrameSize), m_lastWrittenTime);
        ++m_counts.beacons;
    } else {
        ++m_counts.otherBlocks;
        // Forces a time block before the next beacon even in the same second: two beacons in a row
        // share one, but with another block between them each has its own.
        m_lastWrittenTime.clear();
    }
    // The block as it came, still escaped.
    m_recording += char(kiss::Fend);
    m_recording.append(reinterpret_cast<const char *>(b.escaped.data()),
                       static_cast<qsizetype>(b.escaped.size()));
    m_recording += char(kiss::Fend);
}
