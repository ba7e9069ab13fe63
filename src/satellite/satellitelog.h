#pragma once

#include "kisslogreader.h"
#include "satellite.h"
#include "satellitebatches.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One frame of a satellite as a log gave it.
struct SatelliteFrame
{
    std::uint64_t number = 0; // from 1 over every log the reader read
    QString source; // the log's path as given
    QString rxTime; // the reception time written before it in the log; empty for none
    QByteArray raw; // the KISS block after its type byte
    // What the definition read of it; its objects are read when first walked.
    const KsObject *root = nullptr;
    // Its fields' values (and their texts), when the reader read them: they and root are the
    // reader's, valid while the frame is seen.
    const SatelliteFields *fields = nullptr;
};

// A frame's fields: those the reader read, else read now from its objects into scratch
// (values the room for that).
const SatelliteFields &frameFields(const Satellite &satellite, const SatelliteFrame &frame,
                                   SatelliteFields &scratch, std::vector<KsValue> &values);

// What reading one log came to: FileReadResult's counts, where beacons are the satellite's
// frames and otherBlocks the blocks passed by (no frame of the definition), and the
// earliest and latest reception time its frames carry.
struct SatelliteLogResult
{
    FileReadResult file;
    QString firstRx;
    QString lastRx;
};

// Reads KISS logs with a satellite's definition. A block is one of its frames when the
// definition reads it whole; a block whose text starts with a date and time is a reception
// time, as is, failing the definition, any block logs have always taken for one. The
// reception time and the frame count carry over from log to log.
//
// A log's blocks are worked out on two threads (SatelliteBatches) while this one scans the
// next, works some out itself while it waits, and shows the frames in order; what a stop leaves
// unshown counts as it would had the blocks been read one by one. A read that waits for more (a
// pipe) shows each frame once what came with it is worked out.
class SatelliteLogReader
{
public:
    explicit SatelliteLogReader(const Satellite &satellite);
    ~SatelliteLogReader();
    // Shown each frame as it is read; false stops the read (nobody takes the frames).
    using SeeFrame = std::function<bool(const SatelliteFrame &)>;
    // Reads a file, a pipe or "-" (standard input) to its end, or until see says stop;
    // seeBytes is shown every chunk of the file as read (an import hashes them).
    SatelliteLogResult read(const QString &path, const SeeFrame &see,
                            const KissLogReader::SeeBytes &seeBytes = {});
    // Bytes of a log as they come (a live recording, source naming it); each frame is seen
    // once its block is whole. What they came to adds up in fed().
    void feed(std::span<const std::uint8_t> bytes, const QString &source, const SeeFrame &see);
    const SatelliteLogResult &fed() const { return m_fed; }
    std::uint64_t frames() const { return m_number; }

private:
    // What a block worked out counts as, decided in the blocks' order.
    void take(SatelliteBlock &block, SatelliteLogResult &result, const SeeFrame &see);
    // A block worked out on this thread, then taken.
    void workHere(const KissBlock &block, std::uint64_t chunk, SatelliteLogResult &result,
                  const SeeFrame &see);

    const Satellite &m_satellite;
    KissScanner m_scanner;
    std::vector<std::uint8_t> m_unescaped;
    std::vector<std::uint8_t> m_buffer;
    QString m_rxTime;
    std::uint64_t m_number = 0;
    bool m_stopped = false;
    std::uint64_t m_stopChunk = 0; // the read of the log in which see said stop
    SatelliteLogResult m_fed;
    KsRead m_read; // the frame at hand, its objects kept for the next
    std::unique_ptr<Satellite::Scratch> m_scratch; // for blocks worked out on this thread
    SatelliteBlock m_block;
    // The maker of the lines a writer asked the frames for, made ahead from then on.
    std::atomic<const SatelliteLineMaker *> m_wantLine {nullptr};
};
