/*
 * Tests the export path in two layers: the writers that turn a frame table into CSV, data CSV or
 * JSON lines, and writeExport, which runs a writer against a path and reports the outcome. Most
 * writer tests write into a QBuffer and compare the text with values read back from the same
 * table, so they need no stored reference files. The file tests look at what stands at the path
 * afterwards, on success and on failure. Tests that use m_dir share the fixture's folder.
 */
#include "csvexport.h"
#include "decodersession.h"
#include "exportfile.h"
#include "exportfixture.h"
#include "fieldcatalogue.h"
#include "framelisting.h"
#include "loadreport.h"
#include "orderedblocks.h"
#include "outputpaths.h"
#include "pipelineformats.h"
#include "systemfile.h"
#include "telemetryview.h"
#include "testlogs.h"
#include "tlmreport.h"

#include <QBuffer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <charconv>
#include <cmath>
#include <csignal>
#include <random>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

Q_DECLARE_METATYPE(OutputPlace)

class TestPipelineFormats : public QObject, protected ExportFixture
{
    Q_OBJECT

private slots:
    // Both bounds are inclusive, so 1 to 1024 fills a block of 1024 exactly and 1 to 1025 leaves a
    // second block with one frame. 5 to 5000 is 4996 frames: 713 blocks of 7 and a last one of 5.
    // With last below first, as in 3 to 2, the range is empty.
    void formatsInOrderOnTwoThreads_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("block");
        QTest::newRow("one frame") << 1 << 1 << 1024;
        QTest::newRow("one full block") << 1 << 1024 << 1024;
        QTest::newRow("one more than a block") << 1 << 1025 << 1024;
        QTest::newRow("many small blocks, mid-load") << 5 << 5000 << 7;
        QTest::newRow("nothing") << 3 << 2 << 16;
    }
    void formatsInOrderOnTwoThreads()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(int, block);
        QByteArray out;
        // The formatter touches nothing but the text it is handed, so blocks can be formatted on
        // different threads. The writer appends to out without a lock and relies on being called
        // for one block at a time, in frame order.
        QVERIFY(formatInOrder(
            static_cast<std::size_t>(first), static_cast<std::size_t>(last),
            static_cast<std::size_t>(block),
            [](std::size_t a, std::size_t b, QByteArray &text) {
                for (std::size_t n = a; n <= b; ++n)
                    text += QByteArray::number(static_cast<qulonglong>(n)) + '\n';
            },
            [&](const QByteArray &text) {
                out += text;
                return true;
            }));
        // Built in one plain loop, so a block that is lost, doubled or out of turn shows as a
        // difference. For the empty range this stays empty, and formatInOrder must still return
        // true.
        QByteArray expected;
        for (int n = first; n <= last; ++n)
            expected += QByteArray::number(n) + '\n';
        QCOMPARE(out, expected);
    }

    // The range 1 to 100 makes ten blocks of 10. The writer accepts two and refuses the third,
    // since ++writes < 3 is false at 3. A count of exactly 3 shows that no block is offered after
    // the refusal, and the false return that the failure reaches the caller.
    void orderedFormattingStopsAtAFailedWrite()
    {
        int writes = 0;
        QVERIFY(!formatInOrder(
            1, 100, 10, [](std::size_t, std::size_t, QByteArray &text) { text += "x"; },
            [&](const QByteArray &) { return ++writes < 3; }));
        QCOMPARE(writes, 3);
    }

    // Many frames of varied values: every block, the texts kept for repeated values, and
    // counters written directly once they take thousands of readings (negative ones too),
    // give what the value text of each frame alone gives.
    void manyFramesMatchEachFrame_data()
    {
        QTest::addColumn<bool>("dataCsv");
        QTest::newRow("semicolon CSV, German") << false;
        QTest::newRow("comma-separated rows") << true;
    }

    void manyFramesMatchEachFrame()
    {
        QFETCH(bool, dataCsv);
        std::mt19937 rng(7);
        FrameTable table;
        table.beginSource("x.kss");
        for (int i = 0; i < 12000; ++i) {
            Frame f;
            // Frames whose i divides by 3 get bytes from 0 to 255, the other two thirds bytes from
            // 0 to 3, so that few distinct values come up again and again.
            for (auto &b : f)
                b = static_cast<std::uint8_t>(rng() % (i % 3 ? 4 : 256)); // repeats, and not
            // Counters in whole-number fields, one read as signed (field 103), one not (14).
            const auto count = static_cast<std::uint16_t>(i * 5);
            // Low byte first: the last frame has i = 11999 and count 59995, or 0xEA5B, stored as
            // 0x5B then 0xEA. The count stays below 65536, so the cast loses nothing, but from i =
            // 6554 (count 32770) it is past 32767 and a signed reading turns negative, here
            // -32766.
            for (const std::size_t at : {46, 64}) {
                f[at] = static_cast<std::uint8_t>(count & 0xFF);
                f[at + 1] = static_cast<std::uint8_t>(count >> 8);
            }
            table.append(BeaconFrame(f), "2017-06-30 12:00:00");
        }
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(dataCsv ? writeDataCsv(out, table)
                        : writeCsv(out, table, QLocale(QLocale::German, QLocale::Germany)));
        const QStringList lines = crlfLines(out.data());
        QCOMPARE(lines.size(), 12001);
        for (std::size_t n = 1; n <= table.count(); ++n) {
            const BeaconRecord r = table.record(n);
            QStringList expected;
            for (const auto &entry : FieldCatalogue) {
                const double v = r.values[static_cast<std::size_t>(entry.index)];
                char text[32];
                if (dataCsv) {
                    // Whole numbers go through the integer conversion, because the shortest form
                    // of a double may use an exponent: 100000.0 would come out as 1e+05. Minus
                    // zero is kept out of that branch, as the cast to an integer would drop its
                    // sign.
                    const bool whole = std::trunc(v) == v && !(v == 0 && std::signbit(v));
                    const char *end = whole
                        ? std::to_chars(text, text + 32, static_cast<long long>(v)).ptr
                        : std::to_chars(text, text + 32, v).ptr;
                    expected << QString::fromLatin1(text, end - text);
                } else {
                    const auto len = generalNumberChars(v, text);
                    expected
                        << QString::fromLatin1(text, static_cast<qsizetype>(len)).replace('.', ',');
                }
            }
            const QString line = lines[static_cast<qsizetype>(n)];
            // section(',', 4) skips frame, source, rx_time and obc_time. Counting commas works
            // because the source here, x.kss, needs no quoting. The semicolon form holds the
            // values alone and closes each row with a semicolon, which join does not add.
            const QString values = dataCsv ? line.section(',', 4) : line;
            const QString wanted = dataCsv ? expected.join(',') : expected.join(';') + ';';
            if (values != wanted)
                QFAIL(qPrintable(QStringLiteral("frame %1: %2").arg(n).arg(line)));
        }
    }

    // Every JSON line parses and gives back the frame's values, bytes and status words.
    void jsonLinesRoundTrip()
    {
        DecoderSession session;
        session.loadBatch({log3()});
        const FrameTable &frames = session.frames();
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(writeJsonLines(out, frames));
        const QList<QByteArray> lines = out.data().split('\n');
        QCOMPARE(lines.size(), 4); // three and the empty rest after the last line end
        QVERIFY(lines.back().isEmpty());
        for (std::size_t n = 1; n <= frames.count(); ++n) {
            QJsonParseError error;
            const QJsonDocument doc
                = QJsonDocument::fromJson(lines[static_cast<qsizetype>(n - 1)], &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
            const QJsonObject o = doc.object();
            const BeaconRecord r = frames.record(n);
            QCOMPARE(o["frame"].toInteger(), static_cast<qint64>(n));
            QCOMPARE(o["source"].toString(), frames.sourcePath(n));
            // The log's reception time as the UTC moment it is; a text that is no time as
            // it stands.
            const QTime rxClock = QTime::fromString(r.rxTime.mid(11), Qt::ISODate);
            // The log's text holds the date in its first 10 characters and the clock from
            // character 11, so 2017-06-30 12:00:00 becomes 2017-06-30T12:00:00Z.
            const QDateTime rx(QDate::fromString(r.rxTime.left(10), Qt::ISODate), rxClock, Qt::UTC);
            // Both checks are needed: QDateTime takes midnight when the date is valid and the time
            // is not, so rx alone would count as valid for a text with a broken clock.
            QCOMPARE(o["rx_time"].toString(),
                     rx.isValid() && rxClock.isValid() ? rx.toString(Qt::ISODate) : r.rxTime);
            QCOMPARE(o["obc_time"].toString(), r.obcTime->toString(Qt::ISODate));
            QCOMPARE(o["callsigns"].toString(), r.callSigns);
            const auto raw = frames.frame(n);
            QCOMPARE(QByteArray::fromHex(o["raw"].toString().toLatin1()),
                     QByteArray(reinterpret_cast<const char *>(raw.data()), raw.size()));
            const QJsonObject values = o["values"].toObject();
            QCOMPARE(values.size(), qsizetype(61));
            for (const auto &entry : FieldCatalogue) {
                // The keys are field numbers as decimal text. An absent key would read as 0 here,
                // so the count above is what notices a dropped field whose value is zero.
                const double v = values[QString::number(entry.index)].toDouble();
                QCOMPARE(v, r.values[static_cast<std::size_t>(entry.index)]); // exactly
            }
            const QJsonObject status = o["status"].toObject();
            // QJsonObject returns its keys sorted as text, which puts 203 before 26.
            QCOMPARE(status.keys(), (QStringList {"0", "11", "17", "202", "203", "26"}));
            QCOMPARE(status["0"].toString(), valueText(0, r.values[0], QLocale::c()));
        }
        // A frame without a reception time says null.
        FrameTable bare;
        bare.beginSource("x \"quoted\".kss");
        bare.append(BeaconFrame(frameWith({}, 0)), QString());
        QBuffer one;
        one.open(QIODevice::WriteOnly);
        QVERIFY(writeJsonLines(one, bare));
        const QJsonObject o = QJsonDocument::fromJson(one.data()).object();
        QVERIFY(o["rx_time"].isNull());
        QCOMPARE(o["source"].toString(), QStringLiteral("x \"quoted\".kss"));
    }

    // The data CSV as Python's csv module reads it: a header and a row per frame.
    void dataCsvReadsAsCsv()
    {
        const QString python = QStandardPaths::findExecutable("python3");
        if (python.isEmpty())
            QSKIP("python3 is not installed (scripts/deps.sh installs it)");
        DecoderSession session;
        const QString odd = m_dir.filePath("a, \"odd\" name.kss");
        QVERIFY(QFile::copy(log3(), odd) || QFile::exists(odd));
        session.loadBatch({odd});
        const QString csvPath = m_dir.filePath("data.csv");
        QVERIFY(writeExport(csvPath, [&](QIODevice &d) {
                    return writeDataCsv(d, session.frames());
                }).ok());
        QProcess p;
        // newline='' hands the line ends to the csv module untouched. The script prints seven
        // items: the number of rows and of columns, the name of column 5, the source of frame 1,
        // the number of frame 2, column 5 of frame 1, and how many names DictReader keeps.
        // DictReader folds equal names into one key, so a repeated name would make the last item
        // smaller than 65.
        p.start(python,
                {"-c",
                 "import csv, sys\n"
                 "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                 "byName = next(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                 "print(len(rows), len(rows[0]), rows[0][5], rows[1][1], rows[2][0], "
                 "rows[1][5], len(byName), sep='|')\n",
                 csvPath});
        QVERIFY(p.waitForFinished(30000));
        const QString got = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        const QStringList fields = got.split('|');
        // A script that failed prints nothing to split, which gives one field and stops the test
        // before the indexed checks.
        QCOMPARE(fields.size(), 7);
        QCOMPARE(fields[0], QStringLiteral("4"));
        QCOMPARE(fields[1], QStringLiteral("65")); // frame, source, rx_time, obc_time, 61 values
        QCOMPARE(fields[2], QStringLiteral("Battery Voltage [V]"));
        QCOMPARE(fields[3], odd);
        QCOMPARE(fields[4], QStringLiteral("2"));
        QCOMPARE(fields[5].toDouble(), session.frames().record(1).values[1]);
        QCOMPARE(fields[6], QStringLiteral("65")); // no value lost to a name given twice
    }

    // A reader that keys values by column name needs every name once, also where two fields
    // share a caption; the semicolon CSV keeps the window's captions twice (see csvFile).
    void dataCsvColumnNamesAreDistinct()
    {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(writeDataCsv(out, FrameTable()));
        const QString header = crlfLines(out.data()).front();
        QVERIFY(!header.contains('"')); // no quoted name: a comma splits the names
        const QStringList names = header.split(',');
        QCOMPARE(names.size(), 65);
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
        // Columns 16 and 17 hold fields 12 and 13, after the four leading columns. These two share
        // a caption, so the field number is added to both; a caption used once stays as it is.
        QCOMPARE(names.mid(16, 2),
                 (QStringList {"raw INS Temp value (12)", "raw INS Temp value (13)"}));
        QCOMPARE(names[5], QStringLiteral("Battery Voltage [V]")); // a caption of its own
    }

    // Writing a table without frames succeeds and leaves the header line; crlfLines does not count
    // the empty rest after its line end.
    void csvOfAnEmptyLoadIsTheHeader()
    {
        FrameTable empty;
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(writeCsv(out, empty, QLocale::c()));
        QCOMPARE(crlfLines(out.data()).size(), 1);
    }

    void failedWritesLoseNothing()
    {
        const QString path = m_dir.filePath("kept.csv");
        QVERIFY(writeFile(path, bytesOf("old content")));
        // The writer's false return is what makes this export fail, after bytes have already gone
        // into the device. The old file must survive, so those bytes may not replace it before the
        // writer has succeeded.
        const ExportResult failed = writeExport(path, [](QIODevice &d) {
            d.write("partial");
            return false;
        });
        QVERIFY(!failed.ok());
        QVERIFY(exportStatusText(failed).startsWith("Writing " + QDir::toNativeSeparators(path)
                                                    + " failed"));
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old content"));

        // These writers would succeed, so the failure has to come from writeExport itself: it does
        // not create a missing folder, and it cannot put a file where a folder stands.
        const ExportResult noFolder
            = writeExport(m_dir.filePath("missing/x.csv"), [](QIODevice &) { return true; });
        QVERIFY(!noFolder.ok());
        QVERIFY(!noFolder.error.isEmpty());
        const ExportResult folder = writeExport(m_dir.path(), [](QIODevice &) { return true; });
        QVERIFY(!folder.ok());
        QVERIFY(!exportStatusText(folder).contains("has been written"));

        const ExportResult good
            = writeExport(path, [](QIODevice &d) { return d.write("new") == 3; });
        QVERIFY(good.ok());
        QCOMPARE(exportStatusText(good), QDir::toNativeSeparators(path) + " has been written");
    }

    // What an export does with what already stands at its path: a regular file is replaced
    // whole, a device or a pipe is written into and stays one, and a link in a derived place
    // is never written through.
    void exportTargets_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<OutputPlace>("place");
        QTest::addColumn<QString>("error"); // empty: written
        QTest::newRow("new file") << "new" << OutputPlace::Derived << "";
        QTest::newRow("earlier file") << "regular" << OutputPlace::Derived << "";
        QTest::newRow("link beside the log") << "link" << OutputPlace::Derived << "symbolic link";
        QTest::newRow("link the operator named") << "link" << OutputPlace::Named << "";
        QTest::newRow("pipe the operator named") << "fifo-read" << OutputPlace::Named << "";
        // A pipe beside a log, even one with a reader that never reads, would hold the
        // window up for good: refused, not waited on.
        QTest::newRow("pipe beside the log") << "fifo-read" << OutputPlace::Derived << "pipe";
        QTest::newRow("null device the operator named") << "null" << OutputPlace::Named << "";
        QTest::newRow("device beside the log") << "null" << OutputPlace::Derived << "device";
        QTest::newRow("full device") << "full" << OutputPlace::Named << "No space left on device";
        QTest::newRow("file size limit reached")
            << "limit" << OutputPlace::Named << "File too large";
        QTest::newRow("folder") << "folder" << OutputPlace::Named << "folder";
    }
    void exportTargets()
    {
        QFETCH(QString, kind);
        QFETCH(OutputPlace, place);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QString target = dir.filePath("out.csv");
        const QString elsewhere = dir.filePath("elsewhere.txt");
        const QByteArray earlier("earlier good content");
        QByteArray content;
        for (int i = 0; i < 5000; ++i)
            content += "a line of the export\r\n"; // 110 KB: more than a pipe holds at once
        int reader = -1;
        mode_t expectedType = S_IFREG;

        if (kind == "regular" || kind == "limit") {
            QVERIFY(writeFile(target, bytesOf(earlier)));
        } else if (kind == "link") {
            QVERIFY(writeFile(elsewhere, bytesOf(earlier)));
            QVERIFY(QFile::link(elsewhere, target));
            expectedType = S_IFLNK;
        } else if (kind == "fifo-read") {
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
            // Opened before the export, because a blocking open of a pipe for writing waits until
            // there is a reader. O_NONBLOCK lets this open return without a writer and keeps the
            // later read from waiting.
            reader = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(reader >= 0);
            // One thread exports first and reads afterwards, so the named pipe gets only what fits
            // unread. The derived row keeps the full 110 KB, as it is to be refused before any of
            // it is written.
            if (place == OutputPlace::Named)
                content = content.left(4000); // what the pipe holds without a read
            expectedType = S_IFIFO;
        } else if (kind == "null") {
            // Our own null device where we may make one; the system's otherwise, which only a
            // broken export could turn into a file, and only as root.
            if (::mknod(QFile::encodeName(target).constData(), S_IFCHR | 0666, makedev(1, 3))
                != 0) {
                if (geteuid() == 0)
                    QSKIP("cannot make a device node here, and will not risk /dev/null as root");
                target = "/dev/null";
            }
            expectedType = S_IFCHR;
        } else if (kind == "full") {
            target = "/dev/full";
            expectedType = S_IFCHR;
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(target));
            expectedType = S_IFDIR;
        }

        struct rlimit oldLimit = {};
        auto oldSignal = SIG_DFL;
        if (kind == "limit") {
            // By default SIGXFSZ ends the process when a write passes the limit. With the signal
            // ignored, the write fails with EFBIG instead, whose message the row expects.
            oldSignal = std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &oldLimit);
            // Only the soft limit drops, to 4096 bytes against 110000 to write. The hard limit
            // stays, so the old value can be set again without privileges.
            struct rlimit small = oldLimit;
            small.rlim_cur = 4096;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const ExportResult r = writeExport(
            target, [&](QIODevice &d) { return writeFully(d, content); }, place);
        // The limit holds for the whole process, and a failed check returns at once, so both
        // settings go back before the first check. The limit goes first, while the signal is still
        // ignored.
        if (kind == "limit") {
            ::setrlimit(RLIMIT_FSIZE, &oldLimit);
            std::signal(SIGXFSZ, oldSignal);
        }

        // Rows with an empty error pass here, as any text contains the empty one; the next line
        // then demands success from them and failure from the others.
        QVERIFY2(r.error.contains(error), qPrintable(r.error));
        QCOMPARE(r.ok(), error.isEmpty());
        QVERIFY(!exportStatusText(r).contains("Unknown error"));
        if (!r.ok())
            QVERIFY(!exportStatusText(r).contains("has been written"));

        struct stat st = {};
        // lstat looks at the link itself; stat would follow it and report a regular file.
        QCOMPARE(::lstat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & S_IFMT, expectedType);
        auto contentOf = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
        };
        if (kind == "new" || kind == "regular")
            QCOMPARE(contentOf(target), content);
        // The limit was reached partway, so the earlier file must still be whole, neither emptied
        // nor cut at 4096 bytes.
        if (kind == "limit")
            QCOMPARE(contentOf(target), earlier);
        if (kind == "link")
            QCOMPARE(contentOf(elsewhere), r.ok() ? content : earlier);
        if (reader >= 0) {
            QByteArray got(content.size() + 1, '\0');
            const auto n = ::read(reader, got.data(), static_cast<std::size_t>(got.size()));
            ::close(reader);
            // read gives 0 or -1 when nothing was written, and the clamp turns both into an empty
            // text, as a refused pipe must give. The buffer is one byte longer than the content,
            // so surplus output would show.
            QCOMPARE(got.left(std::max<qsizetype>(n, 0)), r.ok() ? content : QByteArray());
        }
        QCOMPARE(QDir(dir.path())
                     .entryList(QDir::Files | QDir::Hidden | QDir::System)
                     .filter(".tmp")
                     .size(),
                 0); // no temporary file left behind
    }

    void readOnlyFolder()
    {
        if (geteuid() == 0)
            QSKIP(
                "root writes into read-only folders; run the tests as a normal user to cover this");
        QTemporaryDir dir;
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        const ExportResult r = writeExport(dir.filePath("x.tlm"), [](QIODevice &) { return true; });
        // Permission comes back before the check, since a failed check returns at once and the
        // temporary folder still has to be cleared away.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!r.ok());
    }
};

QTEST_GUILESS_MAIN(TestPipelineFormats)
#include "tst_pipelineformats.moc"
