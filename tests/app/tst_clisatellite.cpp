/*
 * Drives the corvex-decoder command line on sample satellite logs and checks its exit status,
 * standard error and output against fixed values or a second run's output. Most cases hand
 * arguments, and sometimes an environment or standard input, to run() and compare what it returns.
 * The live cases start the program as a QProcess, with a QTcpServer in the test playing the TNC
 * and an HttpSink the telemetry server. The cases share the folder m_dir, so each keeps to its own
 * file names there. CORVEX_SOURCE_DIR must be set, since the sample logs and definitions are found
 * under it.
 */
#include "clifixture.h"
#include "httpsink.h"
#include "smalldisk.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <csignal>

// A satellite's logs read through its definition, as an operator or a script would.
class TestCliSatellite : public QObject, protected CliFixture
{
    Q_OBJECT

    const QString m_samples = qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/samples/satellites/";
    QString sample(const char *file) const { return m_samples + file; }

private slots:
    void writesEveryOutput()
    {
        const QString ksy = sample("kestrel1.ksy");
        const QString log = sample("kestrel1.kss");
        const auto jsonl = run({"--definition", ksy, "--jsonl", "-", log});
        QCOMPARE(jsonl.err, QString());
        QCOMPARE(jsonl.status, 0);
        // The output ends in a newline, so a plain split would give an empty 301st part; skipping
        // empty parts leaves one entry per frame.
        const QStringList lines = jsonl.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 300);
        const QJsonObject first = QJsonDocument::fromJson(lines[0].toUtf8()).object();
        QCOMPARE(first["frame"].toInt(), 1);
        QCOMPARE(first["source"].toString(), log);
        QCOMPARE(first["rx_time"].toString(), QStringLiteral("2026-12-01 09:15:00"));
        const QJsonObject values = first["values"].toObject();
        QCOMPARE(values.keys().size(), 16);
        QCOMPARE(values["src_callsign"].toString(), QStringLiteral("KST1  "));
        QVERIFY(values["mode"].isString()); // by its label
        // QJsonValue::isNull() is false for a missing key, so this also proves that rate_x is
        // written as an explicit null. A field that does not apply to a frame still counts among
        // its 16 keys.
        QVERIFY(values["rate_x"].isNull()); // a housekeeping frame has no rates

        const QString csv = m_dir.filePath("k.csv");
        QCOMPARE(run({"--definition", ksy, "--data-csv", csv, log}).status, 0);
        const QByteArray text = fileBytes(csv);
        QVERIFY(text.startsWith("frame,source,rx_time,Mode,Uptime [s],Battery Voltage [V],"));
        // 300 frames and the header line, each ended by CRLF.
        QCOMPARE(text.count("\r\n"), 301);

        // The semicolon-separated file in the regional settings' numbers, or the C locale's.
        QProcessEnvironment german = QProcessEnvironment::systemEnvironment();
        // LC_ALL takes precedence over LANG and the single LC_ variables, so the machine's own
        // settings cannot change the decimal comma expected below.
        german.insert("LC_ALL", "de_DE.UTF-8");
        const auto semicolons = run({"--definition", ksy, "--csv", "-", log}, german);
        QCOMPARE(semicolons.status, 0);
        QVERIFY2(semicolons.out.startsWith("Mode;Uptime;Battery Voltage;Battery Current;"),
                 qPrintable(semicolons.out.left(200)));
        // Section 1 is the first row after the header. The expected text is 35 characters long and
        // ends with the first digit of the sixth field; the rest of the row is not compared.
        QCOMPARE(semicolons.out.section("\r\n", 1, 1).left(35),
                 QStringLiteral("transmit_only;3600;7,44;-135,5;12;2"));
        // The environment stays German, so the decimal point can only come from --c-locale. The
        // separator remains a semicolon: 7,44 becomes 7.44 and nothing else in the row changes.
        const auto cLocale = run({"--definition", ksy, "--csv", "-", "--c-locale", log}, german);
        QCOMPARE(cLocale.out.section("\r\n", 1, 1).left(35),
                 QStringLiteral("transmit_only;3600;7.44;-135.5;12;2"));

