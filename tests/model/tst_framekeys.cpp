/*
 * Checks how keys move through a load: single keys through frameForKey(), and jumps from pass to
 * pass through nextPassStart() and previousPassStart(). The key test needs only numbers, while the
 * pass test builds a FrameTable whose reception times and on-board clocks decide where one pass
 * ends and another starts. Frames count from 1, which leaves 0 free in the tables to mean that
 * there is no target.
 */
#include "framekeys.h"

#include <QStringList>
#include <QTest>

#include <array>

// Moving through a load by key, from frame 5 of 1..30: one frame, ten a page, the ends, and
// never past them.
class TestFrameKeys : public QObject
{
    Q_OBJECT

private slots:
    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("target"); // 0: the key does not move
        QTest::newRow("right") << int(Qt::Key_Right) << 5 << 6;
        QTest::newRow("up") << int(Qt::Key_Up) << 5 << 4;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 5 << 15;
        // 5 - 10 would be -5 and is held at 1; in the next row 25 + 10 is held at 30.
        QTest::newRow("page up, stopped at the first") << int(Qt::Key_PageUp) << 5 << 1;
        QTest::newRow("page down, stopped at the last") << int(Qt::Key_PageDown) << 25 << 30;
        // A movement key at the end still answers with the frame it is on, unlike a letter, which
        // gives no value at all.
        QTest::newRow("left at the first") << int(Qt::Key_Left) << 1 << 1;
        QTest::newRow("home") << int(Qt::Key_Home) << 5 << 1;
        QTest::newRow("end") << int(Qt::Key_End) << 5 << 30;
        QTest::newRow("a letter") << int(Qt::Key_A) << 5 << 0;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, shown);
        QFETCH(int, target);
        QCOMPARE(frameForKey(key, shown, 1, 30).value_or(0), target);
    }

    // Frames as "reception time/on-board seconds" ("-" for no reception time): where Ctrl+Page
    // Down and Ctrl+Page Up go from each frame.
    void passes_data()
    {
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QString>("next"); // per shown frame; 0: no next pass
        QTest::addColumn<QString>("previous");
        // The gaps are 5, 15, 1 and 39 minutes, so the passes start at frames 1, 3 and 5. From
        // frame 4 the previous pass is 1, not the start of its own; in the first pass the answer
        // stays 1.
        QTest::newRow("reception time gaps")
            << "12:00:00/0 12:05:00/300 12:20:00/1200 12:21:00/1260 13:00:00/3600"
            << "3 3 5 5 0"
            << "1 1 1 1 3";
        // A gap has to be longer than 600 s to part two passes.
        QTest::newRow("exactly ten minutes is one pass") << "12:00:00/0 12:10:00/600"
                                                         << "0 0"
                                                         << "1 1";
        // The on-board clock jumps by 90000 s between frames 1 and 2, but they were received a
        // minute apart and stay together; frame 3 came 29 minutes later and starts a pass,
        // although its clock moved by only 60 s.
        QTest::newRow("reception time decides over the on-board clock")
            << "12:00:00/0 12:01:00/90000 12:30:00/90060"
            << "3 3 0"
            << "1 1 1";
        QTest::newRow("no reception time: the on-board clock") << "-/0 -/30 -/1000 -/1030"
                                                               << "3 3 0 0"
                                                               << "1 1 1 1";
        QTest::newRow("an on-board clock that runs back parts passes too") << "-/5000 -/0"
                                                                           << "2 0"
                                                                           << "1 1";
    }
    void passes()
    {
        QFETCH(QString, frames);
        QFETCH(QString, next);
        QFETCH(QString, previous);
        FrameTable table;
        table.beginSource(QStringLiteral("pass.kss"));
        for (const QString &f : frames.split(' ')) {
            const QStringList parts = f.split('/');
            std::array<std::uint8_t, BeaconFrameSize> raw {};
            const quint32 seconds = parts[1].toUInt();
            // The clock goes low byte first into indexes 16 to 19 of the raw frame, and the other
            // bytes stay 0.
            for (int i = 0; i < 4; ++i)
                raw[std::size_t(16 + i)] = std::uint8_t(seconds >> (8 * i));
            table.append(raw, parts[0] == "-" ? QString() : "2017-06-30 " + parts[0]);
        }
        const QStringList nexts = next.split(' ');
        const QStringList previouses = previous.split(' ');
        for (std::size_t shown = 1; shown <= table.count(); ++shown) {
            QCOMPARE(nextPassStart(table, shown).value_or(0),
                     nexts[qsizetype(shown - 1)].toULongLong());
            // previousPassStart() gives a plain number, since the first pass is its own answer,
            // whereas the next pass may not exist.
            QCOMPARE(previousPassStart(table, shown),
                     previouses[qsizetype(shown - 1)].toULongLong());
        }
    }
};

QTEST_APPLESS_MAIN(TestFrameKeys)
#include "tst_framekeys.moc"
