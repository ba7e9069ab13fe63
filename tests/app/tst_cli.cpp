#include "cli.h"
#include "testlogs.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

Q_DECLARE_METATYPE(CommandLine::Mode)

// Runs the real program, as an operator or a script would.
class TestCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_bin = qEnvironmentVariable("CORVEX_BIN_DIR");

    struct Run
    {
        int status;
        QString out;
        QString err;
    };

    Run run(const QStringList &args, const QProcessEnvironment &env = {},
            const QByteArray &input = {})
    {
        QProcess p;
        if (!env.isEmpty())
            p.setProcessEnvironment(env);
        p.start(m_bin + "/corvex-decoder", args);
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000))
            qFatal("corvex-decoder did not finish");
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // A shell line, for arguments no QString can carry (file names that are not UTF-8).
    Run runShell(const QString &line)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BIN", m_bin + "/corvex-decoder");
        env.insert("DIR", m_dir.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start("/bin/sh", {"-c", line});
        if (!p.waitForFinished(60000))
            qFatal("the shell did not finish");
        return {p.exitCode(), QString::fromLatin1(p.readAllStandardOutput()),
                QString::fromLatin1(p.readAllStandardError())};
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const auto one = frameWith({{17, 0xF0},
                                    {18, 0x01},
                                    {19, 0xE9},
                                    {20, 0x20},
                                    {67, 1},
                                    {68, 2},
                                    {69, 3},
                                    {70, 4},
                                    {71, 5},
                                    {72, 6},
                                    {73, 7},
                                    {74, 0xAB}});
        QVERIFY(writeFile(m_dir.filePath("b.kss"),
                          concat({rxBlock("2017-06-30 12:40:00"), beaconBlock(one)})));
        QVERIFY(writeFile(m_dir.filePath("empty.kss"), rxBlock("2017-06-30 12:00:00")));
        QVERIFY(writeFile(m_dir.filePath("A.kss"),
                          concat({rxBlock("2017-06-30 12:30:00"), beaconBlock(frameWith({}, 0))})));
    }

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
            << QStringLiteral("--from and --to go with");
        QTest::newRow("archive window with a station")
            << QStringList {"--archive", "x.db", "--station=GS1"} << 2
            << QStringLiteral("--station goes with logs");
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

    void helpAndVersion_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("shows");
        QTest::newRow("--help") << "--help"
                                << "--c-locale";
        QTest::newRow("--help names --stats") << "--help"
                                              << "--stats";
        QTest::newRow("-h") << "-h"
                            << "Usage: ";
        QTest::newRow("--version") << "--version"
                                   << "corvex-decoder " CORVEX_VERSION "\n";
        QTest::newRow("-v") << "-v"
                            << "corvex-decoder " CORVEX_VERSION "\n";
    }
    void helpAndVersion()
    {
        QFETCH(QString, option);
        QFETCH(QString, shows);
        // Before anything else on the line, and without a display.
        const auto r = run({option, "MISSING"});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(shows), qPrintable(r.out));
        QCOMPARE(r.err, QString());
    }

    // The spellings GNU tools accept, and Qt's own options, which the window's application
    // reads.
    void optionForms_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("lines");
        QTest::newRow("--opt=value") << QStringList {"--csv=-", "@A.kss"} << 2;
        QTest::newRow("-- ends options") << QStringList {"--csv", "-", "--", "@--b.kss"} << 2;
        QTest::newRow("Qt options") << QStringList {"-platform", "offscreen", "-style", "fusion",
                                                    "--csv",     "-",         "@A.kss", "@b.kss"}
                                    << 3;
    }
    void optionForms()
    {
        QFETCH(QStringList, args);
        QFETCH(int, lines);
        QVERIFY(QFile::copy(m_dir.filePath("b.kss"), m_dir.filePath("--b.kss"))
                || QFile::exists(m_dir.filePath("--b.kss")));
        for (auto &a : args) {
            if (a.startsWith('@'))
                a = m_dir.filePath(a.mid(1));
        }
        const auto r = run(args);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.out.count("\r\n"), lines);
    }

    // QCommandLineParser takes whatever follows an option as its value: a forgotten value
    // must not make the next option a file name, while "-" and a path that only looks like
    // an option keep working.
    void optionValuesThatAreOptions_data()
    {
        using Mode = CommandLine::Mode;
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("errorMentions");
        QTest::newRow("archive before station")
            << QStringList {"--archive", "--station", "OE1", "pass.kss"} << Mode::Usage
            << "--archive needs a file or a postgresql:// URL, not the option --station";
        QTest::newRow("archive=--station") << QStringList {"--archive=--station", "pass.kss"}
                                           << Mode::Usage << "not the option --station";
        QTest::newRow("station before archive")
            << QStringList {"--station", "--archive", "x.db", "pass.kss"} << Mode::Usage
            << "--station needs a station name, not the option --archive";
        QTest::newRow("csv") << QStringList {"--csv", "--tlm", "out.tlm", "pass.kss"} << Mode::Usage
                             << "--csv needs a file name, not the option --tlm";
        QTest::newRow("tlm") << QStringList {"--tlm", "--frame", "2", "pass.kss"} << Mode::Usage
                             << "--tlm needs";
        QTest::newRow("jsonl") << QStringList {"--jsonl", "--c-locale", "pass.kss"} << Mode::Usage
                               << "--jsonl needs";
        QTest::newRow("data-csv=--list")
            << QStringList {"--data-csv=--list", "pass.kss"} << Mode::Usage << "--data-csv needs";
        QTest::newRow("record") << QStringList {"--list", "--kiss-tcp", "127.0.0.1:8001",
                                                "--record", "--c-locale"}
                                << Mode::Usage << "--record needs";
        QTest::newRow("kiss-tcp") << QStringList {"--kiss-tcp", "--list"} << Mode::Usage
                                  << "--kiss-tcp needs HOST:PORT, not the option --list";
        QTest::newRow("kiss-serial") << QStringList {"--kiss-serial", "--record", "x.kss", "--list"}
                                     << Mode::Usage << "--kiss-serial needs";
        QTest::newRow("from")
            << QStringList {"--archive",          "x.db", "--jsonl", "-", "--from", "--to",
                            "2024-01-01T00:00:00"}
            << Mode::Usage << "--from needs a time, not the option --to";
        QTest::newRow("to=--from")
            << QStringList {"--archive", "x.db", "--jsonl", "-", "--to=--from"} << Mode::Usage
            << "--to needs";
        QTest::newRow("frame") << QStringList {"--tlm", "-", "--frame", "--c-locale", "pass.kss"}
                               << Mode::Usage << "--frame needs";
        QTest::newRow("a bare -- is no file name either")
            << QStringList {"--csv", "--", "pass.kss"} << Mode::Usage << "--csv needs";
        QTest::newRow("empty archive") << QStringList {"--archive=", "pass.kss"} << Mode::Usage
                                       << "--archive needs a file or a postgresql:// URL";
        QTest::newRow("- is standard output")
            << QStringList {"--csv", "-", "pass.kss"} << Mode::Export << QString();
        QTest::newRow("- is standard input")
            << QStringList {"--list", "-"} << Mode::List << QString();
        QTest::newRow("a file named --station")
            << QStringList {"--archive", "./--station", "--station", "OE1", "pass.kss"}
            << Mode::ArchiveImport << QString();
        QTest::newRow("a recording named --x")
            << QStringList {"--list", "--kiss-tcp", "127.0.0.1:8001", "--record=./--x"}
            << Mode::LiveList << QString();
        QTest::newRow("a station named -x")
            << QStringList {"--archive", "x.db", "--station", "-x", "pass.kss"}
            << Mode::ArchiveImport << QString();
        QTest::newRow("after --, a log")
            << QStringList {"--list", "--", "--station"} << Mode::List << QString();
    }
    void optionValuesThatAreOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(CommandLine::Mode, mode);
        QFETCH(QString, errorMentions);
        const CommandLine cl = parseCommandLine(QStringList {"corvex-decoder"} + args);
        QVERIFY2(cl.mode == mode, qPrintable(cl.error));
        QVERIFY2(cl.error.contains(errorMentions), qPrintable(cl.error));
    }

    // The whole program: a usage error (2) before anything is made, and the path that only
    // looks like an option still names a file.
    void archiveNamedLikeAnOption()
    {
        QFile::remove(m_dir.filePath("--station"));
        const auto refused = runShell(R"sh(cd "$DIR" && "$BIN" --archive --station OE1 A.kss)sh");
        QCOMPARE(refused.status, 2);
        QVERIFY2(refused.err.contains("--archive needs a file or a postgresql:// URL, not the "
                                      "option --station"),
                 qPrintable(refused.err));
        QVERIFY(!QFile::exists(m_dir.filePath("--station")));
        QVERIFY(!QFile::exists(m_dir.filePath("OE1")));

        const auto made
            = runShell(R"sh(cd "$DIR" && "$BIN" --archive ./--station --station OE1 A.kss)sh");
        QCOMPARE(made.status, 0);
        QVERIFY2(made.err.contains("A.kss: 1 beacons"), qPrintable(made.err));
        QVERIFY(QFileInfo(m_dir.filePath("--station")).size() > 0);
        QVERIFY(QFile::remove(m_dir.filePath("--station")));
    }

    // --from and --to as UTC: an offset is taken off, none means UTC whatever the local zone
    // (CTest runs this also under Europe/Berlin), and what cannot be read is refused.
    void utcMoments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("utc"); // invalid: a usage error
        auto at = [](int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
        };
        const QDateTime refused;
        QTest::newRow("no offset") << "2024-01-01T16:28:39" << at(2024, 1, 1, 16, 28, 39);
        QTest::newRow("space for T") << "2024-01-01 16:28:39" << at(2024, 1, 1, 16, 28, 39);
        QTest::newRow("Z") << "2024-01-01T16:28:39Z" << at(2024, 1, 1, 16, 28, 39);
        QTest::newRow("+01:00") << "2024-01-01T15:00:00+01:00" << at(2024, 1, 1, 14, 0);
        QTest::newRow("-0500") << "2024-01-01T15:00:00-0500" << at(2024, 1, 1, 20, 0);
        QTest::newRow("+01") << "2024-01-01T15:00:00+01" << at(2024, 1, 1, 14, 0);
        QTest::newRow("+05:30") << "2024-01-01T15:00:00+05:30" << at(2024, 1, 1, 9, 30);
        QTest::newRow("-00:00") << "2024-01-01T15:00:00-00:00" << at(2024, 1, 1, 15, 0);
        QTest::newRow("into the year before")
            << "2024-01-01T00:30:00+01:00" << at(2023, 12, 31, 23, 30);
        QTest::newRow("past a leap day") << "2024-02-29T23:00:00-02:00" << at(2024, 3, 1, 1, 0);
        QTest::newRow("an hour Berlin skips") << "2024-03-31T02:30:00" << at(2024, 3, 31, 2, 30);
        QTest::newRow("an hour Berlin has twice")
            << "2024-10-27T02:30:00" << at(2024, 10, 27, 2, 30);
        QTest::newRow("without seconds") << "2024-01-01T16:28+02:00" << at(2024, 1, 1, 14, 28);
        QTest::newRow("milliseconds")
            << "2024-01-01T16:28:39.250Z" << at(2024, 1, 1, 16, 28, 39, 250);
        QTest::newRow("a date") << "2024-01-01" << at(2024, 1, 1, 0, 0);
        QTest::newRow("spaces around") << " 2024-01-01T16:28:39Z " << at(2024, 1, 1, 16, 28, 39);
        QTest::newRow("month 13") << "2024-13-01T00:00:00" << refused;
        QTest::newRow("hour 25") << "2024-01-01T25:00:00" << refused;
        QTest::newRow("29 February 2023") << "2023-02-29T00:00:00" << refused;
        QTest::newRow("a word") << "yesterday" << refused;
        QTest::newRow("offset +25:00") << "2024-01-01T15:00:00+25:00" << refused;
        QTest::newRow("offset minute 60") << "2024-01-01T15:00:00+01:60" << refused;
        QTest::newRow("offset of one digit") << "2024-01-01T15:00:00+1" << refused;
        QTest::newRow("zone name") << "2024-01-01T15:00:00 CET" << refused;
        QTest::newRow("Z twice") << "2024-01-01T15:00:00ZZ" << refused;
        QTest::newRow("offset on a date") << "2024-01-01+01:00" << refused;
        QTest::newRow("empty") << "" << refused;
    }
    void utcMoments()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, utc);
        for (const QString option : {"--from=", "--to="}) {
            const CommandLine cl = parseCommandLine(
                {"corvex-decoder", "--archive", "x.db", "--jsonl", "-", option + text});
            if (!utc.isValid()) {
                QVERIFY(cl.mode == CommandLine::Mode::Usage);
                QVERIFY2(cl.error.startsWith(option.chopped(1) + " needs a time"),
                         qPrintable(cl.error));
                continue;
            }
            QVERIFY2(cl.mode == CommandLine::Mode::ArchiveExport, qPrintable(cl.error));
            const auto &moment = option == "--from=" ? cl.from : cl.to;
            QVERIFY(moment);
            QCOMPARE(moment->timeSpec(), Qt::UTC);
            QCOMPARE(*moment, utc);
        }
    }

    // Compared as moments, not as the texts typed.
    void timeRangeOrder_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("refused");
        QTest::newRow("in order") << "2024-01-01T00:00:00"
                                  << "2024-01-02T00:00:00" << false;
        QTest::newRow("one moment") << "2024-01-01T12:00:00Z"
                                    << "2024-01-01T13:00:00+01:00" << false;
        QTest::newRow("reversed") << "2024-01-02T00:00:00"
                                  << "2024-01-01T00:00:00" << true;
        QTest::newRow("later text, earlier moment") << "2024-01-01T15:30:00+02:00"
                                                    << "2024-01-01T15:00:00Z" << false;
        QTest::newRow("earlier text, later moment") << "2024-01-01T12:00:00-01:00"
                                                    << "2024-01-01T12:30:00Z" << true;
    }
    void timeRangeOrder()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, refused);
        for (const QStringList &rest : {QStringList {"--jsonl", "-"}, QStringList {}}) {
            const CommandLine cl = parseCommandLine(
                QStringList {"corvex-decoder", "--archive", "x.db", "--from", from, "--to", to}
                + rest);
            QCOMPARE(cl.mode == CommandLine::Mode::Usage, refused);
            if (refused)
                QVERIFY2(cl.error.contains("is later than --to"), qPrintable(cl.error));
        }
        if (refused) {
            const auto r = run({"--archive", m_dir.filePath("none.db"), "--jsonl", "-", "--from",
                                from, "--to", to});
            QCOMPARE(r.status, 2);
            QVERIFY2(r.err.contains("is later than --to"), qPrintable(r.err));
            QVERIFY(!QFile::exists(m_dir.filePath("none.db")));
        }
    }

    // Qt takes its options from the arguments before "--" only: a log named "-style" is a log.
    void qtOptionsEndWithTheOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("forQt");
        QTest::newRow("no --") << QStringList {"corvex-decoder", "-style", "fusion", "a.kss"} << 4;
        QTest::newRow("logs after --")
            << QStringList {"corvex-decoder", "-platform", "xcb", "--", "-style", "s.kss"} << 3;
        QTest::newRow("-- at the end") << QStringList {"corvex-decoder", "a.kss", "--"} << 2;
        QTest::newRow("only the program") << QStringList {"corvex-decoder"} << 1;
    }
    void qtOptionsEndWithTheOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(int, forQt);
        std::vector<QByteArray> bytes;
        for (const QString &a : args)
            bytes.push_back(a.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        QCOMPARE(argumentsForQt(static_cast<int>(args.size()), argv.data()), forQt);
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

    // A pipe still being written: each frame is listed once it is complete, not at the end.
    void listsALivePipeAsItArrives()
    {
        QProcess p;
        p.start(m_bin + "/corvex-decoder", {"--list", "-"});
        QVERIFY(p.waitForStarted(30000));
        p.write(fileBytes(m_dir.filePath("A.kss")));
        QByteArray out;
        for (int i = 0; i < 600 && !out.contains('\n'); ++i) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        QVERIFY2(out.startsWith("1\t2017-06-30 12:30:00\t"), out.constData());
        QCOMPARE(out.count('\n'), 1);
        p.write(fileBytes(m_dir.filePath("b.kss")));
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        out += p.readAllStandardOutput();
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(out.count('\n'), 2);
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

    // Asked for the window (on logs, or on an archive alone) with no display to show it.
    void windowWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("logs") << QStringList {"A.kss"};
        QTest::newRow("archive") << QStringList {"--archive", "none.db",
                                                 "--from=2024-01-01T00:00:00"};
    }
    void windowWithoutADisplay()
    {
        QFETCH(QStringList, args);
        for (auto &a : args) {
            if (!a.startsWith('-'))
                a = m_dir.filePath(a);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        const auto r = run(args, env);
        QCOMPARE(r.status, 2);
        QCOMPARE(r.err.count('\n'), 1);
        QVERIFY2(r.err.contains("--list"), qPrintable(r.err));
    }

    // Headless live listing from an in-process KISS TCP port.
    void listsATncLive()
    {
        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        const QString recording = m_dir.filePath("live-list.kss");
        QFile::remove(recording);
        QProcess p;
        p.start(m_bin + "/corvex-decoder",
                {"--list", QStringLiteral("--kiss-tcp=127.0.0.1:%1").arg(tnc.serverPort()),
                 "--record", recording});
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 20000);
        QTcpSocket *peer = tnc.nextPendingConnection();
        const QByteArray first = fileBytes(m_dir.filePath("A.kss"));
        peer->write(first.mid(first.indexOf('\xc0', 1) + 1)); // the beacon, no time block
        peer->flush();
        // Listed while the connection is still open.
        QByteArray out;
        for (int i = 0; i < 200 && !out.contains('\n'); ++i) {
            QTest::qWait(50);
            out += p.readAllStandardOutput();
        }
        QVERIFY2(out.startsWith("1\t20"), out.constData());
        peer->write(toQByteArray(beaconBlock(frameWith({}, 0x42))));
        peer->flush();
        QTest::qWait(200);
        peer->disconnectFromHost(); // the TNC closes: the listing ends, exit 0
        QVERIFY(p.waitForFinished(20000));
        out += p.readAllStandardOutput();
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(out.count('\n'), 2);
        const auto fromRecording = run({"--list", recording});
        QCOMPARE(fromRecording.out.count('\n'), 2);
        delete peer;
    }

    void stopsOnSigterm()
    {
        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        QProcess p;
        p.start(m_bin + "/corvex-decoder",
                {"--list", "--kiss-tcp", QStringLiteral("127.0.0.1:%1").arg(tnc.serverPort()),
                 "--record", m_dir.filePath("live-term.kss")});
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 20000);
        QTcpSocket *peer = tnc.nextPendingConnection();
        peer->write(toQByteArray(beaconBlock(frameWith({}, 0x42))));
        peer->flush();
        QByteArray out;
        for (int i = 0; i < 200 && !out.contains('\n'); ++i) {
            QTest::qWait(50);
            out += p.readAllStandardOutput();
        }
        p.terminate();
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(run({"--list", m_dir.filePath("live-term.kss")}).out.count('\n'), 1);
        delete peer;
    }

    // A recording that stops (here at a file-size limit of nothing) is said at once and the
    // frames are still listed, but however the listing ends its status is 1.
    void recordingThatStopsFailsTheListing_data()
    {
        QTest::addColumn<bool>("bySigterm");
        QTest::newRow("the TNC closes") << false;
        QTest::newRow("SIGTERM") << true;
    }
    void recordingThatStopsFailsTheListing()
    {
        QFETCH(bool, bySigterm);
        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        const QString recording = m_dir.filePath("live-full.kss");
        QFile::remove(recording);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BIN", m_bin + "/corvex-decoder");
        env.insert("TNC", QStringLiteral("127.0.0.1:%1").arg(tnc.serverPort()));
        env.insert("REC", recording);
        QProcess p;
        p.setProcessEnvironment(env);
        // exec, so that SIGTERM reaches the program and not the shell.
        p.start("/bin/sh",
                {"-c",
                 R"sh(ulimit -f 0 && exec "$BIN" --list --kiss-tcp "$TNC" )sh"
                 R"sh(--record "$REC")sh"});
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 20000);
        QTcpSocket *peer = tnc.nextPendingConnection();
        QByteArray out;
        QByteArray err;
        auto waitForLines = [&](int lines) {
            for (int i = 0; i < 200 && out.count('\n') < lines; ++i) {
                QTest::qWait(50);
                out += p.readAllStandardOutput();
                err += p.readAllStandardError();
            }
        };
        peer->write(toQByteArray(beaconBlock(frameWith({}, 0x42))));
        peer->flush();
        waitForLines(1);
        QVERIFY2(err.contains("the recording stopped: " + recording.toUtf8() + ": "),
                 err.constData());
        peer->write(toQByteArray(beaconBlock(frameWith({}, 0x43))));
        peer->flush();
        waitForLines(2);
        QCOMPARE(out.count('\n'), 2);
        if (bySigterm)
            p.terminate();
        else
            peer->disconnectFromHost();
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        err += p.readAllStandardError();
        QCOMPARE(err.count("the recording stopped"), 1);
        delete peer;
    }

    void liveUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorMentions");
        QTest::newRow("nobody listens")
            << QStringList {"--list", "--kiss-tcp", "127.0.0.1:@", "--record", "@unreached.kss"}
            << 1 << "could not connect to 127.0.0.1:";
        QTest::newRow("no serial device")
            << QStringList {"--list", "--kiss-serial", "@no-such-tty", "--record", "@unreached.kss"}
            << 1 << "could not connect to ";
        QTest::newRow("no port") << QStringList {"--list", "--kiss-tcp", "localhost"} << 2
                                 << "HOST:PORT";
        QTest::newRow("with logs")
            << QStringList {"--list", "--kiss-tcp", "127.0.0.1:8001", "@A.kss"} << 2
            << "without logs";
        QTest::newRow("with an export")
            << QStringList {"--csv", "-", "--kiss-tcp", "127.0.0.1:8001"} << 2 << "without logs";
        QTest::newRow("both kinds")
            << QStringList {"--list", "--kiss-tcp", "127.0.0.1:8001", "--kiss-serial", "/dev/ttyS0"}
            << 2 << "only one of";
        QTest::newRow("record alone")
            << QStringList {"--list", "--record", "x.kss", "@A.kss"} << 2 << "--record goes with";
        QTest::newRow("a recording that exists is kept")
            << QStringList {"--list", "--kiss-tcp", "127.0.0.1:@", "--record", "@A.kss"} << 1
            << "cannot record to ";
    }
    void liveUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, errorMentions);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString port = QString::number(probe.serverPort());
        probe.close();
        for (auto &a : args) {
            if (a.endsWith(":@"))
                a.replace(":@", ":" + port);
            else if (a.startsWith('@'))
                a = m_dir.filePath(a.mid(1));
        }
        QFile::remove(m_dir.filePath("unreached.kss"));
        const QByteArray logBefore = fileBytes(m_dir.filePath("A.kss"));
        const auto r = run(args);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(errorMentions), qPrintable(r.err));
        QCOMPARE(fileBytes(m_dir.filePath("A.kss")), logBefore);
        QVERIFY(!QFile::exists(m_dir.filePath("unreached.kss"))); // no empty log left
    }

    // The archive and the recording never write into a log being read, a FIFO, a device or
    // through a link, and a missing archive is not made by an export.
    void archiveAndRecordingTargets_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("errorMentions");
        QTest::newRow("archive is a log of the import")
            << QStringList {"--archive", "@A.kss", "@A.kss"} << "refusing";
        QTest::newRow("archive is a FIFO")
            << QStringList {"--archive", "@fifo", "@A.kss"} << "not a file an archive";
        QTest::newRow("archive is a device")
            << QStringList {"--archive", "/dev/null", "@A.kss"} << "not a file an archive";
        QTest::newRow("no archive to export from")
            << QStringList {"--archive", "@none.db", "--jsonl", "-"} << "there is no archive";
        QTest::newRow("recording onto a link")
            << QStringList {"--list", "--kiss-tcp", "127.0.0.1:1", "--record", "@link"}
            << "cannot record to ";
        QTest::newRow("recording onto a FIFO")
            << QStringList {"--list", "--kiss-tcp", "127.0.0.1:1", "--record", "@fifo"}
            << "cannot record to ";
    }
    void archiveAndRecordingTargets()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, errorMentions);
        const QString fifo = m_dir.filePath("fifo");
        const QString link = m_dir.filePath("link");
        QVERIFY(QFileInfo::exists(fifo)
                || ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QVERIFY(QFileInfo(link).isSymLink() || QFile::link(m_dir.filePath("A.kss"), link));
        for (auto &a : args) {
            if (a.startsWith('@'))
                a = m_dir.filePath(a.mid(1));
        }
        const QByteArray logBefore = fileBytes(m_dir.filePath("A.kss"));
        const auto r = run(args);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(errorMentions), qPrintable(r.err));
        QCOMPARE(fileBytes(m_dir.filePath("A.kss")), logBefore);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(fifo).isFile(), false);
        QVERIFY(!QFile::exists(m_dir.filePath("none.db")));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
