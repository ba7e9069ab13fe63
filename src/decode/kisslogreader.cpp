#include "kisslogreader.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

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

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};

} // namespace

bool isReceptionTimeBlock(std::span<const std::uint8_t> block, bool overlong,
                          bool holds201BeyondStored)
{
    if (!overlong && block.size() == BeaconBlockSize)
        return false;
    if (holds201BeyondStored || contains201(block))
        return true;
    return !block.empty() && startsWithDateTime(block.subspan(1));
}

std::size_t KissLogReader::processBlock(const KissBlock &block, FrameTable &table)
{
    unescape(block.escaped, m_unescaped);
    const std::span<const std::uint8_t> bytes(m_unescaped);

    if (!bytes.empty()) {
        const auto stored = std::min(bytes.size() - 1, FrameBytesSlots);
        std::copy_n(bytes.begin() + 1, stored, m_frameBytes.begin());
    }

    if (isReceptionTimeBlock(bytes, block.overlong, block.holds201BeyondStored)) {
        const auto text = bytes.subspan(1);
        m_lastRxTime = QString::fromLatin1(reinterpret_cast<const char *>(text.data()),
                                           static_cast<qsizetype>(text.size()));
        m_rxTime = m_lastRxTime.left(19);
    }

    if (!block.overlong && bytes.size() == BeaconBlockSize) {
        table.append(BeaconFrame(m_frameBytes.data(), BeaconFrameSize), m_rxTime);
        return 1;
    }
    return 0;
}

void KissLogReader::readBytes(std::span<const std::uint8_t> bytes, FrameTable &table)
{
    auto sink = [&](const KissBlock &b) {
        processBlock(b, table);
    };
    m_scanner.feed(bytes, sink);
    m_scanner.finish(sink);
}

FileReadResult KissLogReader::read(const QString &path, FrameTable &table)
{
    FileReadResult result;
    result.path = path;

    const QByteArray nativePath = QFile::encodeName(path);
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(nativePath.constData(), "rb"));
    std::error_code ec;
    if (file && std::filesystem::is_directory(nativePath.constData(), ec)) {
        // fopen() opens a folder on some systems; reading it would fail on the first byte.
        file.reset();
        errno = EISDIR;
    }
    if (!file) {
        result.errorNumber = errno;
        result.errorText = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    result.opened = true;
    table.beginSource(path);

    constexpr std::size_t ChunkSize = 1 << 20;
    m_readBuffer.resize(ChunkSize);
    auto sink = [&](const KissBlock &b) {
        result.beacons += processBlock(b, table);
    };
    for (;;) {
        const auto n = std::fread(m_readBuffer.data(), 1, ChunkSize, file.get());
        result.bytesRead += n;
        m_scanner.feed(std::span<const std::uint8_t>(m_readBuffer.data(), n), sink);
        if (n < ChunkSize) {
            if (std::ferror(file.get())) {
                result.readFailed = true;
                result.errorNumber = errno;
                result.errorText = QString::fromLocal8Bit(std::strerror(errno));
            }
            break;
        }
    }
    m_scanner.finish(sink);
    return result;
}
