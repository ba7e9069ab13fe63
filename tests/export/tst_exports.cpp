#include "csvexport.h"
#include "decodersession.h"
#include "exportfile.h"
#include "outputpaths.h"
#include "telemetryview.h"
#include "testlogs.h"
#include "tlmreport.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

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
