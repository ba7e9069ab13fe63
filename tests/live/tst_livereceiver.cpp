#include "kisslogreader.h"
#include "livereceiver.h"
#include "recordingfile.h"
#include "testlogs.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// A clock that moves half a second per reading, from a fixed moment.
LiveReceiver::Clock steppingClock()
{
    auto ms = std::make_shared<qint64>(0);
    return [ms] {
        *ms += 500;
        return QDateTime(QDate(2026, 12, 13), QTime(2, 30, 0), Qt::UTC).addMSecs(*ms);
    };
}

// Beacons (one with bytes that need escaping), a TNC command block, a block holding "201"
// that a log reader would take for a reception time, and stray bytes between blocks.
Bytes liveStream()
{
    return concat({beaconBlock(frameWith({{20, 0xC0}, {30, 0xDB}, {40, 0xDC}}, 0x21)),
                   kissBlock(bytesOf("\x01\x32")), // a TNC parameter
                   Bytes {0x05, 0x06, 0xC0}, // stray bytes, skipped up to the next FEND
                   beaconBlock(frameWith({}, 0x42)), kissBlock(bytesOf("note 2017 2010")),
                   beaconBlock(frameWith({{1, 0x86}}, 0x43)), beaconBlock(frameWith({}, 0x44))});
}

} // namespace

class TestLiveReceiver : public QObject
{
    Q_OBJECT

    static std::vector<FrameTable::RawFrame> rawFrames(const FrameTable &t)
    {
        std::vector<FrameTable::RawFrame> out;
        for (std::size_t n = 1; n <= t.count(); ++n)
            out.push_back(t.frame(n));
        return out;
    }

private slots:
    // However the bytes are split into reads, the same frames, counts and recording.
    void splitsAtEveryByte()
    {
        const Bytes stream = liveStream();
        FrameTable whole;
        LiveReceiver one(whole, steppingClock());
        QCOMPARE(one.feed(stream), std::size_t(4));
        QCOMPARE(one.counts().beacons, 4u);
        QCOMPARE(one.counts().otherBlocks, 2u);
        QCOMPARE(one.counts().bytes, stream.size());
        const QByteArray recording = one.takeRecording();
        QVERIFY(one.takeRecording().isEmpty());

        for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
            FrameTable split;
            LiveReceiver r(split, steppingClock());
            r.feed(std::span(stream).first(cut));
            r.feed(std::span(stream).subspan(cut));
            if (rawFrames(split) != rawFrames(whole) || r.takeRecording() != recording)
                QFAIL(qPrintable(QStringLiteral("differs when cut at byte %1").arg(cut)));
        }
        // And byte by byte.
        FrameTable bytewise;
        LiveReceiver b(bytewise, steppingClock());
        for (const auto byte : stream)
            b.feed(std::span(&byte, 1));
        QCOMPARE(rawFrames(bytewise), rawFrames(whole));
    }

    // Opening the recording gives exactly the frames and reception times seen live.
    void recordingReadsBackTheSame()
    {
        const Bytes stream = liveStream();
        FrameTable live;
        LiveReceiver r(live, steppingClock());
        r.feed(stream);
        QTemporaryDir dir;
        RecordingFile file;
        QVERIFY(
            file.createIn(dir.path(), QDateTime(QDate(2026, 12, 13), QTime(2, 30, 0), Qt::UTC)));
        QCOMPARE(QFileInfo(file.path()).fileName(), QStringLiteral("corvex-20261213-023000.kss"));
        QVERIFY(file.write(r.takeRecording()));
        file.close();

        FrameTable read;
        KissLogReader reader;
        QVERIFY(reader.read(file.path(), read).opened);
        QCOMPARE(read.count(), live.count());
        for (std::size_t n = 1; n <= live.count(); ++n) {
            QCOMPARE(read.frame(n), live.frame(n));
            QCOMPARE(read.rxTime(n), live.rxTime(n));
        }
        QCOMPARE(live.rxTime(1), QStringLiteral("2026-12-13 02:30:00"));
        QCOMPARE(live.rxTime(4), QStringLiteral("2026-12-13 02:30:02"));

        // A second recording started in the same second gets a name of its own.
        RecordingFile again;
        QVERIFY(
            again.createIn(dir.path(), QDateTime(QDate(2026, 12, 13), QTime(2, 30, 0), Qt::UTC)));
        QCOMPARE(QFileInfo(again.path()).fileName(),
                 QStringLiteral("corvex-20261213-023000-2.kss"));
        RecordingFile existing;
        QVERIFY(!existing.create(file.path()));
        QVERIFY(!existing.errorText().isEmpty());
    }

    // A TNC that never ends its block, or sends garbage, costs a bounded buffer; a block cut
    // off by a dropped connection is no frame.
    void faultyTncs()
    {
        FrameTable table;
        LiveReceiver r(table, steppingClock());
        const Bytes noise(1 << 20, 0x55);
        r.feed(Bytes {0xC0});
        for (int i = 0; i < 20; ++i)
            r.feed(noise);
        QCOMPARE(table.count(), std::size_t(0));
        r.connectionLost();
        const Bytes beacon = beaconBlock(frameWith({}, 0x42));
        r.feed(std::span(beacon).first(60)); // cut off by the drop
        r.connectionLost();
        r.feed(beacon);
        QCOMPARE(table.count(), std::size_t(1));
        QVERIFY(r.takeRecording().size() < 200);
        QCOMPARE(r.counts().otherBlocks, 0u);
    }
};

QTEST_GUILESS_MAIN(TestLiveReceiver)
#include "tst_livereceiver.moc"
