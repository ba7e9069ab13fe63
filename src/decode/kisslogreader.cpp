#include "kisslogreader.h"

#include "systemfile.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <poll.h>
#include <unistd.h>

QString openErrorMessage(const FileReadResult &result)
{
    return QStringLiteral("The following error with %1 occured: \r\nError # %2\r\n%3")
        .arg(result.path)
        .arg(result.errorNumber)
        .arg(result.errorText);
}

namespace {

bool isDigit(std::uint8_t c)
{
    return c >= '0' && c <= '9';
}

// "dddd-dd-dd", "dd.dd.dddd" and the like: ten characters, eight digits, two separators.
bool isDateText(std::span<const std::uint8_t> t)
{
    int digits = 0;
    int separators = 0;
    for (const auto c : t) {
        if (isDigit(c))
            ++digits;
        else if (c == '-' || c == '.' || c == '/')
            ++separators;
    }
    return t.size() == 10 && digits == 8 && separators == 2 && isDigit(t[0]) && isDigit(t[9]);
}

bool isTimeText(std::span<const std::uint8_t> t)
{
    return t.size() == 8 && isDigit(t[0]) && isDigit(t[1]) && t[2] == ':' && isDigit(t[3])
        && isDigit(t[4]) && t[5] == ':' && isDigit(t[6]) && isDigit(t[7]);
}

bool startsWithDateTime(std::span<const std::uint8_t> text)
{
    return text.size() >= 19 && isDateText(text.first(10)) && text[10] == ' '
        && isTimeText(text.subspan(11, 8));
}

bool contains201(std::span<const std::uint8_t> bytes)
{
    constexpr std::string_view needle = "201";
    const std::string_view hay(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return hay.find(needle) != std::string_view::npos;
}

// Whether the descriptor has something to read (data or its end) within the time given;
// -1 with errno set on an error.
int waitForData(int fd, int timeoutMs)
{
    pollfd p {fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs);
}

int digits(const QString &s, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

std::optional<std::int64_t> receptionSeconds(const QString &rxTime)
{
    if (rxTime.size() < 19 || rxTime[10] != QLatin1Char(' ') || rxTime[13] != QLatin1Char(':')
        || rxTime[16] != QLatin1Char(':'))
        return std::nullopt;
    int year = -1, month = -1, day = -1;
    const QChar sep = rxTime[4];
    if ((sep == QLatin1Char('-') || sep == QLatin1Char('/')) && rxTime[7] == sep) {
        year = digits(rxTime, 0, 4);
        month = digits(rxTime, 5, 2);
        day = digits(rxTime, 8, 2);
    } else if (rxTime[2] == QLatin1Char('.') && rxTime[5] == QLatin1Char('.')) {
        day = digits(rxTime, 0, 2);
        month = digits(rxTime, 3, 2);
        year = digits(rxTime, 6, 4);
    }
    const QDate date(year, month, day);
    const QTime time(digits(rxTime, 11, 2), digits(rxTime, 14, 2), digits(rxTime, 17, 2));
    if (year < 0 || !date.isValid() || !time.isValid())
        return std::nullopt;
    return secondsSince2000(QDateTime(date, time, Qt::UTC));
}

bool isReceptionTimeBlock(std::span<const std::uint8_t> block, bool overlong,
                          bool holds201BeyondStored)
{
    if (!overlong && block.size() == BeaconBlockSize)
        return false;
    if (holds201BeyondStored || contains201(block))
        return true;
    return !block.empty() && startsWithDateTime(block.subspan(1));
}

void KissLogReader::settleFrameBytes()
{
    if (m_frameBytesBehind) {
        const auto &last = m_staged[m_stagedCount - 1];
        std::copy(last.begin(), last.end(), m_frameBytes.begin());
        m_frameBytesBehind = false;
    }
}

void KissLogReader::appendStaged(FrameTable &table)
{
    settleFrameBytes();
    table.append(std::span<const FrameTable::RawFrame>(m_staged.data(), m_stagedCount), m_rxTime);
    m_stagedCount = 0;
}

KissLogReader::BlockKind KissLogReader::processBlock(const KissBlock &block, FrameTable &table)
{
    // Most blocks hold no escape at all and are read where they lie.
    std::span<const std::uint8_t> bytes = block.escaped;
    if (!bytes.empty() && std::memchr(bytes.data(), kiss::Fesc, bytes.size())) {
        unescape(block.escaped, m_unescaped);
        bytes = m_unescaped;
    }

    // A block of beacon length is never a reception time, so the two kinds never overlap.
    if (!block.overlong && bytes.size() == BeaconBlockSize) {
        std::copy_n(bytes.begin() + 1, BeaconFrameSize, m_staged[m_stagedCount++].begin());
        m_frameBytesBehind = true;
        if (m_stagedCount == StagedFrames)
            appendStaged(table);
        return BlockKind::Beacon;
    }

    // A shorter block leaves the slots past its end as the beacon before it left them.
    settleFrameBytes();
    if (!bytes.empty()) {
        const auto stored = std::min(bytes.size() - 1, FrameBytesSlots);
        std::copy_n(bytes.begin() + 1, stored, m_frameBytes.begin());
    }

    if (isReceptionTimeBlock(bytes, block.overlong, block.holds201BeyondStored)) {
        appendStaged(table); // the beacons before it keep the time they came with
        const auto text = bytes.subspan(1);
        m_lastRxTime = QString::fromLatin1(reinterpret_cast<const char *>(text.data()),
                                           static_cast<qsizetype>(text.size()));
        m_rxTime = m_lastRxTime.left(19);
        return BlockKind::ReceptionTime;
    }
    return BlockKind::Other;
}

void KissLogReader::countBlock(const KissBlock &block, BlockKind kind, FileReadResult &result)
{
    ++result.blocks;
    switch (kind) {
    case BlockKind::Beacon:
        ++result.beacons;
        break;
    case BlockKind::ReceptionTime:
        ++result.rxTimeBlocks;
        break;
    case BlockKind::Other:
        ++result.otherBlocks;
        break;
    }
    if (block.overlong)
        ++result.overlongBlocks;
}

void KissLogReader::readBytes(std::span<const std::uint8_t> bytes, FrameTable &table)
{
    auto sink = [&](const KissBlock &b) {
        processBlock(b, table);
    };
    m_scanner.feed(bytes, sink);
    m_scanner.finish(sink);
    appendStaged(table);
}

bool readLogChunks(FileReadResult &result, std::vector<std::uint8_t> &buffer,
                   const KissLogReader::KeepReading &keepReading,
                   const std::function<void()> &opened,
                   const std::function<void(std::span<const std::uint8_t>)> &chunk)
{
    // Non-blocking, so that opening a FIFO no program writes to does not wait for one.
    const ReadOnlyFile file(result.path);
    int openError = file.error();
    if (!openError && file.isFolder())
        openError = EISDIR;
    if (openError) {
        result.errorNumber = openError;
        result.errorText = systemError(openError);
        return false;
    }
    result.opened = true;
    if (opened)
        opened();
    // A regular file always has data or its end; anything else may make the reader wait.
    const bool mayWait = !file.isRegular();
    const int fd = file.descriptor();

    constexpr std::size_t ChunkSize = 1 << 20;
    buffer.resize(ChunkSize);
    for (;;) {
        if (keepReading && !keepReading()) {
            result.cancelled = true;
            break;
        }
        if (mayWait) {
            const int ready = waitForData(fd, keepReading ? KissLogReader::WaitSliceMs : -1);
            if (ready == 0 || (ready < 0 && errno == EINTR))
                continue;
        }
        const auto n = ::read(fd, buffer.data(), ChunkSize);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            result.readFailed = true;
            result.errorNumber = errno;
            result.errorText = systemError(errno);
            break;
        }
        if (n == 0)
            break;
        result.bytesRead += static_cast<std::uint64_t>(n);
        chunk(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    }
    return true;
}

FileReadResult KissLogReader::read(const QString &path, FrameTable &table,
                                   const KeepReading &keepReading, const SeeBytes &seeBytes)
{
    FileReadResult result;
    result.path = path;
    const std::uint64_t skippedBefore = m_scanner.skippedBytes();
    const std::size_t framesBefore = table.count();
    auto sink = [&](const KissBlock &b) {
        countBlock(b, processBlock(b, table), result);
    };
    const bool opened = readLogChunks(
        result, m_readBuffer, keepReading, [&] { table.beginSource(path); },
        [&](std::span<const std::uint8_t> bytes) {
            if (seeBytes)
                seeBytes(bytes);
            m_scanner.feed(bytes, sink);
            appendStaged(table);
        });
    if (!opened)
        return result;
    if (result.cancelled) {
        m_scanner.reset(); // a block cut off by the stop is not a block of the file
    } else {
        result.openAtEnd = m_scanner.state() == KissScanner::State::InBlock;
        m_scanner.finish(sink);
        appendStaged(table);
    }
    // Nothing more is appended for now: the slab prepared for it would only add to the peak.
    table.releaseSpare();
    result.skippedBytes = m_scanner.skippedBytes() - skippedBefore;
    // A file's frames follow one another at the end of the table (unless keepReading took
    // them out as they came).
    if (table.count() > framesBefore && table.count() - framesBefore == result.beacons) {
        result.firstFrame = framesBefore + 1;
        result.lastFrame = table.count();
    }
    return result;
}
