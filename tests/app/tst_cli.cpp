#include "cli.h"
#include "clifixture.h"
#include "testlogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

Q_DECLARE_METATYPE(CommandLine::Mode)

// Runs the real program, as an operator or a script would.
class TestCli : public QObject, protected CliFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(writeLogs()); }

    void listsFramesInOpenOrder()
    {
        const auto r = run({"--list", m_dir.filePath("b.kss"), m_dir.filePath("A.kss")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QString());
        const auto lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const auto first = lines[0].split('\t');
        QCOMPARE(first,
                 QStringList({"1", "2017-06-30 12:30:00",
                              QString(6, QChar(0)) + " -> " + QString(6, QChar(0)),
                              "2000-01-01 00:00:00", " 0 0 0 0 0 0 0 0"}));
        const auto fields = lines[1].split('\t');
        QCOMPARE(fields.size(), 5);
        QCOMPARE(fields[0], QStringLiteral("2"));
        QCOMPARE(fields[1], QStringLiteral("2017-06-30 12:40:00"));
        QCOMPARE(fields[3], QStringLiteral("2017-06-30 12:34:56"));
        QCOMPARE(fields[4], QStringLiteral(" AB 7 6 5 4 3 2 1"));
    }

    void exitStatus_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorMentions");
        QTest::newRow("missing file")
            << QStringList {"--list", "MISSING", "A.kss"} << 1 << QStringLiteral("MISSING");
        QTest::newRow("folder") << QStringList {"--list", "."} << 1
                                << QStringLiteral("Is a directory");
        QTest::newRow("no logs") << QStringList {"--list"} << 2 << QStringLiteral("no log given");
        QTest::newRow("unknown option")
            << QStringList {"--frobnicate", "A.kss"} << 2 << QStringLiteral("frobnicate");
        QTest::newRow("--stats with --list") << QStringList {"--stats", "--list", "A.kss"} << 2
                                             << QStringLiteral("--stats does not go");
        QTest::newRow("--stats with --csv") << QStringList {"--stats", "--csv=-", "A.kss"} << 2
                                            << QStringLiteral("--stats does not go");
        QTest::newRow("--stats without logs")
            << QStringList {"--stats"} << 2 << QStringLiteral("no log given");
        QTest::newRow("archive import with a time range")
            << QStringList {"--archive", "x.db", "--to=2024-01-01T00:00:00", "A.kss"} << 2
            << QStringLiteral("--from, --to and --before go with");
        QTest::newRow("standard output as the archive")
            << QStringList {"--archive=-", "A.kss"} << 2 << QStringLiteral("write ./- for a file");
        QTest::newRow("archive window with a station")
            << QStringList {"--archive", "x.db", "--station=GS1"} << 2
            << QStringLiteral("--station goes with logs");
        QTest::newRow("TNC into an archive, recording to standard output")
            << QStringList {"--kiss-tcp=127.0.0.1:1", "--archive=x.db", "--record=-"} << 2
            << QStringLiteral("--record - goes without it");
        QTest::newRow("TNC with a station and no archive")
            << QStringList {"--kiss-tcp=127.0.0.1:1", "--list", "--station=GS1"} << 2
            << QStringLiteral("--station goes with --archive");
        QTest::newRow("TNC with a time range")
            << QStringList {"--kiss-tcp=127.0.0.1:1", "--list", "--from=2024-01-01T00:00:00"} << 2
            << QStringLiteral("--from, --to and --before go with");
        QTest::newRow("forwarding without a TNC")
            << QStringList {"--forward=http://127.0.0.1/x", "--list", "A.kss"} << 2
            << QStringLiteral("--forward goes with --kiss-tcp");
        QTest::newRow("every crossing without a TNC")
            << QStringList {"--every-crossing", "--list", "A.kss"} << 2
            << QStringLiteral("--every-crossing goes with --kiss-tcp");
        QTest::newRow("every crossing without a listing")
            << QStringList {"--kiss-tcp=127.0.0.1:1", "--archive=x.db", "--every-crossing"} << 2
            << QStringLiteral("--every-crossing goes with --list");
        QTest::newRow("forwarding to no web server")
            << QStringList {"--kiss-tcp=127.0.0.1:1", "--forward=ftp://127.0.0.1/x"} << 2
            << QStringLiteral("http:// or https://");
        QTest::newRow("a password in the forwarding URL")
            << QStringList {"--kiss-tcp=127.0.0.1:1", "--forward=https://me:secret@db.example/x"}
            << 2 << QStringLiteral("no password");
        QTest::newRow("a password in the archive's URL")
            << QStringList {"--archive=postgresql://me:secret@db.example/x", "--jsonl=-"} << 2
            << QStringLiteral("no password in the archive");
        QTest::newRow("the recording as the archive")
            << QStringList {"--kiss-tcp=127.0.0.1:1", "--archive=./same.db", "--record=same.db"}
            << 2 << QStringLiteral("name one file");
        QTest::newRow("following logs") << QStringList {"--follow", "--list", "A.kss"} << 2
                                        << QStringLiteral("--follow goes with");
        QTest::newRow("forwarding from nowhere")
            << QStringList {"--kiss-tcp=127.0.0.1:1", "--forward=http://127.0.0.1/x",
                            "--callsign=DL0ABC", "--norad-id=99999", "--position=52.5"}
            << 2 << QStringLiteral("the station's place");
        QTest::newRow("log without beacons: a warning, the rest listed")
            << QStringList {"--list", "empty.kss", "A.kss"} << 0
            << QStringLiteral("warning: no beacon frames in ");
    }
    void exitStatus()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, errorMentions);
        for (auto &a : args) {
            if (!a.startsWith('-'))
                a = m_dir.filePath(a);
        }
        const auto r = run(args);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(errorMentions), qPrintable(r.err));
        if (status == 1)
            QCOMPARE(r.out.count('\n'), args.size() - 2); // the readable file still listed
    }

    // A log that cannot be opened makes nothing: no empty archive is left behind.
    void aMissingLogMakesNoArchive()
    {
        const QString db = m_dir.filePath("never.db");
        const auto r = run({"--archive", db, m_dir.filePath("MISSING.kss")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("MISSING.kss: not imported: No such file"), qPrintable(r.err));
        QVERIFY(!QFile::exists(db));
    }

    // The station service gives every forwarding value from its own file: a mistake there
    // names that file, not conf.ini.
    void aServicesForwardingMistakeNamesItsFile()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CORVEX_RECEIVER_FILE", "/etc/corvex-decoder/receiver-gs1.conf");
        const auto r = run({"--kiss-tcp=127.0.0.1:1", "--forward=http://127.0.0.1/x",
                            "--callsign=DL0ABC", "--norad-id=", "--position=48.21,16.37"},
                           env);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("(NORAD_ID in /etc/corvex-decoder/receiver-gs1.conf)"),
                 qPrintable(r.err));
        QVERIFY(!r.err.contains("conf.ini"));
    }

    // One row per log in read order, then the total; a log that cannot be read keeps its
    // row, says why on standard error and makes the status 1.
    void statsReportEachLogAndTheTotal()
    {
        const QString a = m_dir.filePath("A.kss");
        const QString b = m_dir.filePath("b.kss");
        const QString missing = m_dir.filePath("MISSING.kss");
        const QString header = "file\tbytes\tblocks\tbeacons\trx_time_blocks\tother_blocks\t"
                               "skipped_bytes\topen_at_end\tfirst_obc\tlast_obc\tfirst_rx\t"
                               "last_rx\toverlong_blocks\terror";
        const QString rowA = a + "\t" + QString::number(fileBytes(a).size())
            + "\t2\t1\t1\t0\t0\t0\t2000-01-01 00:00:00\t2000-01-01 00:00:00\t"
              "2017-06-30 12:30:00\t2017-06-30 12:30:00\t0\t";
        const QString rowB = b + "\t" + QString::number(fileBytes(b).size())
            + "\t2\t1\t1\t0\t0\t0\t2017-06-30 12:34:56\t2017-06-30 12:34:56\t"
              "2017-06-30 12:40:00\t2017-06-30 12:40:00\t0\t";
        const auto bytes = fileBytes(a).size() + fileBytes(b).size();

        const auto good = run({"--stats", b, a});
        QCOMPARE(good.status, 0);
        QCOMPARE(good.err, QString());
        QCOMPARE(good.out,
                 QStringList({header, rowA, rowB,
                              "total\t" + QString::number(bytes)
                                  + "\t4\t2\t2\t0\t0\t0\t2000-01-01 00:00:00\t"
                                    "2017-06-30 12:34:56\t2017-06-30 12:30:00\t"
                                    "2017-06-30 12:40:00\t0\t"})
                         .join('\n')
                     + '\n');

        const auto bad = run({"--stats", b, missing, a});
        QCOMPARE(bad.status, 1);
        QVERIFY2(bad.err.contains(missing + ": cannot open: No such file or directory"),
                 qPrintable(bad.err));
        const QStringList lines = bad.out.split('\n');
        QCOMPARE(lines.size(), 6); // header, three files, total, and the empty rest
        QCOMPARE(lines[1], rowA);
        QCOMPARE(lines[2], rowB);
        QCOMPARE(lines[3], missing + "\t0\t0\t0\t0\t0\t0\t0\t\t\t\t\t0\tNo such file or directory");
        QVERIFY(lines[4].startsWith("total\t" + QString::number(bytes) + "\t4\t2\t"));
    }

    void exportsWithoutADisplay()
    {
        const QString tlm = m_dir.filePath("out.tlm");
        const auto r = run({"--csv", "-", "--tlm", tlm, "--frame", "2", m_dir.filePath("b.kss"),
                            m_dir.filePath("A.kss")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QString());
        const auto csv = r.out.split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(csv.size(), 3);
        QVERIFY(csv[0].startsWith("OBC Mode;"));
        QFile report(tlm);
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(report.readAll());
        QVERIFY(text.contains("2017-06-30 12:30:00 | A.kss\r\n2017-06-30 12:40:00 | b.kss\r\n"));
        // Frame 2 (b.kss, filler bytes 0x11) is on show, not frame 1 (all zero, "BOOT").
        QVERIFY(text.contains("OBC Mode            17        "));
    }

    void exportFailures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorMentions");
        QTest::newRow("missing log: nothing written")
            << QStringList {"--csv", "@out.csv", "--tlm", "@out.tlm", "@MISSING", "@A.kss"} << 1
            << "MISSING";
        QTest::newRow("logs without a beacon")
            << QStringList {"--csv", "@out.csv", "@empty.kss"} << 1 << "no beacon frames";
        QTest::newRow("output is a log being read")
            << QStringList {"--csv", "@A.kss", "@A.kss"} << 1 << "refusing";
        QTest::newRow("output folder missing")
            << QStringList {"--tlm", "@no/such/x.tlm", "@A.kss"} << 1 << "failed";
        QTest::newRow("frame 0") << QStringList {"--tlm", "-", "--frame", "0", "@A.kss"} << 2
                                 << "--frame";
        QTest::newRow("frame without tlm")
            << QStringList {"--csv", "-", "--frame", "2", "@A.kss"} << 2 << "--frame";
        QTest::newRow("both to stdout")
            << QStringList {"--csv", "-", "--tlm", "-", "@A.kss"} << 2 << "standard output";
        QTest::newRow("no value") << QStringList {"@A.kss", "--csv"} << 2 << "Missing value";
        QTest::newRow("empty value") << QStringList {"--csv=", "@A.kss"} << 2 << "needs a file";
        QTest::newRow("frame beyond the load")
            << QStringList {"--tlm", "@out.tlm", "--frame", "2", "@A.kss"} << 1
            << "the logs hold 1 frame";
        QTest::newRow("frame too large to read")
            << QStringList {"--tlm", "-", "--frame", "99999999999999999999", "@A.kss"} << 2
            << "too large";
        QTest::newRow("no log") << QStringList {"--csv", "-"} << 2 << "no log";
    }
    void exportFailures()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, errorMentions);
        for (auto &a : args) {
            if (a.startsWith('@'))
                a = m_dir.filePath(a.mid(1));
        }
        // Good files from an earlier run, which a failed export must leave alone.
        for (const char *name : {"out.csv", "out.tlm"})
            QVERIFY(writeFile(m_dir.filePath(name), bytesOf("earlier")));
        const QByteArray logBefore = [&] {
            QFile f(m_dir.filePath("A.kss"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const auto r = run(args);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(errorMentions), qPrintable(r.err));
        for (const char *name : {"out.csv", "out.tlm"}) {
            QFile earlier(m_dir.filePath(name));
            QVERIFY(earlier.open(QIODevice::ReadOnly));
            QCOMPARE(earlier.readAll(), QByteArray("earlier"));
        }
        QFile log(m_dir.filePath("A.kss"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), logBefore);
    }

    // JSON Lines as their published schema describes them (judged by python3-jsonschema),
    // reception times in UTC as the on-board time is, so the two subtract.
    void jsonLinesMeetTheirSchema()
    {
        const Frame f = frameWith({});
        const QByteArray beacon = toQByteArray(beaconBlock(f));
        QByteArray log = beacon; // before any reception time: null
        for (const char *rx : {"2017-06-30 12:40:00", "30.06.2017 12:41:00", "2017/06/30 12:42:00",
                               "201 no time here"})
            log += toQByteArray(rxBlock(rx)) + beacon;
        QVERIFY(writeFile(m_dir.filePath("rx-forms.kss"), bytesOf(log)));
        const auto r = run({"--jsonl", "-", m_dir.filePath("rx-forms.kss")});
        QCOMPARE(r.status, 0);
        QStringList rx;
        for (const QString &line : r.out.split('\n', Qt::SkipEmptyParts))
            rx << QJsonDocument::fromJson(line.toUtf8()).object().value("rx_time").toString("null");
        QCOMPARE(rx,
                 (QStringList {"null", "2017-06-30T12:40:00Z", "2017-06-30T12:41:00Z",
                               "2017-06-30T12:42:00Z", "201 no time here"}));
        QProcess judge;
        judge.start("python3",
                    {"-c",
                     "import json, sys, jsonschema\n"
                     "v = jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))\n"
                     "bad = [e.message for l in sys.stdin for e in v.iter_errors(json.loads(l))]\n"
                     "print('\\n'.join(bad)); sys.exit(1 if bad else 0)\n",
                     qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/docs/jsonl.schema.json"});
        judge.write(r.out.toUtf8());
        judge.closeWriteChannel();
        QVERIFY(judge.waitForFinished(60000));
        QVERIFY2(judge.exitCode() == 0, judge.readAll().constData());
    }

    // The file commands start on Qt Core: the window's libraries, the TNC's and the
    // database clients are loaded only for what needs them.
    void loadsOnlyWhatTheCommandNeeds_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("full");
        QTest::newRow("--version") << QStringList {"--version"} << false;
        QTest::newRow("--help") << QStringList {"--help"} << false;
        QTest::newRow("--list") << QStringList {"--list", "A.kss"} << false;
        QTest::newRow("--stats") << QStringList {"--stats", "A.kss"} << false;
        QTest::newRow("every export")
            << QStringList {"--csv=-", "--tlm=t.tlm", "--jsonl=j", "--data-csv=d", "A.kss"}
            << false;
        QTest::newRow("a usage mistake") << QStringList {"--frobnicate"} << false;
        QTest::newRow("an archive export")
            << QStringList {"--archive", "none.db", "--jsonl", "-"} << true;
        QTest::newRow("a TNC that is not there")
            << QStringList {"--kiss-tcp=127.0.0.1:1", "--list"} << true;
    }
    void loadsOnlyWhatTheCommandNeeds()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, full);
        for (auto &a : args) {
            if (a.endsWith(".kss") || a == "t.tlm" || a == "j" || a == "d" || a == "none.db")
                a = m_dir.filePath(a);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_DEBUG", "files");
        env.insert("LD_DEBUG_OUTPUT", m_dir.filePath("loaded"));
        run(args, env);
        QByteArray loaded;
        for (const QString &name : QDir(m_dir.path()).entryList({"loaded.*"})) {
            loaded += fileBytes(m_dir.filePath(name));
            QFile::remove(m_dir.filePath(name));
        }
        QVERIFY(loaded.contains("libQt6Core.so"));
        for (const char *library :
             {"corvex-decoder-full.so", "libQt6Widgets.so", "libQt6Network.so", "libpq.so"})
            QVERIFY2(loaded.contains(library) == full, library);
    }

    // The regional settings write the numbers unless a script asks for the C locale.
    void cLocaleForScripts()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "de_DE.UTF-8");
        const QString log = m_dir.filePath("A.kss");
        const auto german = run({"--csv", "-", log}, env);
        const auto c = run({"--c-locale", "--csv", "-", log}, env);
        QCOMPARE(german.status, 0);
        QCOMPARE(c.status, 0);
        const QString germanLine = german.out.split("\r\n").at(1);
        const QString cLine = c.out.split("\r\n").at(1);
        QVERIFY2(germanLine.contains(QRegularExpression(";-?\\d+,\\d+;")), qPrintable(germanLine));
        QVERIFY2(!cLine.contains(QRegularExpression("\\d,\\d")), qPrintable(cLine));
        QCOMPARE(QString(cLine).replace('.', ','), germanLine);
    }

    void standardInput()
    {
        const QByteArray log
            = fileBytes(m_dir.filePath("A.kss")) + fileBytes(m_dir.filePath("b.kss"));
        const auto listed = run({"--list", "-"}, {}, log);
        QCOMPARE(listed.status, 0);
        QCOMPARE(listed.out.count('\n'), 2);
        QVERIFY(listed.out.startsWith("1\t2017-06-30 12:30:00\t"));
        // With files around it, in the order given.
        const auto csv = run({"--csv", "-", m_dir.filePath("b.kss"), "-"}, {}, log);
        QCOMPARE(csv.status, 0);
        QCOMPARE(csv.out.count("\r\n"), 4);
        const auto stats = run({"--stats", "-"}, {}, log);
        QCOMPARE(stats.status, 0);
        QVERIFY2(stats.out.contains("\n-\t" + QString::number(log.size()) + "\t4\t2\t2\t"),
                 qPrintable(stats.out));
    }

    // A name is bytes: one that is not UTF-8 opens, and is named as it is in messages.
    void namesThatAreNotUtf8()
    {
        const auto made = runShell(R"sh(cp "$DIR/A.kss" "$DIR/$(printf 'lat\351.kss')")sh");
        QCOMPARE(made.status, 0);
        const auto listed = runShell(R"sh("$BIN" --list "$DIR/$(printf 'lat\351.kss')")sh");
        QCOMPARE(listed.err, QString());
        QCOMPARE(listed.status, 0);
        QCOMPARE(listed.out.count('\n'), 1);
        const auto csv = runShell(
            R"sh("$BIN" --csv "$DIR/$(printf 'out\351.csv')" "$DIR/$(printf 'lat\351.kss')" && )sh"
            R"sh(cat "$DIR/$(printf 'out\351.csv')")sh");
        QCOMPARE(csv.status, 0);
        QCOMPARE(csv.out.count("\r\n"), 2);
        const auto stats = runShell(R"sh("$BIN" --stats "$DIR/$(printf 'lat\351.kss')")sh");
        QCOMPARE(stats.status, 0);
        QVERIFY2(stats.out.contains(QString::fromLatin1("/lat\xe9.kss\t")), qPrintable(stats.out));
        const auto missing = runShell(R"sh("$BIN" --list "$DIR/$(printf 'gone\351.kss')")sh");
        QCOMPARE(missing.status, 1);
        QVERIFY2(missing.err.contains(QString::fromLatin1("gone\xe9.kss: cannot open")),
                 qPrintable(missing.err));
        // Names QTemporaryDir could not remove.
        QCOMPARE(runShell(R"sh(rm "$DIR"/lat?.kss "$DIR"/out?.csv)sh").status, 0);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
