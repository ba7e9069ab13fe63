#include "loadprogress.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// What the load's progress strip says: a batch of logs by the bytes read of their sizes, an
// archive by its frames against the estimate, and nothing where how far cannot be told.
class TestLoadProgress : public QObject
{
    Q_OBJECT

private slots:
    // sizes: each log's size, -1 for a pipe; read: the bytes read of each log up to the one
    // being read (the last); percent -1: none.
    void logs_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QList<qint64>>("read");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("label");
        QTest::newRow("one log, nothing read yet")
            << QList<qint64> {1000} << QList<qint64> {0} << 0 << "log1.kss";
        QTest::newRow("one log, a quarter")
            << QList<qint64> {1000} << QList<qint64> {250} << 25 << "log1.kss";
        QTest::newRow("one log, all")
            << QList<qint64> {1000} << QList<qint64> {1000} << 100 << "log1.kss";
        QTest::newRow("a log that grew while read stops at its end")
            << QList<qint64> {1000} << QList<qint64> {1500} << 100 << "log1.kss";
        QTest::newRow("the batch as one: the second of three")
            << QList<qint64> {100, 300, 600} << QList<qint64> {100, 150} << 25
            << "log2.kss (2 of 3)";
        QTest::newRow("an earlier log that grew counts at its size")
            << QList<qint64> {100, 100} << QList<qint64> {300, 0} << 50 << "log2.kss (2 of 2)";
        QTest::newRow("an earlier log stopped short counts what was read")
            << QList<qint64> {100, 100} << QList<qint64> {40, 10} << 25 << "log2.kss (2 of 2)";
        QTest::newRow("a pipe: no percentage")
            << QList<qint64> {100, -1, 100} << QList<qint64> {100, 5000} << -1
            << "log2.kss (2 of 3)";
        QTest::newRow("after a pipe: the logs of known size")
            << QList<qint64> {100, -1, 100} << QList<qint64> {100, 5000, 50} << 75
            << "log3.kss (3 of 3)";
        QTest::newRow("empty logs")
            << QList<qint64> {0, 0} << QList<qint64> {0, 0} << 0 << "log2.kss (2 of 2)";
    }
    void logs()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QList<qint64>, read);
        QFETCH(int, percent);
        QFETCH(QString, label);
        std::vector<LoadProgress::Log> logs;
        for (qsizetype i = 0; i < sizes.size(); ++i)
            logs.push_back({QStringLiteral("/data/log%1.kss").arg(i + 1),
                            sizes[i] < 0 ? std::nullopt
                                         : std::optional(static_cast<std::uint64_t>(sizes[i]))});
        LoadProgress progress;
        progress.startLogs(logs);
        for (qsizetype i = 0; i < read.size(); ++i) {
            progress.startFile(static_cast<std::size_t>(i));
            progress.addBytes(static_cast<std::uint64_t>(read[i]));
        }
        QCOMPARE(progress.percent().value_or(-1), percent);
        QCOMPARE(progress.label(), label);
        QCOMPARE(progress.source(), QStringLiteral("/data/log%1.kss").arg(read.size()));
    }

    void archive_data()
    {
        QTest::addColumn<int>("estimate"); // -1: none (a time range was asked for)
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("percent");
        QTest::newRow("a quarter") << 1000 << 250 << 25;
        QTest::newRow("more than estimated: never done before the end") << 1000 << 2000 << 99;
        QTest::newRow("no estimate") << -1 << 250 << -1;
        QTest::newRow("an empty estimate") << 0 << 250 << -1;
    }
    void archive()
    {
        QFETCH(int, estimate);
        QFETCH(int, frames);
        QFETCH(int, percent);
        LoadProgress progress;
        progress.startLogs({{"/data/log1.kss", 10}}); // a load before: forgotten
        progress.startArchive("mission.db",
                              estimate < 0 ? std::nullopt : std::optional(std::size_t(estimate)));
        progress.setFrames(static_cast<std::size_t>(frames));
        QCOMPARE(progress.percent().value_or(-1), percent);
        QCOMPARE(progress.label(), QStringLiteral("mission.db: %1 frames").arg(frames));
        QCOMPARE(progress.source(), QStringLiteral("mission.db"));
    }

    // The sizes are taken from the files as they stand: a regular file's, none for a pipe or
    // a file that is not there.
    void logsAtTakesSizes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile log(dir.filePath("a.kss"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write(QByteArray(1234, 'x'));
        log.close();
        const QString pipe = dir.filePath("b.kss");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const auto logs = LoadProgress::logsAt({log.fileName(), pipe, dir.filePath("c.kss")});
        QCOMPARE(logs.size(), std::size_t(3));
        QCOMPARE(logs[0].size, std::optional<std::uint64_t>(1234));
        QVERIFY(!logs[1].size);
        QVERIFY(!logs[2].size);
        QCOMPARE(logs[1].path, pipe);
    }
};

QTEST_MAIN(TestLoadProgress)
#include "tst_loadprogress.moc"
