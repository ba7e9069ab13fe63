// The progress line of long headless commands: what it says, and that only a terminal ever
// sees it, after the work has taken its time, and wiped at the end.
#include "terminalprogress.h"

#include <QtTest>

#include <cstdio>

class TerminalProgressTest : public QObject
{
    Q_OBJECT

    // Everything written to the stream so far.
    static QByteArray contents(std::FILE *f)
    {
        std::fflush(f);
        const long size = std::ftell(f);
        QByteArray bytes(size, '\0');
        std::rewind(f);
        const auto n = std::fread(bytes.data(), 1, static_cast<std::size_t>(size), f);
        bytes.truncate(static_cast<qsizetype>(n));
        std::fseek(f, 0, SEEK_END);
        return bytes;
    }

private slots:
    void text_data()
    {
        QTest::addColumn<quint64>("done");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("start") << quint64(0) << quint64(1000) << QByteArray("reading a.kss 0%");
        QTest::newRow("rounds down")
            << quint64(999) << quint64(1000) << QByteArray("reading a.kss 99%");
        QTest::newRow("done") << quint64(1000) << quint64(1000) << QByteArray("reading a.kss 100%");
        // A file that grew while it was read never shows more than all of it.
        QTest::newRow("grown") << quint64(2000) << quint64(1000)
                               << QByteArray("reading a.kss 100%");
        QTest::newRow("a pipe: megabytes")
            << quint64(5u << 20) << quint64(0) << QByteArray("reading a.kss 5 MB");
        // Sizes past 32 bits do not overflow the percentage.
        QTest::newRow("large") << (quint64(3) << 40) << (quint64(4) << 40)
                               << QByteArray("reading a.kss 75%");
    }

    void text()
    {
        QFETCH(quint64, done);
        QFETCH(quint64, total);
        QFETCH(QByteArray, expected);
        QCOMPARE(progressText("reading a.kss", done, total), expected);
    }

    void shownOnlyWhenItShould_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a terminal, long work") << true << 0 << true;
        QTest::newRow("a pipe or a file") << false << 0 << false;
        QTest::newRow("short work") << true << 60000 << false;
    }

    void shownOnlyWhenItShould()
    {
        QFETCH(bool, terminal);
        QFETCH(int, afterMs);
        QFETCH(bool, shown);
        std::FILE *f = std::tmpfile();
        QVERIFY(f);
        {
            TerminalProgress progress(f, terminal, afterMs);
            progress.show("writing b.csv", 1, 4);
            // Redrawn at most ten times a second: the next call right after draws nothing.
            progress.show("writing b.csv", 2, 4);
            const QByteArray drawn = contents(f);
            QCOMPARE(drawn.isEmpty(), !shown);
            if (shown)
                QCOMPARE(drawn, QByteArray("\rcorvex-decoder: writing b.csv 25%\033[K"));
        }
        // Gone when the work ends, so the next message starts at the left.
        const QByteArray all = contents(f);
        QCOMPARE(all.endsWith("\r\033[K"), shown);
        std::fclose(f);
    }
};

QTEST_GUILESS_MAIN(TerminalProgressTest)
#include "tst_terminalprogress.moc"
