#include "satellitelog.h"

SatelliteLogReader::SatelliteLogReader(const Satellite &satellite) : m_satellite(satellite) { }

SatelliteLogResult SatelliteLogReader::read(const QString &path, const SeeFrame &see,
                                            const KissLogReader::SeeBytes &seeBytes)
{
    SatelliteLogResult result;
    result.file.path = path;
    m_stopped = false;
    const std::uint64_t skippedBefore = m_scanner.skippedBytes();
    auto sink = [&](const KissBlock &b) {
        process(b, result, see);
    };
    const bool opened = readLogChunks(
        result.file, m_buffer, [this] { return !m_stopped; }, {},
        [&](std::span<const std::uint8_t> bytes) {
            if (seeBytes)
                seeBytes(bytes);
            m_scanner.feed(bytes, sink);
        });
    if (!opened)
        return result;
    if (result.file.cancelled) {
        m_scanner.reset(); // a block cut off by the stop is not a block of the file
    } else {
        result.file.openAtEnd = m_scanner.state() == KissScanner::State::InBlock;
        m_scanner.finish(sink);
    }
    result.file.skippedBytes = m_scanner.skippedBytes() - skippedBefore;
    return result;
}

void SatelliteLogReader::feed(std::span<const std::uint8_t> bytes, const QString &source,
                              const SeeFrame &see)
{
    m_fed.file.path = source;
    m_fed.file.opened = true;
    m_fed.file.bytesRead += bytes.size();
    m_scanner.feed(bytes, [&](const KissBlock &b) { process(b, m_fed, see); });
}

void SatelliteLogReader::process(const KissBlock &block, SatelliteLogResult &result,
                                 const SeeFrame &see)
{
    FileReadResult &file = result.file;
    ++file.blocks;
    if (block.overlong)
        ++file.overlongBlocks;
    unescape(block.escaped, m_unescaped);
    const std::span<const std::uint8_t> bytes(m_unescaped);
    const QByteArray text = bytes.empty() ? QByteArray()
                                          : QByteArray(reinterpret_cast<const char *>(&bytes[1]),
                                                       static_cast<qsizetype>(bytes.size() - 1));
    const auto takeTime = [&] {
        ++file.rxTimeBlocks;
        m_rxTime = QString::fromLatin1(text.left(19));
    };
    // A time written the way logs write it is a time, whatever a definition could make of it.
    const bool timeShaped = text.size() >= 19 && text[10] == ' ' && text[13] == ':';
    if (timeShaped && receptionSeconds(QString::fromLatin1(text.left(19)))) {
        takeTime();
        return;
    }
    // Only data blocks (the command nibble 0, any port) carry frames.
    const bool data = !bytes.empty() && (bytes[0] & 0x0F) == 0 && !block.overlong;
    if (data && !m_stopped) {
        m_satellite.read(text, m_read);
        if (m_read.ok()) {
            ++file.beacons;
            const SatelliteFrame frame {++m_number, file.path, m_rxTime, text, m_read.root.get()};
            if (!m_rxTime.isEmpty()) {
                if (result.firstRx.isEmpty())
                    result.firstRx = m_rxTime;
                result.lastRx = m_rxTime;
            }
            if (see && !see(frame))
                m_stopped = true;
            return;
        }
    }
    if (isReceptionTimeBlock(bytes, block.overlong, block.holds201BeyondStored)) {
        takeTime();
        return;
    }
    ++file.otherBlocks;
}
