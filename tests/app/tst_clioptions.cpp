/*
 * Checks how the program reads its command line, on two levels: by starting the built program and
 * judging its exit status and both output streams, and by calling parseCommandLine() and
 * argumentsForQt() directly in this process. Where a test has a _data function, that one fills a
 * table and the test runs once per row. The runs share the folder m_dir, and initTestCase() has to
 * succeed before any of them, as Qt Test runs no test after it fails. Tests that add files of
 * their own allow for what an earlier row or run has left in that folder.
 */
#include "cli.h"
#include "clifixture.h"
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

// Registers the enum with Qt's meta-type system, through which the mode column of
// optionValuesThatAreOptions_data() carries its values from the table to QFETCH.
Q_DECLARE_METATYPE(CommandLine::Mode)

// Runs the real program, as an operator or a script would.
class TestCliOptions : public QObject, protected CliFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(writeLogs()); }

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
        // Adjacent string literals are joined at compile time, and the newline is part of what is
        // looked for: a longer version that merely begins the same would not match.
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
        // MISSING stands for a log that is not there. Had the run gone on to open its inputs it
        // would have something to complain about, so status 0 and a silent error stream show that
        // the option was answered first.
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(shows), qPrintable(r.out));
        QCOMPARE(r.err, QString());
    }

    // The spellings GNU tools accept, and Qt's own options, which the window's application
    // reads.
    void optionForms_data()
    {
        QTest::addColumn<QStringList>("args");
        // Counts the header as well as the data, each ended by CR LF: one log of one frame gives 1
        // + 1 = 2, A.kss and b.kss together give 1 + 2 = 3.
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
        // QFile::copy() does not overwrite and returns false when the target exists. From the
        // second row on the copy is already there, which the other half of the condition accepts.
        QVERIFY(QFile::copy(m_dir.filePath("b.kss"), m_dir.filePath("--b.kss"))
                || QFile::exists(m_dir.filePath("--b.kss")));
        // A leading @ stands for the test folder: "@A.kss" becomes the full path of A.kss in
        // m_dir. Everything else, "-" and "--" included, goes to the program as written.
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
        // Taken at its word, this line would make an archive in a file called --station and read
        // OE1 and pass.kss as logs. The message has to name both the option that lacks its value
        // and the one found in its place.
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
                                  << "--kiss-tcp needs HOST[:PORT], not the option --list";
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
        // The parser hands "--" to --csv as its value here, so it does not end the options as it
        // does in the row "after --, a log".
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
        // A dash in front is not enough for a refusal: -x goes through as a station name, while
        // --archive in that place was refused above.
        QTest::newRow("a station named -x")
            << QStringList {"--archive", "x.db", "--station", "-x", "pass.kss"}
            << Mode::ArchiveImport << QString();
        // An empty value is judged option by option. --archive= is a usage error above, but
        // --forward= and its companions count as not given, so the line stays a plain live
        // listing.
        QTest::newRow("a service's empty forwarding forwards nothing")
            << QStringList {"--kiss-tcp=h", "--archive=x.db", "--forward=",
                            "--callsign=",  "--norad-id=",    "--position="}
            << Mode::LiveList << QString();
        QTest::newRow("forward before list")
            << QStringList {"--kiss-tcp=h", "--forward", "--list"} << Mode::Usage
            << "--forward needs an http:// or https:// URL, not the option --list";
        QTest::newRow("after --, a log")
            << QStringList {"--list", "--", "--station"} << Mode::List << QString();
    }
    void optionValuesThatAreOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(CommandLine::Mode, mode);
        QFETCH(QString, errorMentions);
        // Only the parsing is under test, with the program's name in front as in a real argument
        // list. No row creates the logs or archives it names.
        const CommandLine cl = parseCommandLine(QStringList {"corvex-decoder"} + args);
        // Compared with == inside QVERIFY2 so that a failing row prints the parser's own error
        // text. Accepted rows carry a null errorMentions, which every text contains, so for them
        // the mode alone decides.
        QVERIFY2(cl.mode == mode, qPrintable(cl.error));
        QVERIFY2(cl.error.contains(errorMentions), qPrintable(cl.error));
    }

    // The whole program: a usage error (2) before anything is made, and the path that only
    // looks like an option still names a file.
    void archiveNamedLikeAnOption()
    {
        // A file left under this name would make the check that the refused run created nothing
        // fail for the wrong reason.
        QFile::remove(m_dir.filePath("--station"));
        const auto refused = runShell(R"sh(cd "$DIR" && "$BIN" --archive --station OE1 A.kss)sh");
        QCOMPARE(refused.status, 2);
        QVERIFY2(refused.err.contains("--archive needs a file or a postgresql:// URL, not the "
                                      "option --station"),
                 qPrintable(refused.err));
        // With --station swallowed as the archive's name, that file would exist now; OE1 is looked
        // for too, as it is the next word on the line.
        QVERIFY(!QFile::exists(m_dir.filePath("--station")));
        QVERIFY(!QFile::exists(m_dir.filePath("OE1")));

        // The "./" in front is what tells the two apart: the value no longer begins with dashes
        // but names the same file in the folder the shell changed to.
        const auto made
            = runShell(R"sh(cd "$DIR" && "$BIN" --archive ./--station --station OE1 A.kss)sh");
        QCOMPARE(made.status, 0);
        QVERIFY2(made.err.contains("A.kss: 1 beacons"), qPrintable(made.err));
        QVERIFY(QFileInfo(m_dir.filePath("--station")).size() > 0);
        QVERIFY(QFile::remove(m_dir.filePath("--station")));
    }

    // Qt takes its options from the arguments before "--" only: a log named "-style" is a log.
    void qtOptionsEndWithTheOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        // The argument count Qt is to be given, the program's name included and "--" left out:
        // corvex-decoder, -platform and xcb make 3, and the three arguments from "--" on stay with
        // the program.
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
        // bytes owns the text and argv only points into it, so bytes is filled completely before
        // the first pointer is taken and has to live until the call is over.
        std::vector<QByteArray> bytes;
        for (const QString &a : args)
            bytes.push_back(a.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &b : bytes)
            argv.push_back(b.data());
        // main() gets its argument array with a null pointer at the end, so the copy has one too.
        // It is not counted in args.size().
        argv.push_back(nullptr);
        QCOMPARE(argumentsForQt(static_cast<int>(args.size()), argv.data()), forQt);
    }
};

QTEST_GUILESS_MAIN(TestCliOptions)
#include "tst_clioptions.moc"