        // The report: a line per frame, then the asked frame's fields two to a line.
        const QString tlm = m_dir.filePath("k.tlm");
        const auto report = run({"--definition", ksy, "--tlm", tlm, "--frame", "1", log}, german);
        QCOMPARE(report.err, QString());
        QCOMPARE(report.status, 0);
        const QByteArray t = fileBytes(tlm);
        QVERIFY2(t.startsWith("Kestrel-1 Telemetry   written by Corvex Telemetry Decoder, an "
                              "open-source project\r\n"
                              + QByteArray(56, '=')
                              + "\r\n\r\n2026-12-01 09:15:00 | kestrel1.kss\r\n"),
                 t.left(300).constData());
        // The report names a log by its file name alone, while the JSON "source" above holds the
        // path as it was given.
        QCOMPARE(t.count(" | kestrel1.kss\r\n"), 300);
        // The columns are padded to fixed widths, so the spaces are part of what is checked. The
        // voltage has three decimals here, 7,440, where the CSV writes 7,44, and its comma comes
        // from the German environment.
        QVERIFY2(
            t.contains("\r\nMode                transmit_only           |  Uptime              "
                       "3600      s       \r\nBattery Voltage     7,440     V          |  "),
            t.right(600).constData());

        const auto stats = run({"--definition", ksy, "--stats", log});
        QCOMPARE(stats.status, 0);
        // The whole row is matched, empty columns included: the three tabs before the first time
        // enclose two empty columns, and the tab before the line end leaves an empty last one.
        QVERIFY2(stats.out.contains("\ntotal\t10337\t315\t300\t5\t10\t0\t0\t\t\t"
                                    "2026-12-01 09:15:00\t2026-12-01 15:15:00\t0\t\n"),
                 qPrintable(stats.out));

