/*
 * Builds KISS logs in memory with the helpers from testlogs.h, runs them through KissLogReader and
 * compares frames, reception times and counters with what went in. Bytes reach the reader either
 * directly through readBytes() or as a file in a temporary directory through read(); both append
 * beacons to a FrameTable whose positions start at 1. Each test makes its own reader and table, so
 * state carries over only where a test uses the same reader twice, and those tests check what may
 * carry over. A slot whose name has a _data partner runs once for each row that partner adds.
 */
#include "decodersession.h"
#include "kisslogreader.h"
#include "loggenerator.h"
#include "systemfile.h"
#include "testlogs.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestKissLogReader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Stops the whole run with qFatal() when the file can't be written, because a QVERIFY here
    // would only leave this helper and let the caller go on with a file that isn't there.
    QString logFile(const QString &name, const Bytes &bytes)
    {
        const QString path = m_dir.filePath(name);
        if (!writeFile(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Returns a new table for each call. Pass a reader to look at its frameBytes() or lastRxTime()
    // afterwards; without one, a local reader is used and its state is lost on return.
    static FrameTable read(const Bytes &bytes, KissLogReader *reader = nullptr)
    {
        KissLogReader own;
        FrameTable table;
        (reader ? *reader : own).readBytes(bytes, table);
        return table;
    }

private slots:
    // 132 bytes is the one length that makes a beacon, so the rows sit one byte to each side of it
    // and then at sizes where a narrow length type would go wrong.
    void beaconLengthDecidesDecoding_data()
    {
        QTest::addColumn<int>("frameBytes");
        QTest::addColumn<int>("beacons");
        QTest::newRow("131 bytes") << 131 << 0;
        QTest::newRow("132 bytes") << 132 << 1;
        QTest::newRow("133 bytes") << 133 << 0;
        // 40000 is more than 32767, so a signed 16-bit length would turn negative here.
        QTest::newRow("40000 bytes, past a 16-bit length") << 40000 << 0;
        // The body has 65668 bytes and the type byte makes it 65669. Cut to 16 bits that is 65669
        // - 65536 = 133, just the length of a type byte and a real beacon, so a truncated length
        // would decode this block by mistake.
        QTest::newRow("65668 bytes, 133 modulo 65535") << 65535 + 133 << 0;
    }
    void beaconLengthDecidesDecoding()
    {
        QFETCH(int, frameBytes);
        QFETCH(int, beacons);
        Bytes body(static_cast<std::size_t>(frameBytes));
        // Values run from 0 to 96 and rise by one, so '2' (50) is followed by 51 and not by '0'
        // (48). They also stay below FEND and FESC, so the body needs no escaping.
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<std::uint8_t>(i % 97); // no "201", no date
        KissLogReader reader;
        const auto table = read(kissBlock(body), &reader);
        QCOMPARE(table.count(), std::size_t(beacons));
        // frameBytes() has a fixed number of slots, so for a longer body only the part that fits
        // can be compared.
        const auto stored = std::min<std::size_t>(body.size(), KissLogReader::FrameBytesSlots);
        QVERIFY(std::equal(body.begin(), body.begin() + static_cast<long>(stored),
                           reader.frameBytes().begin()));
        // The table has a frame 1 only if the block was decoded; asking for it in the other rows
        // would read past the end of an empty table.
        if (beacons)
            QVERIFY(std::equal(body.begin(), body.end(), table.frame(1).begin()));
    }

    void escapedBytesArriveUnescaped()
    {
        // frameWith() counts positions from 1: the value given for 33 is found at index 32 below.
        // Positions 131 and 132 put two escapes at the very end of the frame, where an error in
        // the unescaped length would show.
        const auto f = frameWith({{33, 0xC0}, {94, 0xDB}, {131, 0xC0}, {132, 0xDB}});
        const auto block = beaconBlock(f);
        // Two FENDs, then the type byte with 132 frame bytes, then one extra byte for each of the
        // four values that must be escaped: 139 in all.
        QCOMPARE(block.size(), std::size_t(2 + 133 + 4));
        const auto table = read(block);
        QCOMPARE(table.count(), std::size_t(1));
        QCOMPARE(table.frame(1)[32], std::uint8_t(0xC0));
        QCOMPARE(table.frame(1)[93], std::uint8_t(0xDB));
    }

    // A block overwrites only as many slots of frameBytes() as it has bytes. The two-byte block
    // replaces slots 0 and 1, and slot 2 still holds the 0x55 of the beacon before it.
    void shortBlockLeavesLaterFrameBytes()
    {
        KissLogReader reader;
        read(concat({beaconBlock(frameWith({}, 0x55)), kissBlock({0x01, 0x02})}), &reader);
        QCOMPARE(reader.frameBytes()[0], std::uint8_t(0x01));
        QCOMPARE(reader.frameBytes()[1], std::uint8_t(0x02));
        QCOMPARE(reader.frameBytes()[2], std::uint8_t(0x55));
    }

    // Two rules make a reception time: the digits 201 anywhere in the block, or a date and a time
    // separated by a space right after the type byte. The rows from 2026 on hold no 201, so they
    // test the date rule alone.
    void receptionTimeBlocks_data()
    {
        QTest::addColumn<QByteArray>("block"); // type byte included
        QTest::addColumn<bool>("isRxTime");
        // The length is given because the leading zero byte would otherwise end the string: 1 type
        // byte + 19 characters = 20. The literal is split after \x00 because a hex escape takes in
        // every hex digit that follows, here the 2017.
        QTest::newRow("2017 date") << QByteArray("\x00"
                                                 "2017-06-30 12:34:56",
                                                 20)
                                   << true;
        // The block has no type byte in front: its first character, '2', stands in that place, and
        // the search for 201 must still start there.
        QTest::newRow("any 201, even in the type byte") << QByteArray("2"
                                                                      "01")
                                                        << true;
        QTest::newRow("2026 ISO date") << QByteArray("\x00"
                                                     "2026-12-12 08:15:00 UTC",
                                                     24)
                                       << true;
        QTest::newRow("2026 German date") << QByteArray("\x00"
                                                        "12.12.2026 08:15:00",
                                                        20)
                                          << true;
        QTest::newRow("2030 slash date") << QByteArray("\x00"
                                                       "2030/01/05 23:59:59",
                                                       20)
                                         << true;
        QTest::newRow("date without time") << QByteArray("\x00"
                                                         "2026-12-12",
                                                         11)
                                           << false;
        QTest::newRow("T between date and time") << QByteArray("\x00"
                                                               "2026-12-12T08:15:00",
                                                               20)
                                                 << false;
        // The type byte is followed by a space, so the date begins one place late and must not
        // match.
        QTest::newRow("date not at the start") << QByteArray("\x00"
                                                             " 2026-12-12 08:15:00",
                                                             21)
                                               << false;
        QTest::newRow("plain text") << QByteArray("\x00hello", 6) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void receptionTimeBlocks()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, isRxTime);
        QCOMPARE(isReceptionTimeBlock(bytesOf(block)), isRxTime);
    }

    // The length rules out a reception time before the digits are looked at. Otherwise telemetry
    // that happens to contain 201 would be lost as a frame and would overwrite the time given to
    // the beacons after it.
    void beaconHolding201IsNeverAReceptionTime()
    {
        const auto f = frameWith({{33, '2'}, {34, '0'}, {35, '1'}});
        // isReceptionTimeBlock() expects the type byte, so a zero is put in front and the frame is
        // copied in behind it, which makes 133 bytes.
        Bytes withType(1 + f.size(), 0);
        std::copy(f.begin(), f.end(), withType.begin() + 1);
        QVERIFY(!isReceptionTimeBlock(withType));

        KissLogReader reader;
        const auto table = read(
            concat({rxBlock("2017-06-30 12:34:56"), beaconBlock(f), beaconBlock(frameWith({}))}),
            &reader);
        QCOMPARE(table.count(), std::size_t(2));
        // Both beacons must carry the time of the one real reception block. The second would show
        // it if the first had been taken for a time.
        QCOMPARE(table.rxTime(1), QStringLiteral("2017-06-30 12:34:56"));
        QCOMPARE(table.rxTime(2), QStringLiteral("2017-06-30 12:34:56"));
    }

    // A reception time belongs to the beacons that follow it, up to the next one. It is held by
    // the reader and not by the table, which is why it outlives table.clear().
    void receptionTimeFollowsBlocksAndFiles()
    {
        KissLogReader reader;
        FrameTable table;
        reader.readBytes(concat({beaconBlock(frameWith({})), rxBlock("2026-12-12 08:15:00 pass 7"),
                                 beaconBlock(frameWith({}))}),
                         table);
        QCOMPARE(table.rxTime(1), QString()); // before any reception time
        QCOMPARE(table.rxTime(2), QStringLiteral("2026-12-12 08:15:00"));
        // The reader keeps the whole text of the block, while the table got only its first 19
        // characters, the date and the time.
        QCOMPARE(reader.lastRxTime(), QStringLiteral("2026-12-12 08:15:00 pass 7"));

        table.clear(); // a new load: the reception time carries over
        reader.readBytes(beaconBlock(frameWith({})), table);
        QCOMPARE(table.count(), std::size_t(1));
        QCOMPARE(table.rxTime(1), QStringLiteral("2026-12-12 08:15:00"));
    }

    // 0xE9 alone is not valid UTF-8, so decoding as UTF-8 would give a replacement character. As
    // Latin-1 each byte becomes the one character with the same number.
    void highBytesBecomeLatin1()
    {
        KissLogReader reader;
        read(rxBlock("2017-01-01 00:00:00 \xE9"), &reader);
        QCOMPARE(reader.lastRxTime().back(), QChar(0xE9));
    }

    // Each counter from a small log made to show it; the counts come from the read itself.
    void countsWhatItReads_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("beacons");
        QTest::addColumn<int>("rxTimeBlocks");
        QTest::addColumn<int>("otherBlocks");
        QTest::addColumn<int>("overlongBlocks");
        QTest::addColumn<int>("skippedBytes");
        QTest::addColumn<bool>("openAtEnd");
        constexpr auto F = static_cast<char>(kiss::Fend);
        const QByteArray beacon = toQByteArray(beaconBlock(frameWith({})));
        const QByteArray rx = toQByteArray(rxBlock("2017-06-30 12:00:00"));
        const QByteArray other = toQByteArray(kissBlock({1, 2, 3}));
        // 100 bytes more than the scanner stores for a block, all 'a', so the body itself holds no
        // 201 and no date.
        const QByteArray longBody(static_cast<qsizetype>(KissScanner::MaxStoredBlock) + 100, 'a');

        QTest::newRow("empty file") << QByteArray() << 0 << 0 << 0 << 0 << 0 << 0 << false;
        QTest::newRow("beacon") << beacon << 1 << 1 << 0 << 0 << 0 << 0 << false;
        QTest::newRow("reception time") << rx << 1 << 0 << 1 << 0 << 0 << 0 << false;
        QTest::newRow("other block") << other << 1 << 0 << 0 << 1 << 0 << 0 << false;
        // An empty block is still a block and is counted with the other blocks.
        QTest::newRow("FEND FEND is an empty block")
            << QByteArray(2, F) << 1 << 0 << 0 << 1 << 0 << 0 << false;
        // The skip covers 'x', 'y' and the FEND that ends it, 3 bytes. The beacon then starts with
        // its own FEND.
        QTest::newRow("stray bytes up to their FEND, then a beacon")
            << QByteArray("xy") + F + beacon << 1 << 1 << 0 << 0 << 0 << 3 << false;
        // The skip that starts at 'x' ends with the beacon's opening FEND. The type byte is then a
        // stray byte itself, and that second skip runs through the closing FEND, so the whole log
        // is skipped and no block is found.
        QTest::newRow("stray byte takes the next block's opening FEND")
            << "x" + beacon << 0 << 0 << 0 << 0 << 0 << int(beacon.size()) + 1 << false;
        QTest::newRow("skip still open at end of file")
            << beacon + "xy" << 1 << 1 << 0 << 0 << 0 << 2 << false;
        // The open block holds a type byte and 'a'. It is handed over at the end of the file,
        // counts as an other block and sets openAtEnd.
        QTest::newRow("block still open at end of file")
            << beacon + F + '\0' + 'a' << 2 << 1 << 0 << 1 << 0 << 0 << true;
        // A beacon cut off just before its closing FEND is complete in its 133 bytes and must
        // still be decoded.
        QTest::newRow("beacon without its closing FEND")
            << beacon.chopped(1) << 1 << 1 << 0 << 0 << 0 << 0 << true;
        // An over-long block counts twice, once by its kind (other here, reception time in the
        // next row) and once in overlongBlocks.
        QTest::newRow("over-long block") << F + longBody + F << 1 << 0 << 0 << 1 << 1 << 0 << false;
        QTest::newRow("over-long block with 201 past its head")
            << F + longBody + "201" + F << 1 << 0 << 1 << 0 << 1 << 0 << false;
        // Blocks: reception time, two beacons, the other block and the open one at the end, 5 in
        // all. The last two count as other, and the 2 skipped bytes are 'z' and its FEND.
        QTest::newRow("all of it") << rx + beacon + 'z' + F + beacon + other + F + '\0' << 5 << 2
                                   << 1 << 2 << 0 << 2 << true;
    }
    void countsWhatItReads()
    {
        QFETCH(QByteArray, log);
        QFETCH(int, blocks);
        QFETCH(int, beacons);
        QFETCH(int, rxTimeBlocks);
        QFETCH(int, otherBlocks);
        QFETCH(int, overlongBlocks);
        QFETCH(int, skippedBytes);
        QFETCH(bool, openAtEnd);
        const QString path = logFile("counted.kss", bytesOf(log));
        KissLogReader reader;
        FrameTable table;
        const FileReadResult r = reader.read(path, table);
        QVERIFY(r.opened && !r.readFailed && !r.cancelled);
        QCOMPARE(r.bytesRead, std::uint64_t(log.size()));
        QCOMPARE(r.blocks, std::size_t(blocks));
        QCOMPARE(r.beacons, std::size_t(beacons));
        QCOMPARE(table.count(), std::size_t(beacons));
        QCOMPARE(r.rxTimeBlocks, std::size_t(rxTimeBlocks));
        QCOMPARE(r.otherBlocks, std::size_t(otherBlocks));
        QCOMPARE(r.overlongBlocks, std::size_t(overlongBlocks));
        QCOMPARE(r.skippedBytes, std::uint64_t(skippedBytes));
        QCOMPARE(r.openAtEnd, openAtEnd);
        // Positions start at 1, so 0 means that the file brought no frame. The table was empty
        // before, which is why lastFrame equals the number of beacons.
        QCOMPARE(r.firstFrame, std::size_t(beacons ? 1 : 0));
        QCOMPARE(r.lastFrame, std::size_t(beacons));
    }

    // One reader, one table, file after file: each file counts only its own bytes and
    // blocks, and names the table positions of its own frames.
    void countsBelongToTheirFile()
    {
        // Three beacons, two skipped bytes ('x' and its FEND) between the second and the third,
        // and at the end a block left open: 4 blocks in all.
        const Bytes three = concat({beaconBlock(frameWith({})),
                                    beaconBlock(frameWith({})),
                                    {'x', kiss::Fend},
                                    beaconBlock(frameWith({})),
                                    {kiss::Fend, 0x00}});
        const QString a = logFile("three.kss", three);
        const QString none = logFile("none.kss", rxBlock("2017-06-30 12:00:00"));
        KissLogReader reader;
        FrameTable table;
        const FileReadResult first = reader.read(a, table);
        // The file before ended inside a block. If that block stayed open, the opening FEND of
        // this file would close it, and its reception time would be skipped as stray bytes.
        const FileReadResult second = reader.read(none, table);
        const FileReadResult third = reader.read(a, table);
        QCOMPARE(first.firstFrame, std::size_t(1));
        QCOMPARE(first.lastFrame, std::size_t(3));
        QCOMPARE(second.firstFrame, std::size_t(0));
        QCOMPARE(second.lastFrame, std::size_t(0));
        QCOMPARE(second.blocks, std::size_t(1));
        QCOMPARE(second.skippedBytes, std::uint64_t(0));
        QVERIFY(!second.openAtEnd);
        // The table already holds frames 1 to 3 and the second file added none, so the same three
        // beacons now become 4 to 6.
        QCOMPARE(third.firstFrame, std::size_t(4));
        QCOMPARE(third.lastFrame, std::size_t(6));
        QCOMPARE(third.skippedBytes, std::uint64_t(2));
        QCOMPARE(third.blocks, std::size_t(4));
    }

    // A stop ends the read inside a block: that block is dropped uncounted, and the next read
    // starts between blocks.
    void stoppedReadDropsItsOpenBlock()
    {
        const QString path
            = logFile("open.kss", concat({beaconBlock(frameWith({})), {kiss::Fend, 0x00, 'a'}}));
        KissLogReader reader;
        FrameTable table;
        int asked = 0;
        // The whole file fits in the first chunk; the stop comes before the end is seen.
        const FileReadResult stopped = reader.read(path, table, [&] { return asked++ == 0; });
        QVERIFY(stopped.cancelled);
        QCOMPARE(stopped.blocks, std::size_t(1));
        QCOMPARE(stopped.beacons, std::size_t(1));
        QCOMPARE(stopped.otherBlocks, std::size_t(0));
        QVERIFY(!stopped.openAtEnd);

        // Reading the same file again with the same reader shows that nothing of the dropped block
        // is left: the count is that of a first read, and no byte is skipped, as would happen if
        // the old block were still open.
        const FileReadResult whole = reader.read(path, table);
        QCOMPARE(whole.blocks, std::size_t(2));
        QCOMPARE(whole.otherBlocks, std::size_t(1));
        QVERIFY(whole.openAtEnd);
        QCOMPARE(whole.skippedBytes, std::uint64_t(0));
    }

    void tableHoldsMoreThanAThousandFrames()
    {
        Bytes log;
        for (int i = 0; i < 2500; ++i) {
            // The frame number is stored low byte first at positions 127 and 128. For i = 2499
            // that is 0xC3 and 0x09, and values[215] must give 9 * 256 + 195 = 2499 again. Some
            // low bytes equal FEND or FESC, so escaped frames are among them.
            const auto b = beaconBlock(
                frameWith({{127, std::uint8_t(i & 0xFF)}, {128, std::uint8_t(i >> 8)}}));
            log.insert(log.end(), b.begin(), b.end());
        }
        const auto table = read(log);
        QCOMPARE(table.count(), std::size_t(2500));
        QCOMPARE(table.record(2500).values[215], 2499.0);
        QCOMPARE(table.record(1).values[215], 0.0);
    }

    // Beacons reach the table in batches: every frame must keep its own bytes and the
    // reception time it came with across batch, chunk-of-table and read-chunk boundaries,
    // escaped or not, between reception times and other blocks.
    void everyFrameKeepsItsBytesAndTime_data()
    {
        QTest::addColumn<bool>("fromFile");
        QTest::newRow("bytes in memory") << false;
        QTest::newRow("a file read a chunk at a time") << true;
    }
    void everyFrameKeepsItsBytesAndTime()
    {
        QFETCH(bool, fromFile);
        constexpr int Frames = 10000; // 1.4 MB: a block straddles the reader's first chunk
        std::vector<Frame> frames;
        std::vector<QString> times;
        Bytes log;
        QString time;
        for (int i = 0; i < Frames; ++i) {
            // The first reception time comes before i = 5, so frames 1 to 5 must have none. After
            // that a new one comes every 37 frames.
            if (i % 37 == 5) {
                // The time is made from i: 9999 gives hour 2 and minute 166 % 60 = 46.
                // Neighbouring blocks can give the same minute, but over the whole log the times
                // move on, so a frame from a distant batch shows up with a wrong time.
                time = QStringLiteral("2026-12-12 %1:%2:00")
                           .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                           .arg(i / 60 % 60, 2, 10, QLatin1Char('0'));
                const auto b = rxBlock(time.toLatin1());
                log.insert(log.end(), b.begin(), b.end());
            }
            // A block that is neither beacon nor time falls between the frames; it must not take a
            // place in the table or change the current time.
            if (i % 101 == 3) {
                const auto b = kissBlock({0x01, 0x02});
                log.insert(log.end(), b.begin(), b.end());
            }
            // Positions 1 and 2 carry i, which makes each frame unique. Every 7th frame has a FEND
            // and every 11th a FESC, so block lengths vary and the boundaries fall at changing
            // places within a block.
            auto f = frameWith({{1, std::uint8_t(i)},
                                {2, std::uint8_t(i >> 8)},
                                {3, i % 7 == 0 ? kiss::Fend : std::uint8_t(0)},
                                {4, i % 11 == 0 ? kiss::Fesc : std::uint8_t(0)}});
            // This index counts from 0, so it is the last byte of the frame and shows a frame that
            // was cut short or shifted.
            f[131] = std::uint8_t(i % 251);
            const auto b = beaconBlock(f);
            log.insert(log.end(), b.begin(), b.end());
            frames.push_back(f);
            // Stores the time in force when the beacon was written, which may come from a block up
            // to 36 frames earlier.
            times.push_back(time);
        }

        KissLogReader reader;
        FrameTable table;
        if (fromFile) {
            const auto r = reader.read(logFile(QStringLiteral("batches.kss"), log), table);
            QCOMPARE(r.beacons, std::size_t(Frames));
            QCOMPARE(r.lastFrame, std::size_t(Frames));
        } else {
            reader.readBytes(log, table);
        }
        QCOMPARE(table.count(), std::size_t(Frames));
        // One QFAIL at the first difference names the frame. The table counts from 1 and the
        // vectors from 0, hence n - 1.
        for (std::size_t n = 1; n <= table.count(); ++n) {
            if (table.frame(n) != frames[n - 1] || table.rxTime(n) != times[n - 1])
                QFAIL(qPrintable(QStringLiteral("frame %1 differs").arg(n)));
        }
        // Each round ends with a beacon, so the last block of the log is the last frame, and the
        // reader's buffer must hold its bytes.
        QVERIFY(
            std::equal(frames.back().begin(), frames.back().end(), reader.frameBytes().begin()));
    }

    // Checks generator and decoder against each other through a real file: 500 beacons at 50 per
    // pass make ten passes, the first starting at the given time.
    void generatedLogReadsBack()
    {
        GeneratorOptions options;
        options.beacons = 500;
        options.framesPerPass = 50;
        options.start = QDateTime(QDate(2026, 12, 12), QTime(8, 0), Qt::UTC);
        const QString path = m_dir.filePath("gen.kss");
        std::FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
        QVERIFY(out);
        QVERIFY(LogGenerator(options).write(out));
        // The file must be closed before the session opens it, since stdio may still hold the last
        // bytes in its buffer.
        std::fclose(out);

        DecoderSession session;
        const auto r = session.readKissLog(path);
        QVERIFY(r.opened && !r.readFailed);
        QCOMPARE(r.beacons, std::size_t(500));
        const auto first = session.frames().record(1);
        QCOMPARE(first.rxTime, QStringLiteral("2026-12-12 08:00:00"));
        QCOMPARE(first.callSigns, QStringLiteral("QX7RV  -> CQ    "));
        QCOMPARE(*first.obcTime, QDateTime(QDate(2026, 12, 12), QTime(8, 0), Qt::UTC));
        QVERIFY(first.values[1] > 7.5 && first.values[1] < 8.3);
        // The on-board time moves on by 10 seconds from one beacon to the next within a pass.
        QCOMPARE(session.frames().record(2).obcTime->time(), QTime(8, 0, 10));
        QVERIFY(session.frames().rxTime(500) != first.rxTime); // later passes, later times
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc file is included
// after it because the Q_OBJECT class is defined in a .cpp file, and its meta-object code must be
// compiled together with it.
QTEST_GUILESS_MAIN(TestKissLogReader)
#include "tst_kisslogreader.moc"
