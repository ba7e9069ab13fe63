#include "csvexport.h"
#include "decodersession.h"
#include "exportfile.h"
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

class TestExports : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString log3()
    {
        const QString path = m_dir.filePath("pass.2017.kss");
        Frame a = frameWith({{22, 0x01}, {23, 0xC2}, {41, 0xA6}, {42, 0xFF}, {21, 2}}, 0);
        Frame b = frameWith({{34, 0x03}, {35, 0x20}, {53, 0x03}, {54, 0x00}}, 0);
        if (!writeFile(path,
                       concat({rxBlock("2017-06-30 12:34:\xE9"
                                       "6 pass"),
                               beaconBlock(a), beaconBlock(b), rxBlock("2017-06-30 14:00:00"),
                               beaconBlock(a)})))
            qFatal("cannot write the fixture");
        return path;
    }

    static QStringList crlfLines(const QByteArray &bytes)
    {
        QString text = QString::fromLatin1(bytes);
        if (!text.endsWith("\r\n"))
            return {"missing final CR LF"};
        text.chop(2);
        return text.split("\r\n");
    }

private slots:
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
        QCOMPARE(reportPath(log, ".csv", {}).path, csvLog);
        const DerivedPath refused = reportPath(log, ".csv", {csvLog, log});
        QVERIFY(!refused.ok());
        QVERIFY2(refused.error.contains("another log of this load"), qPrintable(refused.error));
        // The same file under another name is the same log.
        const QString hardLink = m_dir.filePath("other.csv");
        QVERIFY(
            ::link(QFile::encodeName(csvLog).constData(), QFile::encodeName(hardLink).constData())
            == 0);
        QVERIFY(!reportPath(m_dir.filePath("other.kss"), ".csv", {csvLog}).ok());
        // Nor may the converter's PNG replace one.
        const QString pngLog = m_dir.filePath("shot.png");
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
        log3();
        QVERIFY(QDir().mkpath(m_dir.filePath("readonly")));
        QVERIFY(
            QFile::setPermissions(m_dir.filePath("readonly"), QFile::ReadOwner | QFile::ExeOwner));
        if (imagePath.contains("readonly") && ::geteuid() == 0)
            QSKIP("root writes into any folder");
        imagePath.replace('@', m_dir.path() + '/');
        const QString fallback = m_dir.filePath("pictures");
        QCOMPARE(writableImagePath(imagePath, fallback), kept ? imagePath : fallback + '/');
    }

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
        QCOMPARE(pngPathFor("/bmp.d/bmp_x.bmp"), QStringLiteral("/bmp.d/bmp_x.png"));
        QCOMPARE(pngPathFor("/tools/PASS1.KSS.bmp"), QStringLiteral("/tools/PASS1.KSS.png"));
    }

    void padding()
    {
        QCOMPARE(padRight("ab", 5), QStringLiteral("ab   "));
        QCOMPARE(padRight("abcdef", 3), QStringLiteral("abcdef"));
        QCOMPARE(padRight("", 2), QStringLiteral("  "));
    }

    void tlmReport()
    {
        DecoderSession session;
        session.loadBatch({log3()});
        TelemetryView view(session, QLocale(QLocale::English, QLocale::UnitedStates));
        view.refreshAfterFile();
        view.showPosition(2);

        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(writeTlmReport(out, session.frames(), view.texts()));
        const QStringList lines = crlfLines(out.data());
        QCOMPARE(lines.size(), 3 + 3 + 1 + 21);
        QVERIFY(lines[0].startsWith("HALCYRA FM Telemetry Decoder   "));
        QCOMPARE(lines[1], QString(56, '='));
        QCOMPARE(lines[2], QString());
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
        QVERIFY2(out.data().contains("2017-06-30 12:00:00 | lat\xe9-\xe4.kss\r\n"),
                 out.data().constData());
    }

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
        QVERIFY(!out.data().contains('?'));
        const QStringList lines = crlfLines(out.data());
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
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith("OBC Mode;Battery Voltage;Battery Curr;"));
        QVERIFY(lines[0].endsWith("OBC HK Packet Cnt;WOD Packet Count;"));
        QVERIFY(lines[0].contains("raw INS Temp value;raw INS Temp value;"));
        for (const QString &line : lines)
            QCOMPARE(line.count(';'), 61);
        const QStringList first = lines[1].split(';');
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
        QTest::addColumn<quint32>("seconds");
        QTest::addColumn<int>("callSignByte");
        QTest::newRow("epoch") << 0u << 0x82;
        QTest::newRow("end of the first day") << 86399u << 0x83; // odd: rounds half to even
        QTest::newRow("leap day 2000") << 59u * 86400 + 3661 << 0x85;
        QTest::newRow("2100 is no leap year") << 36584u * 86400 << 0x9C;
        QTest::newRow("past 2^31") << 0x80000000u << 0xFE;
        QTest::newRow("last second") << 0xFFFFFFFFu << 0xFF; // a character beyond ASCII
    }
    void listingAgreesWithTheDecoder()
    {
        QFETCH(quint32, seconds);
        QFETCH(int, callSignByte);
        const auto cs = static_cast<std::uint8_t>(callSignByte);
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
        const Bytes a = concat({rxBlock("2017-06-30 12:30:00 pass 1"),
                                obcFrame(0x20E901F0),
                                {'x', kiss::Fend},
                                obcFrame(0x20E90200)});
        const Bytes d
            = concat({rxBlock("2017-06-30 14:00:00"), obcFrame(0), {kiss::Fend, 0x00, 'a'}});
        QVERIFY(writeFile(dir.filePath("a.kss"), a));
        QVERIFY(writeFile(dir.filePath("c.kss"), rxBlock("2017-06-30 13:00:00")));
        QVERIFY(writeFile(dir.filePath("d.kss"), d));
        const QString missing = dir.filePath("b.kss");
        DecoderSession session;
        session.loadBatch(
            {dir.filePath("d.kss"), missing, dir.filePath("c.kss"), dir.filePath("a.kss")});

        const auto rows = loadReportRows(session.loadResults(), session.frames());
        QCOMPARE(rows.size(), std::size_t(5));
        auto expect = [](const QString &file, std::size_t bytes, const char *counts,
                         const char *times, const QString &error = {}) {
            // counts: blocks, beacons, rx_time, other, skipped, open_at_end, overlong
            QStringList cells {file, QString::number(bytes)};
            cells += QString::fromLatin1(counts).split(' ');
            cells += QString::fromLatin1(times).split('|');
            cells.insert(12, cells.takeAt(8)); // overlong_blocks after the times
            cells << error;
            return cells;
        };
        QCOMPARE(loadReportCells(rows[0]),
                 expect(dir.filePath("a.kss"), a.size(), "3 2 1 0 2 0 0",
                        "2017-06-30 12:34:56|2017-06-30 12:35:12|2017-06-30 12:30:00|"
                        "2017-06-30 12:30:00"));
        QCOMPARE(loadReportCells(rows[1]),
                 expect(missing, 0, "0 0 0 0 0 0 0", "|||", systemError(ENOENT)));
        QCOMPARE(loadReportCells(rows[2]),
                 expect(dir.filePath("c.kss"), 22, "1 0 1 0 0 0 0", "|||"));
        QCOMPARE(loadReportCells(rows[3]),
                 expect(dir.filePath("d.kss"), d.size(), "3 1 1 1 0 1 0",
                        "2000-01-01 00:00:00|2000-01-01 00:00:00|2017-06-30 14:00:00|"
                        "2017-06-30 14:00:00"));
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
        QCOMPARE(loadReportText(empty).split('\n').value(1),
                 QByteArray("total\t0\t0\t0\t0\t0\t0\t0\t\t\t\t\t0\t"));

        FileReadResult odd;
        odd.path = pathFromNative("/logs/lat\xe9.kss");
        odd.opened = true;
        const QByteArray text = loadReportText(loadReportRows({odd}, none));
        QVERIFY(text.contains("\n/logs/lat\xe9.kss\t0\t"));
    }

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
        QByteArray expected;
        for (int n = first; n <= last; ++n)
            expected += QByteArray::number(n) + '\n';
        QCOMPARE(out, expected);
    }

    void orderedFormattingStopsAtAFailedWrite()
    {
        int writes = 0;
        QVERIFY(!formatInOrder(
            1, 100, 10, [](std::size_t, std::size_t, QByteArray &text) { text += "x"; },
            [&](const QByteArray &) { return ++writes < 3; }));
        QCOMPARE(writes, 3);
    }

    // Many frames of varied values: every block, and the text kept for repeated values,
    // give what the value text of each frame alone gives.
    void csvOfManyFramesMatchesEachFrame()
    {
        std::mt19937 rng(7);
        FrameTable table;
        table.beginSource("x.kss");
        for (int i = 0; i < 2500; ++i) {
            Frame f;
            for (auto &b : f)
                b = static_cast<std::uint8_t>(rng() % (i % 3 ? 4 : 256)); // repeats, and not
            table.append(BeaconFrame(f), "2017-06-30 12:00:00");
        }
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(writeCsv(out, table, QLocale(QLocale::German, QLocale::Germany)));
        const QStringList lines = crlfLines(out.data());
        QCOMPARE(lines.size(), 2501);
        for (std::size_t n = 1; n <= table.count(); ++n) {
            const BeaconRecord r = table.record(n);
            QString expected;
            for (const auto &entry : FieldCatalogue) {
                char text[32];
                const auto len
                    = generalNumberChars(r.values[static_cast<std::size_t>(entry.index)], text);
                expected += QString::fromLatin1(text, static_cast<qsizetype>(len)).replace('.', ',')
                    + ';';
            }
            if (lines[static_cast<qsizetype>(n)] != expected)
                QFAIL(qPrintable(
                    QStringLiteral("frame %1: %2").arg(n).arg(lines[static_cast<qsizetype>(n)])));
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
            QCOMPARE(o["rx_time"].toString(), r.rxTime);
            QCOMPARE(o["obc_time"].toString(), r.obcTime->toString(Qt::ISODate));
            QCOMPARE(o["callsigns"].toString(), r.callSigns);
            const auto raw = frames.frame(n);
            QCOMPARE(QByteArray::fromHex(o["raw"].toString().toLatin1()),
                     QByteArray(reinterpret_cast<const char *>(raw.data()), raw.size()));
            const QJsonObject values = o["values"].toObject();
            QCOMPARE(values.size(), qsizetype(61));
            for (const auto &entry : FieldCatalogue) {
                const double v = values[QString::number(entry.index)].toDouble();
                QCOMPARE(v, r.values[static_cast<std::size_t>(entry.index)]); // exactly
            }
            const QJsonObject status = o["status"].toObject();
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
        QCOMPARE(names.mid(16, 2),
                 (QStringList {"raw INS Temp value (12)", "raw INS Temp value (13)"}));
        QCOMPARE(names[5], QStringLiteral("Battery Voltage [V]")); // a caption of its own
    }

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
            reader = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(reader >= 0);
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
            oldSignal = std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &oldLimit);
            struct rlimit small = oldLimit;
            small.rlim_cur = 4096;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const ExportResult r = writeExport(
            target, [&](QIODevice &d) { return writeFully(d, content); }, place);
        if (kind == "limit") {
            ::setrlimit(RLIMIT_FSIZE, &oldLimit);
            std::signal(SIGXFSZ, oldSignal);
        }

        QVERIFY2(r.error.contains(error), qPrintable(r.error));
        QCOMPARE(r.ok(), error.isEmpty());
        QVERIFY(!exportStatusText(r).contains("Unknown error"));
        if (!r.ok())
            QVERIFY(!exportStatusText(r).contains("has been written"));

        struct stat st = {};
        QCOMPARE(::lstat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & S_IFMT, expectedType);
        auto contentOf = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
        };
        if (kind == "new" || kind == "regular")
            QCOMPARE(contentOf(target), content);
        if (kind == "limit")
            QCOMPARE(contentOf(target), earlier);
        if (kind == "link")
            QCOMPARE(contentOf(elsewhere), r.ok() ? content : earlier);
        if (reader >= 0) {
            QByteArray got(content.size() + 1, '\0');
            const auto n = ::read(reader, got.data(), static_cast<std::size_t>(got.size()));
            ::close(reader);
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
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!r.ok());
    }
};

QTEST_GUILESS_MAIN(TestExports)
#include "tst_exports.moc"