        const auto list = run({"--definition", ksy, "--list", log});
        QCOMPARE(list.status, 0);
        // Exactly one line per frame: the listing has no header, and its first line is already
        // frame 1.
        QCOMPARE(list.out.count('\n'), 300);
        QVERIFY(list.out.startsWith("1\t2026-12-01 09:15:00\tmode="));
    }

    // Into an archive and out of it: what comes out is what the logs give, byte for byte,
    // each satellite's frames apart in the one archive.
    void throughTheArchive()
    {
        // Both satellites go into this one file, so by the second round the archive already holds
        // Kestrel-1's frames when Ibis-3's are stored and read back.
        const QString db = m_dir.filePath("satellites.db");
        for (const char *name : {"kestrel1", "ibis3"}) {
            // The joined QByteArray lives until the end of the full expression, long enough for
            // sample() to build its own string from the pointer.
            const QString ksy = sample((QByteArray(name) + ".ksy").constData());
            const QString log = sample((QByteArray(name) + ".kss").constData());
            const auto stored
                = run({"--archive", db, "--station", "GS1", "--definition", ksy, log});
            QCOMPARE(stored.status, 0);
            QVERIFY2(stored.err.contains(": 300 frames of ")
                         && stored.err.contains("in the view "
                                                "telemetry_"
                                                + QString(name)),
                     qPrintable(stored.err));
            for (const char *format : {"--jsonl", "--data-csv"}) {
                const auto fromLog = run({"--definition", ksy, format, "-", log});
                // Without a log argument the archive is the input, and the definition chooses
                // whose frames come out.
                const auto fromArchive = run({"--archive", db, "--definition", ksy, format, "-"});
                QCOMPARE(fromArchive.status, 0);
                // The JSON names the log each frame came from, so the archive has to give back
                // that path too, not only the frame's bytes and time.
                QCOMPARE(fromArchive.out, fromLog.out);
            }
        }
        // The first reception's time selects, both ends included.
        const auto pass
            = run({"--archive", db, "--definition", sample("kestrel1.ksy"), "--jsonl", "-",
                   "--from", "2026-12-01T10:45:00", "--to", "2026-12-01T12:15:00"});
        QCOMPARE(pass.out.count('\n'), 120);
        const auto none
            = run({"--archive", db, "--definition", sample("ternsat.ksy"), "--jsonl", "-"});
        // An archive without the satellite's frames is a success with a notice. Logs without any
        // end with status 1 instead, as a row of refuses_data() shows.
        QCOMPARE(none.status, 0);
        QVERIFY2(none.err.contains("no frames of TernSat in "), qPrintable(none.err));

        // Reading the archive (another station's, perhaps) writes nothing to it.
        const QByteArray before = fileBytes(db);
        QCOMPARE(run({"--archive", db, "--definition", sample("ibis3.ksy"), "--jsonl", "-"}).status,
                 0);
        // Comparing bytes rather than decoded frames also catches a change that no output would
        // show.
        QCOMPARE(fileBytes(db), before);
    }

    // From a pipe each frame goes out as it comes. Another satellite's frames that the
    // definition cannot read whole (Kestrel-1's lack Ibis-3's "I3") are passed by.
    void readsAPipe()
    {
        const QByteArray kestrel = fileBytes(sample("kestrel1.kss"));
        const QByteArray ibis = fileBytes(sample("ibis3.kss"));
        // The first "-" sends the CSV to standard output, the second reads the log from standard
        // input. The {} only fills the environment's place, so that the fourth argument can carry
        // the piped bytes.
        const auto r = run({"--definition", sample("ibis3.ksy"), "--data-csv", "-", "-"}, {},
                           kestrel + ibis);
        // Kestrel-1's 300 frames are passed over without a word on standard error, and the status
        // stays 0.
        QCOMPARE(r.err, QString());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out.count("\r\n"), 301);
        // This is Ibis-3's first frame, although 300 others came before it in the pipe: frames
        // passed by do not use up numbers. The source column reads "-" for standard input.
        QVERIFY(r.out.contains("\r\n1,-,2026-12-01 09:15:00,40000,3,"));
    }

    // A TNC's frames listed as they come, each stamped with its arrival; the recording reads
    // back to the same frames. A stop signal mid-pass ends the run cleanly. Limits in the
    // satellite's section of limits.ini raise alarms on standard error.
    void listsATnc_data()
    {
        QTest::addColumn<bool>("stopMidPass");
        QTest::newRow("the TNC closes") << false;
        QTest::newRow("a stop signal mid-pass") << true;
    }
    // Plays the TNC for one connection: sends half the log, waits until at least 100 frames are
    // listed, then either stops the program or sends the rest and closes. Afterwards it checks the
    // alarms, the number of lines and that the recording reads back to the same frames. Both rows
    // share this course and part only at stopMidPass.
    void listsATnc()
    {
        QFETCH(bool, stopMidPass);
        QTemporaryDir config;
        QVERIFY(QDir(config.path()).mkpath("corvex-decoder"));
        QFile limits(config.filePath("corvex-decoder/limits.ini"));
        QVERIFY(limits.open(QIODevice::WriteOnly));
        // Every Ibis-3 frame counts from 40000: an alarm rises on the first and stays.
        limits.write("Battery Voltage = 6.5, 7, , 8.4\n[ibis3]\ncounter = , , , 39999\n"
                     "Fuel = 1, 2, 3, 4\n");
        // Closing flushes the file, so the program finds all four lines when it starts.
        limits.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the program at the temporary folder, so that limits in the user's own
        // configuration cannot add alarms to those counted below.
        env.insert("XDG_CONFIG_HOME", config.path());
        QTcpServer tnc;
        // No port is given, so the system picks a free one; serverPort() passes it to the program
        // below.
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        const QString recording = m_dir.filePath("tnc.kss");
        // Both rows use the same name in m_dir, and the second must not find the first one's
        // recording there.
        QFile::remove(recording);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(m_bin + "/corvex-decoder",
                {"--definition", sample("ibis3.ksy"), "--jsonl", "-",
                 QStringLiteral("--kiss-tcp=127.0.0.1:%1").arg(tnc.serverPort()), "--record",
                 recording});
        // The macro runs the event loop while it waits, which the server needs in order to accept
        // the connection.
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 20000);
        QTcpSocket *peer = tnc.nextPendingConnection();
        const QByteArray log = fileBytes(sample("ibis3.kss"));
        // Half the log, cut inside a block, then the rest or the stop.
        peer->write(log.left(log.size() / 2));
        peer->flush();
        QByteArray out;
        // Gives the program up to 200 waits of 50 ms, ten seconds, and ends as soon as 100 lines
        // have come. qWait() runs the event loop, which also sends whatever flush() left in the
        // socket's buffer.
        for (int i = 0; i < 200 && out.count('\n') < 100; ++i) {
            QTest::qWait(50);
            out += p.readAllStandardOutput();
        }
        QVERIFY2(out.count('\n') >= 100, out.constData()); // listed while connected
        if (stopMidPass) {
            // On Unix this sends SIGTERM, the stop signal the row is about.
            p.terminate();
        } else {
            // Starts at the very byte where the first half ended, so the block cut in two is whole
            // again for the reader. With 101 bytes the halves would be 50 and 51.
            peer->write(log.mid(log.size() / 2));
            peer->flush();
            QTest::qWait(200);
            peer->disconnectFromHost();
        }
        QVERIFY(p.waitForFinished(20000));
        out += p.readAllStandardOutput();
        // A process killed by the signal would report CrashExit, so the program has to handle
        // SIGTERM and leave by itself.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QStringList said = QString::fromUtf8(p.readAllStandardError()).split('\n');
        // Fuel stands on the fourth line of limits.ini, after the battery limit, the section name
        // and the counter. An unknown field is reported once, and the limits around it still work.
        QCOMPARE(said.filter("limits.ini [ibis3] line 4: no field is called \"Fuel\"").size(), 1);
        const QStringList alarms = said.filter(QRegularExpression("^frame \\d+ "));
        // Only the fourth limit is set for counter. The first frame's 40000 is above 39999 and
        // raises the alarm; the later frames stay above it and must not raise it again.
        QCOMPARE(alarms.size(), 1);
        QVERIFY2(alarms[0].startsWith("frame 1 ")
                     && alarms[0].endsWith(": Frame Counter 40000 above red high 39999"),
                 qPrintable(alarms[0]));
        const QList<QByteArray> lines = out.split('\n');
        // The piece after the last newline is empty, or a line not ended, and is not a listed
        // frame.
        const qsizetype listed = lines.size() - 1;
        // A stopped run has listed the 100 frames waited for but cannot reach 300, as only half
        // the log was sent. A run that saw the TNC close must have listed them all.
        QVERIFY2(stopMidPass ? listed >= 100 && listed < 300 : listed == 300,
                 qPrintable(QString::number(listed)));
        const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(first["values"].toObject()["counter"].toInteger(), 40000);
        // Read from the log file the same frame is dated 2026-12-01, as in readsAPipe(). Over the
        // connection the time of arrival counts, in UTC.
        QVERIFY(first["rx_time"].toString().startsWith(
            QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate)));

        const auto again = run({"--definition", sample("ibis3.ksy"), "--jsonl", "-", recording});
        QCOMPARE(again.status, 0);
        const QList<QByteArray> read = again.out.toUtf8().split('\n');
        QCOMPARE(read.size(), lines.size());
        // Stops before the empty piece behind the last newline. Only time and raw bytes are
        // compared, since "source" depends on where a frame was read from.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QJsonObject live = QJsonDocument::fromJson(lines[i]).object();
            const QJsonObject back = QJsonDocument::fromJson(read[i]).object();
            QCOMPARE(back["rx_time"], live["rx_time"]);
            QCOMPARE(back["raw"], live["raw"]);
        }
    }

    // A disk that fills up says so, and the file there before stays whole.
    void aFullDiskKeepsTheFileThere()
    {
        // The disk's 65536 bytes must be too few for the JSON Lines of all 300 frames, or the run
        // would succeed and the checks below fail.
        SmallDisk disk(m_dir.filePath("small"), 64 * 1024);
        if (!disk.isMounted())
            QSKIP("mounting a small disk needs root");
        const QString out = disk.path() + "/out.jsonl";
        QFile before(out);
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("a good file\n");
        before.close();
        const auto r
            = run({"--definition", sample("ibis3.ksy"), "--jsonl", out, sample("ibis3.kss")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("failed: No space left on device"), qPrintable(r.err));
        QCOMPARE(fileBytes(out), QByteArray("a good file\n"));
        // A part-written file left beside the old one under an ordinary name would be a second
        // entry here.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList {"out.jsonl"});
    }

    // Corvex's own shipped definition is Corvex: every output byte for byte as without it,
    // the options only Corvex's commands take accepted. An edited copy is a definition like
    // any other and is read through it.
    void corvexOwnDefinitionIsCorvex_data()
    {
        // Each row holds output options alone; the test adds the log, and for the second run the
        // definition. Where an option names an output it is "-", so that run() returns the text to
        // compare.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("listing") << QStringList {"--list"};
        QTest::newRow("C locale") << QStringList {"--csv", "-", "--c-locale"};
        QTest::newRow("load report") << QStringList {"--stats"};
        QTest::newRow("semicolon CSV") << QStringList {"--csv", "-"};
        QTest::newRow("TLM report") << QStringList {"--tlm", "-", "--frame", "3"};
        QTest::newRow("JSON Lines") << QStringList {"--jsonl", "-"};
        QTest::newRow("data CSV") << QStringList {"--data-csv", "-"};
    }
    void corvexOwnDefinitionIsCorvex()
    {
        QFETCH(QStringList, args);
        const QString source = qEnvironmentVariable("CORVEX_SOURCE_DIR");
        const QString log = source + "/samples/corvex-sample.kss";
        const QString ksy = source + "/data/corvex.ksy";
        const auto plain = run(args + QStringList {log});
        QCOMPARE(plain.status, 0);
        // Without this, two empty outputs would pass as equal.
        QVERIFY(!plain.out.isEmpty());
        const auto through = run(QStringList {"--definition", ksy} + args + QStringList {log});
        // Taking the definition as Corvex's own must not add a notice either.
        QCOMPARE(through.err, plain.err);
        QCOMPARE(through.status, 0);
        QCOMPARE(through.out, plain.out);

        QFile copy(m_dir.filePath("edited-corvex.ksy"));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        // A line starting with # is a comment in YAML, so the definition's meaning stays the same
        // and only its bytes differ. That is enough for it to be read as any other definition,
        // which shows in values keyed by names such as obc_mode.
        copy.write(fileBytes(ksy) + "# edited\n");
        copy.close();
        const auto edited = run({"--definition", copy.fileName(), "--jsonl", "-", log});
        QCOMPARE(edited.status, 0);
        QVERIFY(edited.out.contains("\"values\":{\"obc_mode\":"));
    }

    // Through Corvex's own definition the archive is Corvex's: its beacons go where they
    // always went, and what comes out is what comes out without the definition.
    void corvexOwnDefinitionInTheArchive()
    {
        const QString source = qEnvironmentVariable("CORVEX_SOURCE_DIR");
        const QString log = source + "/samples/corvex-sample.kss";
        const QString ksy = source + "/data/corvex.ksy";
        const QString through = m_dir.filePath("through-corvex-ksy.db");
        const QString plain = m_dir.filePath("plain-corvex.db");
        const auto stored
            = run({"--archive", through, "--station", "GS1", "--definition", ksy, log});
        QCOMPARE(stored.status, 0);
        // This wording, beacons and new frames, belongs to Corvex's own path; another satellite's
        // frames are reported with a telemetry_ view, as in throughTheArchive().
        QVERIFY2(stored.err.contains(": 300 beacons, 300 new frames"), qPrintable(stored.err));
        QCOMPARE(run({"--archive", plain, "--station", "GS1", log}).status, 0);
        for (const char *format : {"--jsonl", "--data-csv"}) {
            const auto expected = run({"--archive", plain, format, "-"});
            QCOMPARE(expected.status, 0);
            // The archive filled through the definition is read twice, first without it and then
            // with it. Both must match the archive that never saw a definition.
            QCOMPARE(run({"--archive", through, format, "-"}).out, expected.out);
            QCOMPARE(run({"--archive", through, "--definition", ksy, format, "-"}).out,
                     expected.out);
        }
    }

    // A satellite's frames go to a telemetry server under the definition's NORAD number
    // (conf.ini's is Corvex's). What a server away for the whole run did not take, the next
    // run in the recordings' folder posts first, read again with the definition.
    void forwardsUnderTheDefinitionsNumber()
    {
        QTemporaryDir config;
        QDir(config.path()).mkpath("corvex-decoder");
        QFile conf(config.filePath("corvex-decoder/conf.ini"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // The 12345 differs on purpose from the 99101 checked in the posts, so a number taken from
        // the wrong place shows. The callsign does come from here.
        conf.write("NORAD_ID = 12345\nCALLSIGN = OE1XYZ\nLATITUDE = 48.21\nLONGITUDE = 16.37\n");
        conf.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        // The folder belongs to this case alone, because the second run posts what it finds
        // recorded there.
        const QString folder = m_dir.filePath("forwarded");
        QDir().mkpath(folder);
        HttpSink sink;
        QVERIFY(sink.listen());
        sink.statusFor = [](int) {
            return 503;
        }; // away for the first run
        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        // Both runs get the same arguments and environment; the recordings' folder is what links
        // them. The caller owns the process, which has to outlive this call.
        const auto start = [&](QProcess &p) {
            p.setProcessEnvironment(env);
            p.start(m_bin + "/corvex-decoder",
                    {"--definition", sample("kestrel1.ksy"), "--record", folder,
                     QStringLiteral("--kiss-tcp=127.0.0.1:%1").arg(tnc.serverPort()), "--forward",
                     sink.url()});
            return p.waitForStarted(20000);
        };
        QProcess first;
        QVERIFY(start(first));
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 20000);
        QTcpSocket *peer = tnc.nextPendingConnection();
        peer->write(fileBytes(sample("kestrel1.kss")));
        // Returns once some bytes have been written; any others go out while the wait below runs
        // the event loop.
        QVERIFY(peer->waitForBytesWritten(5000));
        QTRY_VERIFY_WITH_TIMEOUT(sink.requests > 0, 20000);
        // Gives the run time to receive and record the rest of the log before it is stopped. The
        // second run can only post what the recording holds.
        QTest::qWait(500);
        ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitCode(), 0);
        const QString said = QString::fromUtf8(first.readAllStandardError());
        QVERIFY2(said.contains("forwarding to "), qPrintable(said));
        // The posts it made while it stopped reach the server now: they are refused too.
        QTest::qWait(300);
        // Requests have arrived, yet no body is kept for a refused one, so the 300 waited for
        // below counts accepted posts alone.
        QVERIFY(sink.bodies.isEmpty());
        delete peer;

        // Switched only after the first run has ended and its late posts have been refused. Any of
        // those accepted here would be mixed with the second run's posts.
        sink.statusFor = [](int) {
            return 200;
        };
        QProcess second;
        QVERIFY(start(second));
        // Nothing is sent over this run's TNC connection, so the posts come from the recording the
        // first run left.
        QTRY_COMPARE_WITH_TIMEOUT(sink.bodies.size(), 300, 30000);
        ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        const QString again = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(again.contains("300 frames an earlier run left"), qPrintable(again));

        // Each frame once, as the definition reads the recording, under Kestrel-1's number.
        const QStringList recordings = QDir(folder).entryList({"*.kss"}, QDir::Files);
        QVERIFY(!recordings.isEmpty());
        const auto jsonl = run({"--definition", sample("kestrel1.ksy"), "--jsonl", "-",
                                QDir(folder).filePath(recordings.front())});
        // Sets leave the order of the posts free. They also hide repeats, so the count of 300
        // bodies above belongs to this check.
        QSet<QString> raws;
        for (const QString &line : jsonl.out.split('\n', Qt::SkipEmptyParts))
            raws << QJsonDocument::fromJson(line.toUtf8()).object()["raw"].toString();
        QSet<QString> posted;
        for (const QByteArray &body : std::as_const(sink.bodies)) {
            const QUrlQuery form(QString::fromLatin1(body));
            QCOMPARE(form.queryItemValue("noradID"), QString("99101"));
            QCOMPARE(form.queryItemValue("source"), QString("OE1XYZ"));
            // Brought to small letters so that the case of the posted digits makes no difference
            // to the comparison.
            posted << form.queryItemValue("frame").toLower();
        }
        QCOMPARE(posted, raws);
    }

    // Names starting with @ stand for files in m_dir, which refuses() creates and puts in their
    // place. In these rows status 2 marks options that do not go together or lack a value, and
    // status 1 trouble with a definition, a log or the output.
    void refuses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorMentions");
        const QString log = sample("kestrel1.kss");
        QTest::newRow("no such definition")
            << QStringList {"--definition", "missing.ksy", "--list", log} << 1
            << QStringLiteral("missing.ksy: No such file or directory");
        QTest::newRow("a definition outside what is read")
            << QStringList {"--definition", "@zlib", "--list", log} << 1
            << QStringLiteral("key 'process' at /seq/0: ");
        QTest::newRow("with every crossing")
            << QStringList {"--definition", sample("kestrel1.ksy"), "--list", "--every-crossing",
                            log}
            << 2 << QStringLiteral("--every-crossing takes Corvex's beacons alone");
        // 301 is one past the last of the sample's 300 frames.
        QTest::newRow("a report of a frame the logs do not hold")
            << QStringList {"--definition", sample("ibis3.ksy"), "--tlm", "@out", "--frame",
                            "301",          sample("ibis3.kss")}
            << 1 << QStringLiteral("--frame 301: the logs hold 300 frame(s); nothing written");
        QTest::newRow("a log of another satellite")
            << QStringList {"--definition", sample("ibis3.ksy"), "--jsonl", "@out",
                            sample("ternsat.kss")}
            << 1 << QStringLiteral("no frames of Ibis-3 in the logs; nothing written to ");
        // The first log is readable and would give output by itself; the missing second one must
        // still keep @out from being touched.
        QTest::newRow("a log that cannot be read")
            << QStringList {"--definition", sample("ibis3.ksy"), "--jsonl",
                            "@out",         sample("ibis3.kss"), "missing.kss"}
            << 1 << QStringLiteral("missing.kss: cannot open");
        // Both names become the same path, so the output would replace the very log being read.
        QTest::newRow("over the log")
            << QStringList {"--definition", sample("ibis3.ksy"), "--jsonl", "@log", "@log"} << 1
            << QStringLiteral("refusing to overwrite a log that is being read");
        QTest::newRow("the report over the log")
            << QStringList {"--definition", sample("ibis3.ksy"), "--tlm", "@log", "@log"} << 1
            << QStringLiteral("refusing to overwrite a log that is being read");
        QTest::newRow("following an archive")
            << QStringList {"--definition", sample("kestrel1.ksy"), "--archive", "@out", "--follow"}
            << 2 << QStringLiteral("--follow takes Corvex's beacons alone");
        // The definition behind @plain has no meta/-norad-id, the arguments no --norad-id, and
        // refuses() points the program at a folder without conf.ini. All three sources named in
        // the message are therefore empty.
        QTest::newRow("forwarding without a NORAD number")
            << QStringList {"--definition", "@plain",    "--kiss-tcp",
                            "127.0.0.1:9",  "--forward", "http://127.0.0.1:9/telemetry",
                            "--callsign",   "OE1XYZ",    "--position",
                            "48.21,16.37"}
            << 2
            << QStringLiteral("--norad-id, the definition's meta/-norad-id or NORAD_ID in "
                              "conf.ini");
    }
    // Runs one row: writes the small definitions and two copies of a real log, puts their paths
    // into the arguments and runs the program. Besides the message and status it checks that both
    // copies are unchanged, in the rows that do not name them as well.
    void refuses()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, errorMentions);
        QFile zlib(m_dir.filePath("zlib.ksy"));
        QVERIFY(zlib.open(QIODevice::WriteOnly));
        // The definition is well formed apart from process, which stands in the first entry of
        // seq. The message counts entries from zero and so says /seq/0.
        zlib.write("meta:\n  id: z\nseq:\n  - id: a\n    size-eos: true\n    process: zlib\n");
        zlib.close();
        QFile plain(m_dir.filePath("plain.ksy"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("meta:\n  id: plain\nseq:\n  - id: a\n    size-eos: true\n");
        plain.close();
        // What stands at the output before must stand there after.
        const QString out = m_dir.filePath("out.jsonl");
        const QString log = m_dir.filePath("log.kss");
        for (const QString &file : {out, log}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(fileBytes(sample("ibis3.kss")));
        }
        // Replaces the text wherever it occurs in an argument, in this row's own copy of the list.
        // None of the four names is part of another, so the order of the calls does not matter.
        args.replaceInStrings("@zlib", zlib.fileName());
        args.replaceInStrings("@plain", plain.fileName());
        args.replaceInStrings("@out", out);
        args.replaceInStrings("@log", log);
        // No conf.ini of the machine's says anything here.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("no-config"));
        const auto r = run(args, env);
        QVERIFY2(r.err.contains(errorMentions), qPrintable(r.err));
        QCOMPARE(r.status, status);
        QCOMPARE(fileBytes(out), fileBytes(sample("ibis3.kss")));
        QCOMPARE(fileBytes(log), fileBytes(sample("ibis3.kss")));
        // A refused run must not leave a temporary file behind either.
        QCOMPARE(QDir(m_dir.path()).entryList({"*.tmp"}, QDir::Files), QStringList());
    }
};

// Runs the cases under a QCoreApplication: the sockets, processes and timed waits need an event
// loop, but no display.
QTEST_GUILESS_MAIN(TestCliSatellite)
#include "tst_clisatellite.moc"
