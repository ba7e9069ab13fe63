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

#include <unistd.h>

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
