#pragma once

#include "frametable.h"
#include "kissscanner.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// A live frame's reception time: the UTC clock when it arrived, as logs write it.
QString receptionTimeText(const QDateTime &utc);

// What a connection has brought so far.
struct LiveCounts
{
    std::uint64_t bytes = 0;
    std::uint64_t beacons = 0;
    std::uint64_t otherBlocks = 0; // TNC commands, other stations' frames
};

// Turns the bytes a TNC sends into frames as they arrive. The scanner's state carries over
// from one read to the next, so a block split over any number of reads decodes the same.
// Every beacon joins the table with the arrival time; every block, beacon or not, is
// written to the recording as a KISS log, with a reception-time block before each beacon
// whose second differs from the one written last, so reading the recording back gives the
// same frames with the same reception times.
class LiveReceiver
{
public:
    using Clock = std::function<QDateTime()>;

    explicit LiveReceiver(FrameTable &table, Clock clock = {});

    // The bytes of one read; returns how many beacons joined the table.
    std::size_t feed(std::span<const std::uint8_t> bytes);
    // The connection ended: a block cut off by it is no block.
    void connectionLost();

    // The recording's bytes made since the last call.
    QByteArray takeRecording();
    // With it, every data block (a frame of any satellite), not only a beacon, has its
    // reception time in the recording before it, so a definition reading the recording finds
    // when each of its frames came.
    void setStampEveryFrame(bool on) { m_stampEveryFrame = on; }
    const LiveCounts &counts() const { return m_counts; }

private:
    void block(const KissBlock &block);

    FrameTable &m_table;
    Clock m_clock;
    KissScanner m_scanner;
    std::vector<std::uint8_t> m_unescaped;
    QByteArray m_recording;
    QString m_lastWrittenTime; // the reception time the recording holds last
    LiveCounts m_counts;
    bool m_stampEveryFrame = false;
};

// The recording's default name for a connection started at the given UTC moment.
QString recordingName(const QDateTime &utcStart);
