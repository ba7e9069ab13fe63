/*
 * Checks what the program writes from a load of logs: derived report and picture paths, the
 * fixed-width text report, the CSV, the frame listing and the load report. The path tests pass
 * names straight to the path functions, some with real files in the fixture's folder. The content
 * tests load logs through a DecoderSession or fill a FrameTable by hand, write into memory and
 * compare lines and cells by position, so a moved column or line shifts their indices. The text
 * report and the CSV are 8-bit with CRLF line ends, while the load report uses bare newlines.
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

#include <csignal>
#include <random>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

Q_DECLARE_METATYPE(OutputPlace)

class TestExports : public QObject, protected ExportFixture
{
    Q_OBJECT

private slots:
    // The name is cut at its first dot, but only dots after the last slash count: pass1.2017.kss
    // becomes pass1.tlm, while the dots in logs.2017 and .local stay. An empty expected path means
    // the report would replace its own input and is refused.
    void reportPaths_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/sat/pass1.kss"
                               << "/sat/pass1.tlm";
        QTest::newRow("first dot of the name") << "/sat/pass1.2017.kss"
                                               << "/sat/pass1.tlm";
        QTest::newRow("dot in a folder") << "/logs.2017/pass1.kss"
                                         << "/logs.2017/pass1.tlm";
        QTest::newRow("hidden folder") << "/home/op/.local/p.kss"
                                       << "/home/op/.local/p.tlm";
        QTest::newRow("no dot at all") << "/sat/pass1"
                                       << "/sat/pass1.tlm";
        QTest::newRow("relative") << "logs/p.kss"
                                  << "logs/p.tlm";
        QTest::newRow("the report itself") << "/sat/pass1.tlm"
                                           << "";
    }

    // A log that happens to be named like the export of another log of the same load.
    void derivedNamesNeverReplaceALogOfTheLoad()
    {
        const QString csvLog = m_dir.filePath("pass1.csv");
        const QString log = m_dir.filePath("pass1.kss");
        QVERIFY(writeFile(csvLog, bytesOf("a log")));
        QVERIFY(writeFile(log, bytesOf("another")));
        // Without a list of logs the name is given out although the file exists, so the refusal
        // below comes from the list and not from the file being there.
        QCOMPARE(reportPath(log, ".csv", {}).path, csvLog);
        const DerivedPath refused = reportPath(log, ".csv", {csvLog, log});
        QVERIFY(!refused.ok());
        QVERIFY2(refused.error.contains("another log of this load"), qPrintable(refused.error));
        // The same file under another name is the same log.
        const QString hardLink = m_dir.filePath("other.csv");
        // A hard link has a different path but is the same file on disk, so comparing the paths as
        // text would not find it. The .kss name passed below is never created; only the derived
        // other.csv has to exist.
        QVERIFY(
            ::link(QFile::encodeName(csvLog).constData(), QFile::encodeName(hardLink).constData())
            == 0);
        QVERIFY(!reportPath(m_dir.filePath("other.kss"), ".csv", {csvLog}).ok());
        // Nor may the converter's PNG replace one.
        const QString pngLog = m_dir.filePath("shot.png");
        // The snapshot path itself would be shot.bmp, which is no log of the load. The refusal
        // shows that the PNG name made from it is checked as well.
        QVERIFY(!snapshotPath(m_dir.path() + "/", m_dir.filePath("shot.kss"), {pngLog}).ok());
    }
    void reportPaths()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const DerivedPath p = reportPath(input, ".tlm");
        QCOMPARE(p.path, expected);
        QCOMPARE(p.ok(), !expected.isEmpty());
        if (!p.ok())
            QVERIFY(p.error.contains("overwrite"));
    }

    // In these rows "@" stands for the test's folder with its slash, and kept says whether the
    // path comes back unchanged. Of the five, only the existing folder without write permission is
    // exchanged for the fallback.
    void snapshotFolderFallsBack_data()
    {
        QTest::addColumn<QString>("imagePath");
        QTest::addColumn<bool>("kept");
        QTest::newRow("writable folder") << "@" << true;
        QTest::newRow("prefix with part of a name") << "@shot-" << true;
        // Mistakes the failed write names, rather than pictures landing elsewhere unasked.
        QTest::newRow("missing folder") << "@missing/" << true;
        QTest::newRow("a file, not a folder") << "@pass.2017.kss/" << true;
        QTest::newRow("read-only folder") << "@readonly/" << false;
    }
    void snapshotFolderFallsBack()
    {
        QFETCH(QString, imagePath);
        QFETCH(bool, kept);
        // Called for the file it leaves behind, not for its result: one row uses pass.2017.kss as
        // if it were a folder.
        log3();
        QVERIFY(QDir().mkpath(m_dir.filePath("readonly")));
        // Read and execute without write: the folder can be entered and listed, but no file can be
        // created in it.
        QVERIFY(
            QFile::setPermissions(m_dir.filePath("readonly"), QFile::ReadOwner | QFile::ExeOwner));
        // Permission bits do not hold root back, so the folder would count as writable and the
        // fallback would not be taken. The other rows still run.
        if (imagePath.contains("readonly") && ::geteuid() == 0)
            QSKIP("root writes into any folder");
        imagePath.replace('@', m_dir.path() + '/');
        const QString fallback = m_dir.filePath("pictures");
        // The fallback goes in without a trailing slash and has to come back with one, because
        // snapshotPath joins folder and name as they are: "/shots" and pass1 give /shotspass1.bmp.
        QCOMPARE(writableImagePath(imagePath, fallback), kept ? imagePath : fallback + '/');
    }

    // The rows fit one rule: each lower-case "kss" in the file name becomes "bmp", and ".bmp" is
    // added if the name does not end in it by then. So kss_pass1.kss gives bmp_pass1.bmp, and
    // PASS1.KSS, where nothing matches, gives PASS1.KSS.bmp. The folder of the log is dropped and
    // the image path is left as it is.
    void snapshotPaths_data()
    {
        QTest::addColumn<QString>("imagePath");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/tools/"
                               << "/sat/pass1.kss"
                               << "/tools/pass1.bmp";
        QTest::newRow("kss in the name") << "/tools/"
                                         << "/sat/kss_pass1.kss"
                                         << "/tools/bmp_pass1.bmp";
        QTest::newRow("kss in the folder stays") << "/kss/"
                                                 << "/sat/pass1.kss"
                                                 << "/kss/pass1.bmp";
        QTest::newRow("upper case gets .bmp") << "/tools/"
                                              << "/sat/PASS1.KSS"
                                              << "/tools/PASS1.KSS.bmp";
        QTest::newRow("no extension") << "/tools/"
                                      << "/sat/pass1"
                                      << "/tools/pass1.bmp";
        QTest::newRow("several dots") << "/tools/"
                                      << "/sat/pass1.2017.kss"
                                      << "/tools/pass1.2017.bmp";
        QTest::newRow("prefix without separator") << "/shots"
                                                  << "/sat/pass1.kss"
                                                  << "/shotspass1.bmp";
        QTest::newRow("text log") << "/sat/"
                                  << "/sat/pass1.txt"
                                  << "/sat/pass1.txt.bmp";
        QTest::newRow("would be the log itself") << "/sat/"
                                                 << "/sat/pass1.bmp"
                                                 << "";
        QTest::newRow("no input") << "/sat/"
                                  << ""
                                  << "";
    }
    void snapshotPaths()
    {
        QFETCH(QString, imagePath);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(snapshotPath(imagePath, input).path, expected);
    }

    void pngNames()
    {
        // Only the extension changes here; "bmp" in the folder and at the start of the name stays.
        QCOMPARE(pngPathFor("/bmp.d/bmp_x.bmp"), QStringLiteral("/bmp.d/bmp_x.png"));
        QCOMPARE(pngPathFor("/tools/PASS1.KSS.bmp"), QStringLiteral("/tools/PASS1.KSS.png"));
    }

    void padding()
    {
        QCOMPARE(padRight("ab", 5), QStringLiteral("ab   "));
        // Text longer than the width is returned whole, so a long value widens its line instead of
        // losing characters.
        QCOMPARE(padRight("abcdef", 3), QStringLiteral("abcdef"));
        QCOMPARE(padRight("", 2), QStringLiteral("  "));
    }

    void tlmReport()
    {
        DecoderSession session;
        session.loadBatch({log3()});
        TelemetryView view(session, QLocale(QLocale::English, QLocale::UnitedStates));
        // The view is refreshed after the load and then set to a position; texts() is read last,
        // so the report's table holds the values of the second frame.
        view.refreshAfterFile();
        view.showPosition(2);

        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(writeTlmReport(out, session.frames(), view.texts()));
        const QStringList lines = crlfLines(out.data());
        // Three heading lines, one line for each of the three frames, a blank line, then 21 table
        // rows. That puts the table at indices 7 to 27.
        QCOMPARE(lines.size(), 3 + 3 + 1 + 21);
        QVERIFY(lines[0].startsWith("HALCYRA FM Telemetry Decoder   "));
        QCOMPARE(lines[1], QString(56, '='));
        QCOMPARE(lines[2], QString());
        // The literal is split after \xE9 because a hex escape takes every hex digit that follows,
        // and the 6 would become part of it.
        QCOMPARE(lines[3],
                 QString::fromLatin1("2017-06-30 12:34:\xE9"
                                     "6 | pass.2017.kss"));
        QVERIFY(out.data().contains("12:34:\xE9"
                                    "6 | ")); // one Latin-1 byte, not UTF-8
        QCOMPARE(lines[5], QStringLiteral("2017-06-30 14:00:00 | pass.2017.kss"));
        QCOMPARE(lines[6], QString());
        QCOMPARE(lines[7],
                 QStringLiteral("OBC Mode            BOOT                 |  Battery Voltage     "
                                "0.00      V       "));
        QCOMPARE(lines[10],
                 QStringLiteral("COMMS Temp          0.00      C          |  EPS Temp            "
                                "24.80     C       "));
        QCOMPARE(lines[13],
                 QStringLiteral("raw INS Temp value  0                    |  raw INS Temp value  0 "
                                "                "));
        QCOMPARE(lines[26],
                 QStringLiteral("ECI X               0.6       km         |  ECI Y               0 "
                                "        km      "));
        QCOMPARE(lines[27],
                 QStringLiteral("SU Timeout Period   0         s          |  TC Timeout Period   0 "
                                "        s       "));
        // Each half of a row is 20 characters of name, 10 of value and 8 of unit, and 6 characters
        // separate the halves: 38 + 6 + 38 = 82.
        for (int i = 7; i < lines.size(); ++i)
            QCOMPARE(lines[i].size(), 82);
    }

    // A log named with bytes that are not UTF-8 keeps them in the 8-bit report.
    void tlmReportNamesALogByItsBytes()
    {
        FrameTable frames;
        frames.beginSource(pathFromNative("/logs/lat\xe9-\xc3\xa4.kss")); // Latin-1, then UTF-8
        frames.append(frameWith({}), QStringLiteral("2017-06-30 12:00:00"));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(writeTlmReport(out, frames, FrameTexts {}));
        // The lone \xe9 is not valid UTF-8 and comes out as the same byte. The pair \xc3\xa4 is
        // valid, is read as one character and comes out as its single Latin-1 byte \xe4.
        QVERIFY2(out.data().contains("2017-06-30 12:00:00 | lat\xe9-\xe4.kss\r\n"),
                 out.data().constData());
    }

    // The decimal comma of German fits in an 8-bit file and is kept. The other locales have
    // separators or digits outside Latin-1, so their rows expect ASCII digits and a point.
    void tlmReportInOtherLocales_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("epsTemp");
        QTest::addColumn<QString>("eciX");
        QTest::newRow("German") << "de_DE"
                                << "24,80"
                                << "0,6";
        QTest::newRow("Arabic") << "ar_EG"
                                << "24.80"
                                << "0.6";
        QTest::newRow("Persian") << "fa_IR"
                                 << "24.80"
                                 << "0.6";
        QTest::newRow("Bengali digits") << "bn_BD"
                                        << "24.80"
                                        << "0.6";
    }
    void tlmReportInOtherLocales()
    {
        QFETCH(QString, locale);
        QFETCH(QString, epsTemp);
        QFETCH(QString, eciX);
        DecoderSession session;
        session.loadBatch({log3()});
        TelemetryView view(session, QLocale(locale));
        view.refreshAfterFile();
        view.showPosition(2);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(writeTlmReport(out, session.frames(), view.fileTexts()));
        // Qt's conversion to Latin-1 usually writes "?" for a character it cannot hold, so a
        // question mark here would mean that a locale's own digit or separator got through.
        QVERIFY(!out.data().contains('?'));
        const QStringList lines = crlfLines(out.data());
        // Padding the expected value to its column width of 10 also checks that a value written
        // with a comma leaves the unit in its place.
        QVERIFY(lines[10].endsWith("EPS Temp            " + padRight(epsTemp, 10) + "C       "));
        QVERIFY(lines[26].startsWith("ECI X               " + padRight(eciX, 10)));
    }

    void tlmReportOfAnEmptyLoad()
    {
        DecoderSession session;
        TelemetryView view(session);
        view.refreshAfterFile();
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(writeTlmReport(out, session.frames(), view.texts()));
        const QStringList lines = crlfLines(out.data());
        // With no frames the heading and the table move together: three heading lines, the blank
        // line before the table, and the same 21 rows with names but empty values.
        QCOMPARE(lines.size(), 4 + 21);
        QCOMPARE(lines[2], QString());
        QCOMPARE(lines[3], QString());
        QVERIFY(lines[4].startsWith("OBC Mode                                 |  Battery Voltage"));
    }

    void csvFile_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("voltage");
        QTest::addColumn<QString>("roll");
        QTest::newRow("US") << "en_US"
                            << "4.04685"
                            << "-45";
        QTest::newRow("German") << "de_DE"
                                << "4,04685"
                                << "-45";
        // Separators the 8-bit file cannot hold fall back to "." and "-".
        QTest::newRow("Arabic") << "ar_EG"
                                << "4.04685"
                                << "-45";
        QTest::newRow("Persian") << "fa_IR"
                                 << "4.04685"
                                 << "-45";
    }
    void csvFile()
    {
        QFETCH(QString, locale);
        QFETCH(QString, voltage);
        QFETCH(QString, roll);
        DecoderSession session;
        session.loadBatch({log3()});
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(writeCsv(out, session.frames(), QLocale(locale)));
        const QStringList lines = crlfLines(out.data());
        // One header line and one line for each of the three frames.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith("OBC Mode;Battery Voltage;Battery Curr;"));
        QVERIFY(lines[0].endsWith("OBC HK Packet Cnt;WOD Packet Count;"));
        // Two columns have the same name, so a column has to be found by its position and not by
        // its title.
        QVERIFY(lines[0].contains("raw INS Temp value;raw INS Temp value;"));
        for (const QString &line : lines)
            QCOMPARE(line.count(';'), 61);
        const QStringList first = lines[1].split(';');
        // The CSV holds the mode as a number, where the text report writes a word such as BOOT.
        QCOMPARE(first[0], QStringLiteral("2"));
        QCOMPARE(first[1], voltage);
        QCOMPARE(first[32], roll); // Roll is the 33rd column
        QCOMPARE(lines[2].split(';')[38],
                 locale == "de_DE" ? QStringLiteral("0,6") : QStringLiteral("0.6"));
    }

    // The listing formats dates and call signs itself, for speed; the window's decoder is
    // the reference.
    void listingAgreesWithTheDecoder_data()
    {
        // Each row pairs a date edge with a call sign byte. Day 59 counted from 0 is 29 February
        // in 2000; day 36584 is 59 days into 2100 and so 1 March. The byte is halved: 0x83 is 131
        // and gives 66, not the truncated 65, while 0x85 is 133 and also gives 66, not the
        // rounded-up 67. Together they rule out both simpler roundings.
        QTest::addColumn<quint32>("seconds");
        QTest::addColumn<int>("callSignByte");
        QTest::newRow("epoch") << 0u << 0x82;
        QTest::newRow("end of the first day") << 86399u << 0x83; // odd: rounds half to even
        QTest::newRow("leap day 2000") << 59u * 86400 + 3661 << 0x85;
        QTest::newRow("2100 is no leap year") << 36584u * 86400 << 0x9C;
        // As a signed 32-bit number this would be negative and give a date before 2000.
        QTest::newRow("past 2^31") << 0x80000000u << 0xFE;
        QTest::newRow("last second") << 0xFFFFFFFFu << 0xFF; // a character beyond ASCII
    }
    void listingAgreesWithTheDecoder()
    {
        QFETCH(quint32, seconds);
        QFETCH(int, callSignByte);
        const auto cs = static_cast<std::uint8_t>(callSignByte);
        // Bytes 17 to 20 hold the seconds with the lowest byte first: 86399 is 0x0001517F and is
        // stored as 7F 51 01 00.
        const Frame f = frameWith({{1, cs},
                                   {13, cs},
                                   {17, static_cast<std::uint8_t>(seconds)},
                                   {18, static_cast<std::uint8_t>(seconds >> 8)},
                                   {19, static_cast<std::uint8_t>(seconds >> 16)},
                                   {20, static_cast<std::uint8_t>(seconds >> 24)}},
                                  0x61);
        FrameTable table;
        table.beginSource("x.kss");
        table.append(BeaconFrame(f), "rx \u00e9");
        FrameListing listing(table);
        listing.update();
        QByteArray text;
        listing.appendLines(1, 1, text);
        const QStringList columns = QString::fromUtf8(text).chopped(1).split('\t');
        const BeaconRecord r = table.record(1);
        QCOMPARE(columns.size(), 5);
        QCOMPARE(columns[1], QStringLiteral("rx \u00e9"));
        QCOMPARE(columns[2], r.callSigns);
        QCOMPARE(columns[3], r.obcTime->toString("yyyy-MM-dd HH:mm:ss"));
        // Agreement alone would not show an error that the listing and the decoder share, so the
        // epoch is also compared with a written-out date.
        if (seconds == 0)
            QCOMPARE(columns[3], QStringLiteral("2000-01-01 00:00:00"));
    }

    // A load of four logs: frames, a missing file, a log without frames, a log that ends
    // inside a block. Each file has its row in read order; the total sums them and spans the
    // earliest to the latest time, though the later frames were read first.
    void loadReport()
    {
        QTemporaryDir dir;
        auto obcFrame = [](std::uint32_t seconds) {
            return beaconBlock(frameWith({{17, std::uint8_t(seconds)},
                                          {18, std::uint8_t(seconds >> 8)},
                                          {19, std::uint8_t(seconds >> 16)},
                                          {20, std::uint8_t(seconds >> 24)}}));
        };
        // The two bytes between the frames belong to no block and are the 2 skipped bytes of this
        // log's row. The second time is 16 seconds after the first, 12:34:56 and 12:35:12.
        const Bytes a = concat({rxBlock("2017-06-30 12:30:00 pass 1"),
                                obcFrame(0x20E901F0),
                                {'x', kiss::Fend},
                                obcFrame(0x20E90200)});
        // The last block is opened but not closed. It is counted under blocks, other and
        // open_at_end alike, which makes 3 blocks with only one beacon among them.
        const Bytes d
            = concat({rxBlock("2017-06-30 14:00:00"), obcFrame(0), {kiss::Fend, 0x00, 'a'}});
        QVERIFY(writeFile(dir.filePath("a.kss"), a));
        QVERIFY(writeFile(dir.filePath("c.kss"), rxBlock("2017-06-30 13:00:00")));
        QVERIFY(writeFile(dir.filePath("d.kss"), d));
        const QString missing = dir.filePath("b.kss");
        DecoderSession session;
        // The files are passed as d, b, c, a, but the rows below are expected as a, b, c, d: the
        // load puts them in order of name.
        session.loadBatch(
            {dir.filePath("d.kss"), missing, dir.filePath("c.kss"), dir.filePath("a.kss")});

        const auto rows = loadReportRows(session.loadResults(), session.frames());
        // One row for each of the four files, the missing one included, and the total last.
        QCOMPARE(rows.size(), std::size_t(5));
        auto expect = [](const QString &file, std::size_t bytes, const char *counts,
                         const char *times, const QString &error = {}) {
            // counts: blocks, beacons, rx_time, other, skipped, open_at_end, overlong
            QStringList cells {file, QString::number(bytes)};
            cells += QString::fromLatin1(counts).split(' ');
            cells += QString::fromLatin1(times).split('|');
            // Before this step the seven counts are at 2 to 8 and the four times at 9 to 12.
            // Taking out cell 8 moves the times to 8 to 11, so 12 is the end of the shortened
            // list. The error has to be added after this to stay last.
            cells.insert(12, cells.takeAt(8)); // overlong_blocks after the times
            cells << error;
            return cells;
        };
        QCOMPARE(loadReportCells(rows[0]),
                 expect(dir.filePath("a.kss"), a.size(), "3 2 1 0 2 0 0",
                        "2017-06-30 12:34:56|2017-06-30 12:35:12|2017-06-30 12:30:00|"
                        "2017-06-30 12:30:00"));
        // "|||" splits into four empty cells, one for each time. A file that could not be opened
        // keeps its row, with zeros and the system's message.
        QCOMPARE(loadReportCells(rows[1]),
                 expect(missing, 0, "0 0 0 0 0 0 0", "|||", systemError(ENOENT)));
        // The size is 19 characters of time and 3 bytes of framing. The time columns stay empty
        // although the log has a receive time, because no beacon follows to carry it.
        QCOMPARE(loadReportCells(rows[2]),
                 expect(dir.filePath("c.kss"), 22, "1 0 1 0 0 0 0", "|||"));
        QCOMPARE(loadReportCells(rows[3]),
                 expect(dir.filePath("d.kss"), d.size(), "3 1 1 1 0 1 0",
                        "2000-01-01 00:00:00|2000-01-01 00:00:00|2017-06-30 14:00:00|"
                        "2017-06-30 14:00:00"));
        // The counts are sums, such as 3 + 0 + 1 + 3 = 7 blocks. The earliest on-board time comes
        // from d and the latest from a, so the span cannot be taken from the first and last rows.
        QCOMPARE(loadReportCells(rows[4]),
                 expect("total", a.size() + 22 + d.size(), "7 3 3 1 2 1 0",
                        "2000-01-01 00:00:00|2017-06-30 12:35:12|2017-06-30 12:30:00|"
                        "2017-06-30 14:00:00"));

        const QByteArray text = loadReportText(rows);
        QVERIFY(text.endsWith('\n') && !text.contains('\r'));
        const QList<QByteArray> lines = text.chopped(1).split('\n');
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0],
                 QByteArray("file\tbytes\tblocks\tbeacons\trx_time_blocks\tother_blocks\t"
                            "skipped_bytes\topen_at_end\tfirst_obc\tlast_obc\tfirst_rx\t"
                            "last_rx\toverlong_blocks\terror"));
        for (int i = 1; i < lines.size(); ++i)
            QCOMPARE(QString::fromUtf8(lines[i]).split('\t'),
                     loadReportCells(rows[std::size_t(i - 1)]));
    }

    // A load of no files is the header and a total of zeros without times. A name that is
    // not UTF-8 is written with its own bytes.
    void loadReportOfNoFramesAndOddNames()
    {
        FrameTable none;
        const auto empty = loadReportRows({}, none);
        QCOMPARE(empty.size(), std::size_t(1));
        // value(1) gives an empty array if there is no second line, so a missing total fails the
        // comparison instead of reading past the end.
        QCOMPARE(loadReportText(empty).split('\n').value(1),
                 QByteArray("total\t0\t0\t0\t0\t0\t0\t0\t\t\t\t\t0\t"));

        FileReadResult odd;
        odd.path = pathFromNative("/logs/lat\xe9.kss");
        odd.opened = true;
        const QByteArray text = loadReportText(loadReportRows({odd}, none));
        // The leading newline ties the match to the start of a row, and the tab and zero after the
        // name show that the odd byte did not disturb the next column.
        QVERIFY(text.contains("\n/logs/lat\xe9.kss\t0\t"));
    }
};

QTEST_GUILESS_MAIN(TestExports)
#include "tst_exports.moc"
