#pragma once

#include "frametable.h"
#include "kissscanner.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// What reading one log file came to. A file that could not be opened carries the system's
// error number and text; a read error after a good open ends the file where it happened.
struct FileReadResult
{
    QString path;
    bool opened = false;
    int errorNumber = 0;
    QString errorText;
    bool readFailed = false;
    bool cancelled = false; // the caller stopped the read before the end of the file
    std::uint64_t bytesRead = 0;
    // What the reader made of the bytes as it read them. A block that a stop cut off is not
    // a block of the file and is not counted; one the file's end cut off is.
    std::size_t blocks = 0;
    std::size_t beacons = 0; // 133-byte blocks, each a frame of the table
    std::size_t rxTimeBlocks = 0;
    std::size_t otherBlocks = 0;
    std::size_t overlongBlocks = 0; // longer than KissScanner::MaxStoredBlock
    std::uint64_t skippedBytes = 0;
    bool openAtEnd = false; // the file ended inside a block
    // Table positions of the file's first and last frame; 0 when it gave none.
    std::size_t firstFrame = 0;
    std::size_t lastFrame = 0;
};

// The message text for a file that could not be opened.
QString openErrorMessage(const FileReadResult &result);

// Whether an unescaped block (type byte first) carries a reception time. A block of beacon
// length never does. Any other block does when it holds the digits "201" anywhere (how
// logs have always been read) or when its text after the type byte starts with a date and
// time such as "2026-12-12 08:15:00" or "12.12.2026 08:15:00", whatever the year.
bool isReceptionTimeBlock(std::span<const std::uint8_t> block, bool overlong = false,
                          bool holds201BeyondStored = false);

// Seconds since 2000-01-01 00:00:00 of a reception time as logs write it
// ("2017-06-30 12:34:56", "2017/06/30 12:34:56" or "30.06.2017 12:34:56"); no value for any
// other text. Day and month in "30/06/2017" could be either way round, so that form is not
// read.
std::optional<std::int64_t> receptionSeconds(const QString &rxTime);

// Reads a log (a file, a pipe, a device, or "-" for standard input) named by result.path to
// its end, handing each chunk to chunk as it is read and counting its bytes in result. A pipe
// or a device is waited on as KissLogReader::read says. opened is called once the file is
// open; false (result says why) when it could not be.
bool readLogChunks(FileReadResult &result, std::vector<std::uint8_t> &buffer,
                   const std::function<bool()> &keepReading, const std::function<void()> &opened,
                   const std::function<void(std::span<const std::uint8_t>)> &chunk);

// Reads KISS log files into a frame table. It keeps, from file to file, the bytes of the
// block seen last and the most recent reception-time text, which every later beacon takes
// as its reception time until the next one.
class KissLogReader
{
public:
    static constexpr std::size_t FrameBytesSlots = 512;
    // How long a wait for data on a pipe or device lasts before keepReading is asked again.
    static constexpr int WaitSliceMs = 50;

    // Asked between chunks and while waiting for data; false stops the read there. It may
    // take the frames read so far out of the table (an import that streams a log clears
    // it): the reader only ever appends.
    using KeepReading = std::function<bool()>;
    // Shown every chunk of the file's bytes as read, before they are scanned.
    using SeeBytes = std::function<void(std::span<const std::uint8_t>)>;

    // Reads the file to its end. A pipe or a device is waited on, never blocked on: without
    // keepReading the reader waits as long as it takes (a FIFO nobody writes to yet, a
    // terminal), with it every wait comes back to the caller at least every WaitSliceMs.
    FileReadResult read(const QString &path, FrameTable &table, const KeepReading &keepReading = {},
                        const SeeBytes &seeBytes = {});
    // The same scan over bytes already in memory, as one whole file.
    void readBytes(std::span<const std::uint8_t> bytes, FrameTable &table);

    const QString &lastRxTime() const { return m_lastRxTime; }
    // The bytes of the latest block after its type byte; slots past a short block keep
    // what an earlier, longer block left there.
    const std::array<std::uint8_t, FrameBytesSlots> &frameBytes() const { return m_frameBytes; }

private:
    enum class BlockKind { Beacon, ReceptionTime, Other };
    BlockKind processBlock(const KissBlock &block, FrameTable &table);
    static void countBlock(const KissBlock &block, BlockKind kind, FileReadResult &result);
    // Beacons go to the table a batch at a time; a batch ends before the reception time
    // changes and wherever a caller may look at the table (the end of a chunk or a read).
    void settleFrameBytes();
    void appendStaged(FrameTable &table);

    KissScanner m_scanner;
    std::vector<std::uint8_t> m_unescaped;
    std::vector<std::uint8_t> m_readBuffer;
    std::array<std::uint8_t, FrameBytesSlots> m_frameBytes {};
    static constexpr std::size_t StagedFrames = 64;
    std::array<FrameTable::RawFrame, StagedFrames> m_staged;
    std::size_t m_stagedCount = 0;
    // The latest block is a staged beacon whose bytes m_frameBytes does not hold yet.
    bool m_frameBytesBehind = false;
    QString m_lastRxTime;
    QString m_rxTime; // what a beacon keeps of m_lastRxTime
};
