/*
 * Tests loading at the level of files: batches and their order, sources that fail or keep the
 * reader waiting, and file names that aren't valid UTF-8. DecoderSession reads the files into one
 * frame table and keeps a FileReadResult for each, and the tests check that both agree on which
 * frames came from which file. The sources are real files, folders, FIFOs and device files, so the
 * tests need a POSIX system. Two tests call FrameTable and the path functions directly, without a
 * session.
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

class TestLogFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Ends the run if the file can't be written, so a test can't mistake a failed setup for a file
    // it meant to be missing.
    QString logFile(const QString &name, const Bytes &bytes)
    {
        const QString path = m_dir.filePath(name);
        if (!writeFile(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    static FrameTable read(const Bytes &bytes, KissLogReader *reader = nullptr)
    {
        KissLogReader own;
        FrameTable table;
        (reader ? *reader : own).readBytes(bytes, table);
        return table;
    }

private slots:
    void batchReadsInOpenOrderAndSurvivesAMissingFile()
    {
        // Position 21 marks the file and position 22 the beacon within it. Positions count from 1,
        // so the mark is read back below at index 20.
        auto beacons = [](int n, std::uint8_t mark) {
            Bytes out;
            for (int i = 0; i < n; ++i) {
                const auto b = beaconBlock(frameWith({{21, mark}, {22, std::uint8_t(i)}}));
                out.insert(out.end(), b.begin(), b.end());
            }
            return out;
        };
        const QString a = logFile("A.kss", beacons(10, 1));
        // An empty file brings no frame but still has its own place in the results.
        const QString b = logFile("b.kss", Bytes {});
        const QString c = logFile("c.kss", beacons(5, 3));
        const QString missing = m_dir.filePath("B2.kss");

        DecoderSession session;
        // The files are given out of order on purpose: the batch must sort them itself before
        // reading.
        const auto results = session.loadBatch({c, missing, b, a});
        std::vector<QString> notified;
        for (const auto &r : results)
            notified.push_back(r.path);

        // Sorted without regard to case, '.' comes before '2', so b.kss goes before B2.kss. With
        // case regarded, B2.kss would come first.
        QCOMPARE(notified, (std::vector<QString> {a, b, missing, c}));
        QCOMPARE(results.size(), std::size_t(4));
        QVERIFY(!results[2].opened);
        QCOMPARE(results[2].errorNumber, ENOENT);
        QVERIFY(!results[2].errorText.isEmpty());
        // The message is compared to the letter, with its spelling and CR LF line ends. Error 2 is
        // ENOENT.
        QVERIFY(
            openErrorMessage(results[2])
                .startsWith("The following error with " + missing + " occured: \r\nError # 2\r\n"));
        QCOMPARE(session.frames().count(), std::size_t(15));
        // A.kss gives frames 1 to 10 and c.kss 11 to 15. Frames 10 and 11 are the two sides of
        // that border, and neither the empty nor the missing file may shift it.
        QCOMPARE(session.frames().frame(10)[20], std::uint8_t(1));
        QCOMPARE(session.frames().frame(11)[20], std::uint8_t(3));
        // The note holds the file name without its directory.
        QCOMPARE(session.frames().record(11).tlmNote, QStringLiteral("c.kss"));
        QCOMPARE(session.frames().record(1).tlmNote, QStringLiteral("A.kss"));
        QCOMPARE(session.currentFile(), c);
        // The session keeps every result of the load, the missing file's too.
        QCOMPARE(session.loadResults().size(), std::size_t(4));
        QCOMPARE(session.loadResults()[2].path, missing);
        QCOMPARE(session.loadResults()[3].firstFrame, std::size_t(11));
        QCOMPARE(session.loadResults()[3].lastFrame, std::size_t(15));

        // A new batch replaces the frames and results of the last one: 10 frames now, not 25.
        session.loadBatch({a});
        QCOMPARE(session.frames().count(), std::size_t(10));
        QCOMPARE(session.loadResults().size(), std::size_t(1));
        session.resetFrames();
        QVERIFY(session.loadResults().empty());
    }

    // On Linux a read-only open() of a directory succeeds and only read() fails with EISDIR. The
    // session must report it as not opened all the same.
    void folderIsAnOpenError()
    {
        DecoderSession session;
        const auto r = session.readKissLog(m_dir.path());
        QVERIFY(!r.opened);
        QCOMPARE(r.errorNumber, EISDIR);
    }

    void readErrorEndsTheFile()
    {
        // Reading a process's own memory from offset 0 fails after a successful open.
        if (!QFile::exists("/proc/self/mem"))
            QSKIP("needs /proc/self/mem to make a read fail");
        DecoderSession session;
        const auto r = session.readKissLog("/proc/self/mem");
        // opened stays true when a later read fails, so a caller has to look at both flags to know
        // whether a file was read to its end.
        QVERIFY(r.opened);
        QVERIFY(r.readFailed);
        QCOMPARE(r.errorNumber, EIO);
        QCOMPARE(session.frames().count(), std::size_t(0));
    }

    // Sources that may never deliver: the reader keeps coming back to its caller, which can
    // stop it; a pipe that does deliver is read to its end, however slowly it writes.
    void sourcesThatWait_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("beacons");
        QTest::addColumn<bool>("cancelled");
        // read() on a FIFO without a writer returns 0, just as at the end of a file. The reader
        // must take this as waiting, since this row expects a cancelled read and not a finished
        // one.
        QTest::newRow("FIFO nobody writes to") << "fifo" << 0 << true;
        // Zeros contain no FEND, so the input is one long skip that brings no block and has no
        // end.
        QTest::newRow("endless zeros") << "/dev/zero" << 0 << true;
        QTest::newRow("FIFO written slowly") << "slow fifo" << 3 << false;
    }
    void sourcesThatWait()
    {
        QFETCH(QString, source);
        QFETCH(int, beacons);
        QFETCH(bool, cancelled);
        QString path = source;
        std::thread writer;
        if (source.contains("fifo")) {
            // The row's name is part of the path because mkfifo() fails if the path already
            // exists.
            path = m_dir.filePath(QStringLiteral("pipe-%1").arg(QTest::currentDataTag()));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        if (source == "slow fifo") {
            // Opening a FIFO for writing blocks until someone opens it for reading, so the writer
            // needs its own thread and must be started before the session reads. The path is
            // captured by value for use in that thread.
            writer = std::thread([path] {
                const Bytes block
                    = concat({rxBlock("2026-12-12 08:00:00"), beaconBlock(frameWith({})),
                              beaconBlock(frameWith({}))});
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
                auto put = [fd](const std::uint8_t *data, std::size_t size) {
                    return ::write(fd, data, size) == static_cast<ssize_t>(size);
                };
                // A beacon split across writes, with pauses longer than a wait slice.
                const std::size_t half = block.size() / 2;
                const Bytes last = beaconBlock(frameWith({}));
                bool ok = put(block.data(), half);
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
                // put() stands on the left of && so that the write happens even if an earlier one
                // failed.
                ok = put(block.data() + half, block.size() - half) && ok;
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
                // Closing the descriptor after this write is what gives the reader the end of the
                // file; until then it would go on waiting.
                ok = put(last.data(), last.size()) && ok;
                ::close(fd);
                // Only a warning, because a QVERIFY in this thread would leave just the lambda.
                // The frame count in the main thread then fails the test.
                if (!ok)
                    qWarning("the writer could not write the whole log");
            });
        }

        // The caller stops a source that never ends once it has been asked ten times; one
        // that ends is read to its end. A read that never comes back is the test timing out.
        int asked = 0;
        const auto keepReading = [&] {
            return ++asked <= 10 || !cancelled;
        };
        DecoderSession session;
        const FileReadResult r = session.readKissLog(path, keepReading);
        // Join before the first check: a failing QVERIFY returns from the test, and destroying a
        // thread that is still joinable ends the program.
        if (writer.joinable())
            writer.join();
        // Holds for the FIFO without a writer too, where an ordinary blocking open() would not
        // return.
        QVERIFY(r.opened);
        QCOMPARE(r.cancelled, cancelled);
        QVERIFY(!r.readFailed);
        QCOMPARE(session.frames().count(), std::size_t(beacons));
        QVERIFY(asked > 1); // asked while waiting, not only once
    }

    // /d/A.kss and /D/a.kss are equal when case is ignored, and the result doesn't follow the
    // order they were given in. The tie is settled with upper case first, which keeps the order
    // the same for each call.
    void openOrderIgnoresLetterCase()
    {
        QCOMPARE(openOrder({"/d/b.kss", "/d/A.kss", "/d/c.kss", "/D/a.kss"}),
                 QStringList({"/D/a.kss", "/d/A.kss", "/d/b.kss", "/d/c.kss"}));
    }

    // Each frame knows its log, also where logs take turns (an archive in clock order) and
    // where a log brought no frame.
    void framesKnowTheirLog()
    {
        FrameTable table;
        // beginSource() comes before the frames it applies to: append() takes no source, so a
        // frame belongs to the one begun last.
        const auto add = [&table](const char *source, int frames) {
            table.beginSource(QString::fromLatin1(source));
            for (int i = 0; i < frames; ++i)
                table.append(frameWith({}), QString());
        };
        add("a.kss", 2);
        add("empty.kss", 0);
        add("b.kss", 1);
        add("a.kss", 1200);
        add("b.kss", 1);
        const QStringList expected {"a.kss", "a.kss", "b.kss", "a.kss", "a.kss", "b.kss"};
        // The first and last frame of the runs: a.kss has 1 and 2, b.kss 3, a.kss again 4 to 1203
        // (4 + 1200 - 1), b.kss 1204. The empty log takes no position.
        const std::size_t frames[] {1, 2, 3, 4, 1203, 1204};
        for (std::size_t i = 0; i < std::size(frames); ++i)
            QCOMPARE(table.sourcePath(frames[i]), expected[static_cast<qsizetype>(i)]);
        // Clearing must forget the old sources as well, or frame 1 would still be said to come
        // from a.kss.
        table.clear();
        add("c.kss", 1);
        QCOMPARE(table.sourcePath(1), QStringLiteral("c.kss"));
    }

    // A name's bytes survive the trip through a QString, valid UTF-8 or not.
    void namesKeepTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("ASCII") << QByteArray("/logs/pass 1.kss") << true;
        QTest::newRow("UTF-8") << QByteArray("/logs/\xc3\xa9t\xc3\xa9.kss") << true;
        QTest::newRow("Latin-1 byte") << QByteArray("lat\xe9.kss") << false;
        // 0xC3 announces a second byte, but '(' can't be one.
        QTest::newRow("cut sequence") << QByteArray("a\xc3(b") << false;
        // These three bytes would be the surrogate U+D800, which UTF-8 doesn't allow.
        QTest::newRow("encoded surrogate") << QByteArray("a\xed\xa0\x80z") << false;
        // 0xC0 0xAF is '/' written in one byte too many. Decoded as a slash it would turn a file
        // name into a path.
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xafz") << false;
        QTest::newRow("every high byte") << [] {
            QByteArray all;
            for (int b = 0x80; b <= 0xFF; ++b)
                all += static_cast<char>(b);
            return all;
        }() << false;
    }
    void namesKeepTheirBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        const QString path = pathFromNative(bytes);
        QCOMPARE(nativePath(path), bytes);
        // A valid name must look just as Qt decodes it. An invalid one may look different but
        // can't contain U+FFFD, since that one character would stand for any bad byte and the way
        // back to the bytes would be lost.
        if (utf8)
            QCOMPARE(path, QString::fromUtf8(bytes));
        else
            QVERIFY(!path.contains(QChar::ReplacementCharacter));
    }

    // A file dialog shows a stray byte as U+FFFD; the one file it can mean is found.
    void displayedNamesFindTheirFile()
    {
        // Has its own directory, declared before the guard below. Locals are destroyed in reverse
        // order, so the guard removes the odd names first and the directory can then be deleted.
        QTemporaryDir dir;
        const QByteArray base = QFile::encodeName(dir.path());
        auto make = [&](const QByteArray &name) {
            const int fd = ::open((base + '/' + name).constData(), O_CREAT | O_WRONLY, 0600);
            return fd >= 0 && ::close(fd) == 0;
        };
        // QTemporaryDir cannot remove names that are not UTF-8.
        const auto removeNames = qScopeGuard([&] {
            // The file inside the subfolder is unlinked before rmdir(), which works only on an
            // empty folder. The guard stands before the files are made, so they are also removed
            // when a check fails early.
            for (const char *name :
                 {"lat\xe9.kss", "two\xe8.kss", "two\xe9.kss", "d\xfc/in\xe9.kss"})
                ::unlink((base + '/' + name).constData());
            ::rmdir((base + "/d\xfc").constData());
        });
        // The order matters: the subfolder must exist before the file in it can be made.
        QVERIFY(make("lat\xe9.kss") && make("two\xe8.kss") && make("two\xe9.kss")
                && ::mkdir((base + "/d\xfc").constData(), 0700) == 0 && make("d\xfc/in\xe9.kss"));
        const QString dirPath = dir.path() + '/';
        const QString shown = dirPath + QString::fromUtf8("lat\uFFFD.kss");
        const QString found = resolveDisplayedPath(shown);
        QCOMPARE(nativePath(found), base + "/lat\xe9.kss");
        QVERIFY(ReadOnlyFile(found).isOpen());
        // The replacement character can stand in a folder's name too, so each part of the path has
        // to be resolved in turn.
        QCOMPARE(
            nativePath(resolveDisplayedPath(dirPath + QString::fromUtf8("d\uFFFD/in\uFFFD.kss"))),
            base + "/d\xfc/in\xe9.kss");
        // Two candidates, or none: left as shown, and the open error names it.
        for (const char *name : {"two\uFFFD.kss", "none\uFFFD.kss"}) {
            const QString ambiguous = dirPath + QString::fromUtf8(name);
            QCOMPARE(resolveDisplayedPath(ambiguous), ambiguous);
        }
        // Without a U+FFFD the path comes back as it is, although no plain.kss exists here.
        QCOMPARE(resolveDisplayedPath(dirPath + "plain.kss"), dirPath + "plain.kss");
    }
};

// The main function made here creates a QCoreApplication and runs the private slots; the _data
// slots only supply rows and are not run as tests.
QTEST_GUILESS_MAIN(TestLogFiles)
#include "tst_logfiles.moc"
