#include "frameorder.h"
#include "frametimes.h"
#include "testlogs.h"

#include <QTest>

// Frames joining a table kept in on-board time order, as a window following an archive
// takes them: each where its time puts it, with its own reception time and source.
class TestFrameOrder : public QObject
{
    Q_OBJECT

    // Frame (second, mark): the mark tells frames of one second apart and names the frame's
    // source and reception time.
    static void add(FrameTable &table, int second, int mark)
    {
        table.beginSource(QStringLiteral("log%1.kss").arg(mark));
        table.append(
            BeaconFrame(frameWith(
                {{17, std::uint8_t(second)}, {18, 0}, {19, 0}, {20, 0}, {21, std::uint8_t(mark)}})),
            QStringLiteral("2024-01-01 00:00:%1").arg(mark, 2, 10, QLatin1Char('0')));
    }

    static FrameTable table(const QList<int> &seconds, int firstMark)
    {
        FrameTable t;
        for (int i = 0; i < seconds.size(); ++i)
            add(t, seconds[i], firstMark + i);
        return t;
    }

private slots:
    void framesGoWhereTheirTimePutsThem_data()
    {
        QTest::addColumn<QList<int>>("shown"); // seconds, marks 1, 2, ...
        QTest::addColumn<QList<int>>("arrived"); // seconds, marks 101, 102, ...
        QTest::addColumn<int>("tracked");
        QTest::addColumn<QList<int>>("marks"); // the merged order
        QTest::addColumn<int>("trackedAfter");
        QTest::addColumn<int>("firstChanged");
        QTest::newRow("all after") << QList<int> {1, 2, 3} << QList<int> {4, 5} << 3
                                   << QList<int> {1, 2, 3, 101, 102} << 3 << 4;
        QTest::newRow("all before")
            << QList<int> {5, 6} << QList<int> {1, 2} << 1 << QList<int> {101, 102, 1, 2} << 3 << 1;
        QTest::newRow("among them") << QList<int> {10, 20, 30, 40} << QList<int> {25, 35} << 4
                                    << QList<int> {1, 2, 101, 3, 102, 4} << 6 << 3;
        QTest::newRow("after its own second") << QList<int> {1, 2, 2, 3} << QList<int> {2} << 4
                                              << QList<int> {1, 2, 3, 101, 4} << 5 << 4;
        QTest::newRow("batches out of step") << QList<int> {10} << QList<int> {30, 5, 20} << 1
                                             << QList<int> {102, 1, 103, 101} << 2 << 1;
        QTest::newRow("into nothing")
            << QList<int> {} << QList<int> {3, 1} << 0 << QList<int> {102, 101} << 0 << 1;
        QTest::newRow("a frame before the place stays")
            << QList<int> {1, 2, 9} << QList<int> {5} << 2 << QList<int> {1, 2, 101, 3} << 2 << 3;
    }
    void framesGoWhereTheirTimePutsThem()
    {
        QFETCH(QList<int>, shown);
        QFETCH(QList<int>, arrived);
        QFETCH(int, tracked);
        QFETCH(QList<int>, marks);
        QFETCH(int, trackedAfter);
        QFETCH(int, firstChanged);
        FrameTable t = table(shown, 1);
        const std::uint64_t rewrites = t.rewrites();
        std::size_t position = std::size_t(tracked);
        QCOMPARE(mergeInOnBoardOrder(t, table(arrived, 101), position), std::size_t(firstChanged));
        QCOMPARE(position, std::size_t(trackedAfter));
        QList<int> got;
        for (std::size_t n = 1; n <= t.count(); ++n) {
            const int mark = t.byte(n, 20);
            got << mark;
            // Each frame keeps its own reception time and source.
            QCOMPARE(t.sourcePath(n), QStringLiteral("log%1.kss").arg(mark));
            QCOMPARE(t.rxTime(n),
                     QStringLiteral("2024-01-01 00:00:%1").arg(mark, 2, 10, QLatin1Char('0')));
            if (n > 1)
                QVERIFY(obcSecondsOf(t, n - 1) <= obcSecondsOf(t, n));
        }
        QCOMPARE(got, marks);
        // Whoever examined the frames learns that some were written again.
        QCOMPARE(t.rewrites() != rewrites, firstChanged <= shown.size());
    }
};

QTEST_GUILESS_MAIN(TestFrameOrder)
#include "tst_frameorder.moc"
