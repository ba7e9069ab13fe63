#include "framekeys.h"

#include <QTest>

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
        QTest::newRow("page up, stopped at the first") << int(Qt::Key_PageUp) << 5 << 1;
        QTest::newRow("page down, stopped at the last") << int(Qt::Key_PageDown) << 25 << 30;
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
};

QTEST_APPLESS_MAIN(TestFrameKeys)
#include "tst_framekeys.moc"
