/*
 * Checks the search behind a "go to frame" request, which is a kind and a typed text, and the
 * reading of reception times it rests on. One load, read once through KissLogReader before the
 * other tests, serves the whole table of requests. Its passes are out of time order, so a search
 * that stopped at the first match in load order would give wrong frames. A result holds either a
 * frame number from 1 or a message, not both.
 */
#include "gotoframe.h"
#include "kisslogreader.h"
#include "testlogs.h"

#include <QTest>

// Go to frame: numbers, and the nearest frame at or after a moment on either clock.
class TestGoToFrame : public QObject
{
    Q_OBJECT

    FrameTable m_frames;

    // A beacon whose on-board clock reads the given moment (UTC).
    static Bytes beaconAt(const QString &obc)
    {
        // The text has no zone, so it is parsed as local time. setTimeSpec() then relabels the
        // same clock reading as UTC without shifting it; converting instead would move the beacon
        // by the machine's offset.
        QDateTime moment = QDateTime::fromString(obc, Qt::ISODate);
        moment.setTimeSpec(Qt::UTC);
        const qint64 s = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).secsTo(moment);
        const auto u = static_cast<std::uint32_t>(s);
        return beaconBlock(frameWith({{17, std::uint8_t(u)},
                                      {18, std::uint8_t(u >> 8)},
                                      {19, std::uint8_t(u >> 16)},
                                      {20, std::uint8_t(u >> 24)}}));
    }

private slots:
    // Qt Test runs this once before the other slots, so they share m_frames and must leave it
    // unchanged.
    void initTestCase()
    {
        // Two passes read out of order, the second log first; one frame before any
        // reception time; the second pass stamped the German way.
        KissLogReader reader;
        // A reception time holds for the beacons after it until the next one. Frame 1 thus has
        // none, frames 2 and 3 have 14:00:00, and frames 4 to 6 have 12:00:00.
        reader.readBytes(concat({beaconAt("2017-06-30T11:00:00"), rxBlock("30.06.2017 14:00:00"),
                                 beaconAt("2017-06-30T14:00:05"), beaconAt("2017-06-30T14:00:15"),
                                 rxBlock("2017-06-30 12:00:00"), beaconAt("2017-06-30T12:00:05"),
                                 beaconAt("2017-06-30T12:00:15"), beaconAt("2017-06-30T12:00:15")}),
                         m_frames);
        // The reception time blocks are not frames: eight blocks give six.
        QCOMPARE(m_frames.count(), std::size_t(6));
    }

    void find_data()
    {
        using Kind = GoToRequest::Kind;
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("frame"); // 0: none, with a message
        QTest::newRow("number") << Kind::Number << "3" << 3;
        QTest::newRow("number as the counter shows it") << Kind::Number << " #6 " << 6;
        QTest::newRow("number 0") << Kind::Number << "0" << 0;
        QTest::newRow("past the last") << Kind::Number << "7" << 0;
        QTest::newRow("not a number") << Kind::Number << "three" << 0;
        QTest::newRow("on board, exact") << Kind::OnBoardTime << "2017-06-30 12:00:05" << 4;
        // Frame 2, at 14:00:05, is the first in load order after 12:00:10, but frame 5, at
        // 12:00:15, is nearer.
        QTest::newRow("on board, between: nearest after, not first in load")
            << Kind::OnBoardTime << "2017-06-30 12:00:10" << 5;
        QTest::newRow("on board, same time twice: the first")
            << Kind::OnBoardTime << "2017-06-30 12:00:15" << 5;
        // A date alone means its first moment, so the earliest clock, 11:00:00 in frame 1, is
        // found.
        QTest::newRow("on board, before all") << Kind::OnBoardTime << "2017-06-30" << 1;
        QTest::newRow("on board, after all") << Kind::OnBoardTime << "2017-06-30 14:00:16" << 0;
        QTest::newRow("on board, T and no seconds") << Kind::OnBoardTime << "2017-06-30T13:59" << 2;
        // Frames 2 and 3 share the time written as 30.06.2017 14:00:00, and the first of them is
        // taken.
        QTest::newRow("received, either way of writing")
            << Kind::ReceptionTime << "2017-06-30 13:00:00" << 2;
        // Frame 1 has no reception time and is passed over, though its on-board clock reads
        // exactly 11:00:00.
        QTest::newRow("received, earliest") << Kind::ReceptionTime << "2017-06-30 11:00:00" << 4;
        QTest::newRow("received, after all") << Kind::ReceptionTime << "2017-06-30 14:00:01" << 0;
        QTest::newRow("not a moment") << Kind::ReceptionTime << "noon" << 0;
    }
    void find()
    {
        QFETCH(GoToRequest::Kind, kind);
        QFETCH(QString, text);
        QFETCH(int, frame);
        const GoToResult r = findFrame(m_frames, {kind, text});
        QCOMPARE(r.frame, std::size_t(frame));
        QCOMPARE(r.ok(), frame != 0);
        QCOMPARE(r.error.isEmpty(), frame != 0);
        // An empty load is reported before the text is looked at: rows such as "three" and "noon"
        // must get this message too.
        QVERIFY(findFrame(FrameTable(), {kind, text}).error.contains("no frames"));
    }

    // A load whose reception times are no dates says so, rather than that no frame came.
    void receptionTimesThatAreNoDates()
    {
        FrameTable frames;
        KissLogReader().readBytes(concat({rxBlock("pass 2017 #12"), beaconAt("2017-06-30T11:00")}),
                                  frames);
        const GoToResult r
            = findFrame(frames, {GoToRequest::Kind::ReceptionTime, "2017-06-30 00:00:00"});
        QVERIFY(!r.ok());
        QVERIFY2(r.error.contains("reception times of this load"), qPrintable(r.error));
    }

    void receptionTexts()
    {
        // The zone comes from the test's environment and must differ from UTC, or a shift by the
        // local offset would go unnoticed.
        QCOMPARE(qgetenv("TZ"), QByteArray("Europe/Berlin"));
        // One day and one second after the start of 2000. Read as Berlin time against a UTC start
        // it would be an hour less, 82801.
        QCOMPARE(receptionSeconds("2000-01-02 00:00:01"), std::optional<std::int64_t>(86401));
        QCOMPARE(receptionSeconds("2000/01/02 00:00:01"), std::optional<std::int64_t>(86401));
        QCOMPARE(receptionSeconds("02.01.2000 00:00:01 and more"),
                 std::optional<std::int64_t>(86401));
        // Refused are a missing time, month 13, hour 24, a wrong character between date and time,
        // a letter in place of a digit, slashes with the day first, and two different separators
        // in one date.
        for (const char *bad :
             {"", "2017-06-30", "2017-13-30 00:00:00", "2017-06-30 24:00:00", "2017-06-30x12:00:00",
              "201\xE9-06-30 12:00:00", "30/06/2017 12:00:00", "2017-06/30 12:00:00"})
            QVERIFY2(!receptionSeconds(QString::fromLatin1(bad)), bad);
    }
};

QTEST_APPLESS_MAIN(TestGoToFrame)
#include "tst_gotoframe.moc"
