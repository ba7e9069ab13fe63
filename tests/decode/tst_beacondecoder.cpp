/*
 * Checks how 1-based byte positions of a beacon frame become numbers, dates, call signs and text,
 * and how a table of such frames gives them back. The small readers are tested first on bare byte
 * strings, then decodeBeacon on frames with chosen bytes planted in them, then the rule table that
 * ties slots to positions. The last tests go round in a loop: values are encoded and decoded
 * again, and generated frames are written as log bytes, read into a FrameTable and compared by
 * column, record and raw row. Each test builds its own frames, so the tests share no state and
 * need no order.
 */
#include "beacondecoder.h"
#include "fieldreaders.h"
#include "frametable.h"
#include "kisslogreader.h"
#include "loggenerator.h"
#include "testlogs.h"

#include <QTest>

#include <cstring>
#include <set>

// Qt Test runs each private slot as a test, and a slot with a matching _data function once per
// row. QFETCH finds a column by its name and type, so both must agree with addColumn.
class TestBeaconDecoder : public QObject
{
    Q_OBJECT
private slots:
    // Each row reads the same two bytes in four ways. FF 7F is 0x7FFF = 32767 in little-endian
    // order, but 0xFF7F in big-endian order, which is 65407 unsigned and -129 signed.
    void readers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("s16le");
        QTest::addColumn<int>("u16le");
        QTest::addColumn<int>("s16be");
        QTest::addColumn<int>("u16be");
        QTest::newRow("34 12") << QByteArray("\x34\x12", 2) << 4660 << 4660 << 13330 << 13330;
        QTest::newRow("FF FF") << QByteArray("\xFF\xFF", 2) << -1 << 65535 << -1 << 65535;
        // The explicit length is needed for bytes containing zero: without it QByteArray would
        // stop at the first 00 and the row would be empty.
        QTest::newRow("00 80") << QByteArray("\x00\x80", 2) << -32768 << 32768 << 128 << 128;
        QTest::newRow("FF 7F") << QByteArray("\xFF\x7F", 2) << 32767 << 32767 << -129 << 65407;
    }
    void readers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, s16le);
        QFETCH(int, u16le);
        QFETCH(int, s16be);
        QFETCH(int, u16be);
        const auto b = bytesOf(bytes);
        QCOMPARE(int(*readS16LE(b, 1)), s16le);
        QCOMPARE(*readU16LE(b, 1), u16le);
        QCOMPARE(int(*readS16BE(b, 1)), s16be);
        QCOMPARE(*readU16BE(b, 1), u16be);
    }

    void u32le_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("78 56 34 12") << QByteArray("\x78\x56\x34\x12") << quint32(305419896);
        QTest::newRow("largest signed") << QByteArray("\xFF\xFF\xFF\x7F") << quint32(2147483647);
        // The top bit must count as 2^31, not as a sign; on-board times past 2068 depend on it.
        QTest::newRow("2^31 reads as unsigned")
            << QByteArray("\x00\x00\x00\x80", 4) << quint32(2147483648U);
        QTest::newRow("all ones") << QByteArray("\xFF\xFF\xFF\xFF") << quint32(4294967295U);
    }
    void u32le()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(quint32, expected);
        QCOMPARE(*readU32LE(bytesOf(bytes), 1), expected);
    }

    // Positions start at 1 and the whole field must fit. In three bytes, a two-byte read at 3
    // would need byte 4 and yields nothing, while one at 2 uses bytes 2 and 3 and succeeds.
    void readersRefuseBytesOutsideTheFrame()
    {
        const Bytes b {1, 2, 3};
        QVERIFY(!readS16LE(b, 0));
        QVERIFY(!readS16LE(b, 3));
        QVERIFY(!readU32LE(b, 1));
        QVERIFY(readU16BE(b, 2));
    }

    // Start and end are 1-based and inclusive, with the low byte first: bytes 2 to 3 of 01 02 03
    // give 0x0302 = 770. With flag 0 two bytes are signed but a single byte is not. A range
    // outside the array gives 0 instead of an empty result.
    void bytesToNumber_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("flag");
        QTest::addColumn<double>("expected");
        QTest::newRow("single FF never sign-extended")
            << QByteArray("\xFF") << 1 << 1 << 0 << 255.0;
        QTest::newRow("end 0 means the whole array")
            << QByteArray("\xFF\xFF") << 1 << 0 << 0 << -1.0;
        QTest::newRow("unsigned flag -1") << QByteArray("\xFF\xFF") << 1 << 2 << -1 << 65535.0;
        QTest::newRow("any nonzero flag is unsigned")
            << QByteArray("\x00\x80", 2) << 1 << 2 << 5 << 32768.0;
        QTest::newRow("sub-run") << QByteArray("\x01\x02\x03") << 2 << 3 << 0 << 770.0;
        QTest::newRow("index past the array gives 0")
            << QByteArray("\x01\x02") << 1 << 3 << 0 << 0.0;
        QTest::newRow("start before the array gives 0")
            << QByteArray("\x01\x02") << 0 << 2 << 0 << 0.0;
    }
    void bytesToNumber()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, flag);
        QFETCH(double, expected);
        // The leading :: is required, because inside this class the plain name means the test
        // slot, which hides the free function.
        QCOMPARE(::bytesToNumber(bytesOf(bytes), start, end, flag), expected);
    }

    void callSigns_data()
    {
        QTest::addColumn<QByteArray>("dest");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("expected");
        QTest::newRow("shifted letters")
            << QByteArray("\x82\x84\x86\x40\x40\x40") << QByteArray("\xB0\xB2\xB4\x40\x40\x40")
            << QStringLiteral("XYZ    -> ABC   ");
        // Each byte is halved, and halves go to the even neighbour: 0x83 is 131, and 65.5 becomes
        // 66, 'B'; 0x85 gives 66.5 and also 'B'; 0x81 gives 64.5 and '@'; 0xFF gives 127.5 and
        // 0x80. A plain right shift would give 'A' for the first.
        QTest::newRow("odd bytes round half to even")
            << QByteArray("\x83\x85\x81\xFF\x40\x40") << QByteArray("\x40\x40\x40\x40\x40\x40")
            << QStringLiteral("       -> BB@") + QChar(0x80) + QStringLiteral("  ");
    }
    void callSigns()
    {
        QFETCH(QByteArray, dest);
        QFETCH(QByteArray, source);
        Frame f = frameWith({});
        // The destination fills indexes 0 to 5 and the source 7 to 12, skipping index 6. The text
        // shows the source first, so its order is the reverse of the frame's.
        for (int i = 0; i < 6; ++i) {
            f[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(dest[i]);
            f[static_cast<std::size_t>(7 + i)] = static_cast<std::uint8_t>(source[i]);
        }
        QFETCH(QString, expected);
        const auto r = decodeBeacon(f, {});
        QCOMPARE(r.callSigns, expected);
        // Six characters, the four of " -> " and six more: padding blanks are kept, so the width
        // is fixed.
        QCOMPARE(r.callSigns.size(), 16);
    }

    // The four bytes are unsigned little-endian seconds since 2000-01-01 UTC. F0 01 E9 20 is
    // 552141296, that is 6390 days and 45296 seconds, which gives 2017-06-30 12:34:56.
    void obcTime_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("2017") << QByteArray("\xF0\x01\xE9\x20") << "2017-06-30 12:34:56";
        QTest::newRow("epoch") << QByteArray(4, '\0') << "2000-01-01 00:00:00";
        QTest::newRow("2^31 - 1") << QByteArray("\xFF\xFF\xFF\x7F") << "2068-01-19 03:14:07";
        QTest::newRow("2^31 decodes too")
            << QByteArray("\x00\x00\x00\x80", 4) << "2068-01-19 03:14:08";
        QTest::newRow("2^32 - 1") << QByteArray("\xFF\xFF\xFF\xFF") << "2136-02-07 06:28:15";
    }
    void obcTime()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        Frame f = frameWith({});
        // Index 16 is position 17, where the on-board seconds begin.
        for (int k = 0; k < 4; ++k)
            f[static_cast<std::size_t>(16 + k)] = static_cast<std::uint8_t>(bytes[k]);
        const auto r = decodeBeacon(f, {});
        QVERIFY(r.obcTime);
        QCOMPARE(r.obcTime->timeSpec(), Qt::UTC);
        QCOMPARE(r.obcTime->toString("yyyy-MM-dd HH:mm:ss"), expected);
    }

    // Not-a-number, infinity and values too large for a date give no result, yet negative seconds
    // are valid: -86400 is one day before the epoch.
    void secondsToDateRefusesWhatNoDateHolds()
    {
        QVERIFY(!secondsToDate(std::nan("")));
        QVERIFY(!secondsToDate(1e300));
        QVERIFY(!secondsToDate(-INFINITY));
        QCOMPARE(secondsToDate(-86400)->date(), QDate(1999, 12, 31));
    }

    // Rows give a 1-based position, the raw bytes, the slot and the expected value. For the EPS
    // temperature, 03 20 is 800 big-endian, and 800 * 0.372434 - 273.15 is about 24.8. For roll,
    // A6 FF is -90 little-endian, halved to -45.
    void values_data()
    {
        QTest::addColumn<int>("pos");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("slot");
        QTest::addColumn<double>("expected");
        QTest::newRow("battery voltage, big-endian, scaled")
            << 22 << QByteArray("\x01\xC2") << 1 << 450 * 0.008993;
        QTest::newRow("EPS temp, offset")
            << 34 << QByteArray("\x03\x20") << 7 << 800 * 0.372434 - 273.15;
        QTest::newRow("roll halves") << 41 << QByteArray("\xA6\xFF") << 100 << -45.0;
        QTest::newRow("ECI X fifths") << 53 << QByteArray("\xE8\x03") << 106 << 200.0;
        QTest::newRow("ECI X divides, not multiplies by 0.2")
            << 53 << QByteArray("\x03\x00", 2) << 106 << 3.0 / 5;
        QTest::newRow("auto reset big-endian unsigned")
            << 92 << QByteArray("\x01\x00", 2) << 30 << 256.0;
        QTest::newRow("wheel rate unsigned") << 65 << QByteArray("\xFF\xFF") << 14 << 65535.0;
        QTest::newRow("tumbling at 39") << 39 << QByteArray("\x07") << 10 << 7.0;
        QTest::newRow("ADCS mode at 40") << 40 << QByteArray("\x04") << 11 << 4.0;
        QTest::newRow("first counter") << 97 << QByteArray("\xFE\xFF") << 200 << -2.0;
        QTest::newRow("last counter") << 129 << QByteArray("\x10\x27") << 216 << 10000.0;
        QTest::newRow("OBC HK counter") << 127 << QByteArray("\x05\x00", 2) << 215 << 5.0;
    }
    void values()
    {
        QFETCH(int, pos);
        QFETCH(QByteArray, bytes);
        QFETCH(int, slot);
        QFETCH(double, expected);
        Frame f = frameWith({}, 0);
        for (qsizetype k = 0; k < bytes.size(); ++k)
            f[static_cast<std::size_t>(pos - 1 + k)] = static_cast<std::uint8_t>(bytes[k]);
        const auto r = decodeBeacon(f, {});
        QCOMPARE(r.values[static_cast<std::size_t>(slot)], expected);
    }

    void unnamedSlotsStayZero()
    {
        // Filling the frame with FF makes a stray read show up, since a slot wrongly filled from
        // it would hardly come out as zero.
        const auto r = decodeBeacon(frameWith({}, 0xFF), {});
        for (int slot = 0; slot < FieldSlotCount; ++slot) {
            if (!decodeRuleFor(slot))
                QCOMPARE(r.values[static_cast<std::size_t>(slot)], 0.0);
        }
        // The loop passes over slots that have a rule, so these two are checked by number as well;
        // a rule added for one of them would otherwise go unnoticed.
        QCOMPARE(r.values[12], 0.0);
        QCOMPARE(r.values[13], 0.0);
    }

    void decodeTableIsConsistent()
    {
        std::set<int> named;
        std::set<int> positions;
        for (const auto &rule : DecodeTable) {
            // insert reports false in second when the value is already in the set, so a repeated
            // slot fails here.
            QVERIFY2(named.insert(rule.slot).second, "slot named twice");
            // Every reader except Byte counts as two bytes wide; a wider reader would need this
            // line changed.
            const int width = rule.reader == FieldReader::Byte ? 1 : 2;
            for (int p = rule.position; p < rule.position + width; ++p) {
                QVERIFY(p >= 21 && p <= 130);
                // Bytes 67 to 74 are left out because decodeBeacon lists them as asciiTime, so no
                // numeric field may overlap them.
                QVERIFY(p < 67 || p > 74);
                QVERIFY2(positions.insert(p).second, "byte read by two fields");
            }
        }
        // Adding or removing a rule means changing this count.
        QCOMPARE(named.size(), std::size_t(59));
        QCOMPARE(decodeRuleFor(216)->position, 129);
        QVERIFY(!decodeRuleFor(12));
    }

    // Each byte is written as a space and upper-case hex without a leading zero, highest position
    // first, so 0xAB at 74 opens the text as " AB".
    void asciiTimeListsBytes74DownTo67()
    {
        const auto f = frameWith(
            {{67, 1}, {68, 2}, {69, 3}, {70, 4}, {71, 5}, {72, 6}, {73, 7}, {74, 0xAB}});
        QCOMPARE(decodeBeacon(f, {}).asciiTime, QStringLiteral(" AB 7 6 5 4 3 2 1"));
        QCOMPARE(decodeBeacon(frameWith({}, 0), {}).asciiTime, QStringLiteral(" 0 0 0 0 0 0 0 0"));
    }

    // Nineteen characters are exactly a "yyyy-MM-dd HH:mm:ss" stamp; anything after them is cut,
    // and an empty time stays empty.
    void rxTimeKeepsNineteenCharacters()
    {
        QCOMPARE(decodeBeacon(frameWith({}), QStringLiteral("2017-06-30 12:34:56 extra")).rxTime,
                 QStringLiteral("2017-06-30 12:34:56"));
        QCOMPARE(decodeBeacon(frameWith({}), {}).rxTime, QString());
    }

    void generatorEncodesWhatTheDecoderReads()
    {
        Frame f = frameWith({}, 0);
        for (const auto &[slot, value] : {std::pair {1, 7.9},
                                          {7, 22.5},
                                          {100, -12.5},
                                          {106, 6499.8},
                                          {14, 2100.0},
                                          {30, 2.0},
                                          {216, -5.0}}) {
            const auto &rule = *decodeRuleFor(slot);
            encodeField(f, rule, value);
            const double step = rule.scale / rule.divisor;
            // A field stores whole steps, so a value may come back up to half a step off. In slot
            // 1, 7.9 is stored as 878 steps of 0.008993 and returns as about 7.8959. The 1e-9
            // allows for floating-point rounding.
            QVERIFY2(std::abs(decodeValue(rule, f) - value) <= step / 2 + 1e-9,
                     qPrintable(QString::number(slot)));
        }
    }

    // A chart column holds exactly the values the records hold, for every rule, over frames
    // of every byte value; the on-board seconds likewise.
    void columnsMatchRecords()
    {
        Bytes log;
        // The fixed seed gives the same frames on each run, so a reported slot and frame can be
        // found again.
        std::uint32_t state = 12345;
        for (int k = 0; k < 2100; ++k) { // across chunks of the table
            Frame f;
            for (auto &b : f) {
                state = state * 1103515245u + 12345u;
                // Takes bits 23 to 30 of the state, because the low bits of such a generator
                // repeat after short cycles.
                b = static_cast<std::uint8_t>(state >> 23);
            }
            const auto block = beaconBlock(f);
            log.insert(log.end(), block.begin(), block.end());
        }
        FrameTable table;
        KissLogReader().readBytes(log, table);
        // The loops below index by row number, so a frame lost or added in reading must stop the
        // test here.
        QCOMPARE(table.count(), std::size_t(2100));
        std::vector<double> column;
        for (const auto &rule : DecodeTable) {
            table.column(rule, column);
            for (std::size_t n = 1; n <= table.count(); ++n) {
                const double expected = table.record(n).values[std::size_t(rule.slot)];
                // Compares the bits, so a difference in the last digit or between 0.0 and -0.0
                // fails, which a QCOMPARE of doubles would let through. Record n matches column[n
                // - 1], as records count from 1.
                if (std::memcmp(&column[n - 1], &expected, sizeof expected) != 0)
                    QFAIL(qPrintable(QStringLiteral("slot %1, frame %2: %3 instead of %4")
                                         .arg(rule.slot)
                                         .arg(n)
                                         .arg(column[n - 1], 0, 'g', 17)
                                         .arg(expected, 0, 'g', 17)));
            }
        }
        std::vector<std::uint32_t> seconds;
        table.u32Column(17, seconds);
        for (std::size_t n = 1; n <= table.count(); ++n)
            QCOMPARE(seconds[n - 1], *readU32LE(table.frame(n), 17));

        // Whole frames gathered row by row, over runs that start, end and cross anywhere in
        // the table's storage, are the frames one by one.
        std::vector<FrameTable::RawFrame> gathered(table.count());
        // Both ends of a run are included: the whole table, a single frame, a neighbouring pair, a
        // long middle stretch and the tail.
        for (const auto &[first, last] :
             std::initializer_list<std::pair<std::size_t, std::size_t>> {
                 {1, 2100}, {1, 1}, {1028, 1029}, {700, 1800}, {2050, 2100}}) {
            // Row first lands at gathered[0], whatever the run. Rows left from a longer earlier
            // run stay behind the new ones and are not compared.
            table.frames(first, last, gathered.data());
            for (std::size_t n = first; n <= last; ++n)
                QVERIFY2(gathered[n - first] == table.frame(n), qPrintable(QString::number(n)));
        }
    }
};

// The guiless main needs no display. The moc include has to follow the class, since the class is
// declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBeaconDecoder)
#include "tst_beacondecoder.moc"
