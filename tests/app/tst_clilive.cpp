/*
 * Starts the built decoder program as a child process and checks what it prints, records and
 * returns while its input is still open. Frames reach the child through its standard input or
 * through a TCP server that the test itself opens, playing the TNC. The live tests share one
 * pattern: connect, send a frame, poll the output until its row appears, then end the input or
 * signal the process and compare the exit status and the recording. The tests share one directory,
 * so a test that needs a fresh recording first removes what an earlier run left there. Other
 * table-driven tests run the program to its end to check refused arguments, output targets that
 * must stay untouched, and a start without a display.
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

Q_DECLARE_METATYPE(CommandLine::Mode)

// Runs the real program, as an operator or a script would.
class TestCliLive : public QObject, protected CliFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, and if it fails none of the tests run.
    void initTestCase() { QVERIFY(writeLogs()); }

    // A pipe still being written: each frame is listed once it is complete, not at the end.
    void listsALivePipeAsItArrives()
    {
        QProcess p;
        p.start(m_bin + "/corvex-decoder", {"--list", "-"});
        QVERIFY(p.waitForStarted(30000));
        // The write channel stays open after this, so a program that waited for the end of its
        // input would print nothing and the loop below would run out.
        p.write(fileBytes(m_dir.filePath("A.kss")));
        QByteArray out;
        // At most 600 turns of 100 ms, about a minute, left as soon as one whole line is there. A
        // turn that times out is no failure; the check after the loop decides.
        for (int i = 0; i < 600 && !out.contains('\n'); ++i) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        QVERIFY2(out.startsWith("1\t2017-06-30 12:30:00\t"), out.constData());
        QCOMPARE(out.count('\n'), 1);
        p.write(fileBytes(m_dir.filePath("b.kss")));
        // This is the end of input for the program. Qt closes the channel only after the bytes
        // already queued have been written, so the second log is not cut short.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        out += p.readAllStandardOutput();
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(out.count('\n'), 2);
    }

    // Headless live listing from an in-process KISS TCP port.
    void listsATncLive()
    {
        QTcpServer tnc;
        // Without a port argument the system picks a free one, so the tests do not collide with a
        // real TNC or with each other.
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        const QString recording = m_dir.filePath("live-list.kss");
        // An existing recording is refused (see the liveUsage rows), so a leftover would make the
        // program exit before it listed anything.
        QFile::remove(recording);
        QProcess p;
        p.start(m_bin + "/corvex-decoder",
                {"--list", QStringLiteral("--kiss-tcp=127.0.0.1:%1").arg(tnc.serverPort()),
                 "--record", recording});
        // The macro keeps the event loop running while it waits. The server lives in this thread
        // and needs that loop to notice the incoming connection.
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 20000);
        QTcpSocket *peer = tnc.nextPendingConnection();
        const QByteArray first = fileBytes(m_dir.filePath("A.kss"));
        // 0xC0 delimits KISS frames. The search starts at 1 to pass over the opening delimiter at
        // 0 and finds the one that closes the first block; if that is at n, sending starts at n +
        // 1.
        peer->write(first.mid(first.indexOf('\xc0', 1) + 1)); // the beacon, no time block
        peer->flush();
        // Listed while the connection is still open.
        QByteArray out;
        // qWait, not waitForReadyRead, because the socket's own traffic needs the event loop too.
        // The limit is 200 turns of 50 ms, about 10 seconds.
        for (int i = 0; i < 200 && !out.contains('\n'); ++i) {
            QTest::qWait(50);
            out += p.readAllStandardOutput();
        }
        // With the time block cut off, the full time cannot be known beforehand, so only the row
        // number and the first two digits of the year are compared.
        QVERIFY2(out.startsWith("1\t20"), out.constData());
        peer->write(toQByteArray(beaconBlock(frameWith({}, 0x42))));
        peer->flush();
        // Gives the program time to take in the second frame before the connection goes.
        QTest::qWait(200);
        peer->disconnectFromHost(); // the TNC closes: the listing ends, exit 0
        QVERIFY(p.waitForFinished(20000));
        out += p.readAllStandardOutput();
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(out.count('\n'), 2);
        // Reading the recording back as an ordinary log must give the same two rows, which shows
        // that it was completely written by the time the program ended.
        const auto fromRecording = run({"--list", recording});
        QCOMPARE(fromRecording.out.count('\n'), 2);
        // Said once, on standard error, where the frames went.
        QCOMPARE(p.readAllStandardError().count("recording to " + recording.toLocal8Bit()), 1);
        // The server owns its sockets as children, so when a failed check returns early the
        // server's destructor frees this one instead.
        delete peer;
    }

    // A listing whose reader goes away (| head -1) ends as a file listing does, quietly by
    // SIGPIPE, with its recording complete; a host alone means the usual KISS port.
    void liveListingIntoAClosedPipe()
    {
        QTcpServer tnc;
        // The usual port is tried first, since only there can the host be given alone. If it is
        // taken, any free port serves and the target names it, so the pipe is still tested.
        if (!tnc.listen(QHostAddress::LocalHost, TncTarget::DefaultTcpPort))
            QVERIFY(tnc.listen(QHostAddress::LocalHost));
        const QString target = tnc.serverPort() == TncTarget::DefaultTcpPort
            ? QStringLiteral("127.0.0.1")
            : QStringLiteral("127.0.0.1:%1").arg(tnc.serverPort());
        const QString recording = m_dir.filePath("piped.kss");
        QFile::remove(recording);
        // As a shell runs it: the listing's status is what the pipe left it.
        QProcess p;
        // PIPESTATUS is a bash feature, hence bash and not sh. The words after the script become
        // $0 and $1, which keeps the paths out of the script text. The status goes to standard
        // error so that standard output holds only what head let through.
        p.start("bash",
                {"-c",
                 QStringLiteral("\"$0\" --list --kiss-tcp %1 --record \"$1\" | head -1; "
                                "echo \"status ${PIPESTATUS[0]}\" >&2")
                     .arg(target),
                 m_bin + "/corvex-decoder", recording});
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 20000);
        QTcpSocket *peer = tnc.nextPendingConnection();
        // Frames go on arriving until the listing meets the closed pipe.
        for (int i = 0; i < 200 && p.state() == QProcess::Running; ++i) {
            // The byte runs from 0x41 to 0x54 and starts over: i = 19 gives 0x54, i = 20 gives
            // 0x41 again. Many frames are needed because SIGPIPE comes only from a write made
            // after head has left.
            peer->write(toQByteArray(beaconBlock(frameWith({}, std::uint8_t(0x41 + i % 20)))));
            peer->flush();
            QTest::qWait(50);
        }
        QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 20000);
        QCOMPARE(p.readAllStandardOutput().count('\n'), 1);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains("status 141"), err.constData()); // 128 + SIGPIPE
        QVERIFY2(!err.contains("cannot write"), err.constData());
        // head took the first row, so the write that met the closed pipe was for a later frame.
        // Two or more rows here show that this frame was recorded although its row was never
        // delivered.
        QVERIFY(run({"--list", recording}).out.count('\n') >= 2);
        delete peer;
    }

    // SIGTERM is an orderly way to end a live listing: the program must leave by itself with
    // status 0 and a readable recording. The signal is sent only after the first row has appeared,
    // so that the frame is known to have got through.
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
        // A process killed by the signal itself would be reported as CrashExit, so this shows that
        // the program handled it.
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
        // The script finds its paths in the environment and expands them inside double quotes, so
        // a space in a path does not split it. The limit of 0 applies to files the program writes,
        // not to pipes or sockets, so the recording fails while the rows still come out.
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
        // Counts all lines since the start, not new ones, so the second call asks for 2. It gives
        // up after about 10 seconds without failing; the checks that follow each call do that.
        // Standard error is gathered too, as the messages are checked along the way.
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
        // The message has to be there by the time the first row is, while the connection is still
        // open.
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
        // The rest of standard error was added after the exit, so this covers the whole run: two
        // frames arrived, but the stop is reported once.
        QCOMPARE(err.count("the recording stopped"), 1);
        delete peer;
    }

    void streamsEachFrameAsItArrives_data()
    {
        QTest::addColumn<bool>("fromTnc");
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("linesOfOneFrame"); // comma-separated rows have a header
        QTest::newRow("JSON Lines from standard input") << false << "--jsonl" << 1;
        QTest::newRow("rows from standard input") << false << "--data-csv" << 2;
        QTest::newRow("JSON Lines from a TNC") << true << "--jsonl" << 1;
        QTest::newRow("rows from a TNC") << true << "--data-csv" << 2;
    }
    // A pipeline sees each frame while the input is still open, and in the end the same
    // text as the batch form of the same frames.
    void streamsEachFrameAsItArrives()
    {
        QFETCH(bool, fromTnc);
        QFETCH(QString, option);
        QFETCH(int, linesOfOneFrame);
        const QByteArray a = fileBytes(m_dir.filePath("A.kss"));
        const QByteArray b = fileBytes(m_dir.filePath("b.kss"));
        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        const QString recording = m_dir.filePath("streamed.kss");
        QFile::remove(recording);
        QProcess p;
        // The first dash is where the option writes to. Without a TNC, the second dash is the
        // input.
        p.start(m_bin + "/corvex-decoder",
                fromTnc
                    ? QStringList {option, "-",
                                   QStringLiteral("--kiss-tcp=127.0.0.1:%1").arg(tnc.serverPort()),
                                   "--record", recording}
                    : QStringList {option, "-", "-"});
        QVERIFY(p.waitForStarted(30000));
        QTcpSocket *peer = nullptr;
        if (fromTnc) {
            QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 20000);
            peer = tnc.nextPendingConnection();
        }
        // Waits for the bytes to be handed over because the loop below waits on the process alone
        // and does not run the event loop for the socket. A QVERIFY in here returns from the
        // lambda only: the failure is recorded, and the test goes on.
        auto send = [&](const QByteArray &bytes) {
            if (peer) {
                peer->write(bytes);
                QVERIFY(peer->waitForBytesWritten(5000));
            } else {
                p.write(bytes);
                QVERIFY(p.waitForBytesWritten(5000));
            }
        };
        send(a);
        QByteArray out;
        for (int i = 0; i < 200 && out.count('\n') < linesOfOneFrame; ++i) {
            p.waitForReadyRead(50);
            out += p.readAllStandardOutput();
        }
        // Exactly the lines of one frame, since the second has not been sent yet: one for JSON
        // Lines, header and row for --data-csv.
        QCOMPARE(out.count('\n'), linesOfOneFrame);
        send(b);
        if (peer) {
            QTest::qWait(300);
            peer->disconnectFromHost();
        } else {
            p.closeWriteChannel();
        }
        QVERIFY(p.waitForFinished(20000));
        out += p.readAllStandardOutput();
        QCOMPARE(p.exitCode(), 0);
        // The batch form of the same frames: the recording, or the same bytes at once.
        const auto batch
            = fromTnc ? run({option, "-", recording}) : run({option, "-", "-"}, {}, a + b);
        QCOMPARE(batch.status, 0);
        QByteArray expected = batch.out.toUtf8();
        if (fromTnc) // the frames name the recording they were read from, not the live one
            expected.replace(recording.toUtf8(), "");
        // The path is taken out of both sides, so the comparison holds whether or not the live
        // text names it. replace() changes its object in place, hence the copy of out.
        QCOMPARE(fromTnc ? QByteArray(out).replace(recording.toUtf8(), "") : out, expected);
        delete peer;
    }

    // In the arguments a trailing ":@" stands for a port nobody listens on, and a leading "@" for
    // a file in the test directory. Status 2 is expected for arguments that are refused as such, 1
    // when a well-formed request cannot be carried out.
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
        QTest::newRow("a port that is none")
            << QStringList {"--list", "--kiss-tcp", "localhost:x"} << 2 << "HOST[:PORT]";
        QTest::newRow("with logs")
            << QStringList {"--list", "--kiss-tcp", "127.0.0.1:8001", "@A.kss"} << 2
            << "without logs";
        QTest::newRow("a recording to standard output beside the listing")
            << QStringList {"--list", "--kiss-tcp", "127.0.0.1:8001", "--record", "-"} << 2
            << "both write to standard output";
        QTest::newRow("with an export")
            << QStringList {"--csv", "-", "--kiss-tcp", "127.0.0.1:8001"} << 2 << "without logs";
        QTest::newRow("JSON Lines of a TNC to a file")
            << QStringList {"--jsonl", "out.jsonl", "--kiss-tcp", "127.0.0.1:8001"} << 2
            << "--jsonl -, --data-csv -";
        QTest::newRow("two streams of a TNC")
            << QStringList {"--jsonl", "-", "--data-csv", "-", "--kiss-tcp", "127.0.0.1:8001"} << 2
            << "only one output";
        QTest::newRow("a recording to standard output beside JSON Lines")
            << QStringList {"--jsonl", "-", "--kiss-tcp", "127.0.0.1:8001", "--record", "-"} << 2
            << "only one output";
        QTest::newRow("both kinds")
            << QStringList {"--list", "--kiss-tcp", "127.0.0.1:8001", "--kiss-serial", "/dev/ttyS0"}
            << 2 << "only one of";
        QTest::newRow("record alone")
            << QStringList {"--list", "--record", "x.kss", "@A.kss"} << 2 << "--record goes with";
        // The port is closed here as well, yet the error expected is about the recording: an
        // existing file has to be refused even when no TNC answers.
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
        // Listening and closing again yields a port number that was free a moment ago, so a
        // connection to it should be refused.
        probe.close();
        for (auto &a : args) {
            if (a.endsWith(":@"))
                a.replace(":@", ":" + port);
            else if (a.startsWith('@'))
                a = m_dir.filePath(a.mid(1));
        }
        // Removed first, so that finding it after the run could only mean that this run made it.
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
        // No TNC is needed at this address, since the error expected is about the recording target
        // and not the connection.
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
        // Each row runs this function again in the same directory, so the FIFO and the link are
        // made only when they are not there yet.
        QVERIFY(QFileInfo::exists(fifo)
                || ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // The link leads to A.kss, so a recording written through it would show up as a change in
        // that log.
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
        // The refused targets must also keep their kind: neither the link nor the FIFO may have
        // been replaced by a regular file.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(fifo).isFile(), false);
        QVERIFY(!QFile::exists(m_dir.filePath("none.db")));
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
        // QT_QPA_PLATFORM goes too, because it could select a platform such as offscreen that
        // needs no display, and the start would then succeed.
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        const auto r = run(args, env);
        QCOMPARE(r.status, 2);
        // One line only: a short message that points to --list, without further output from Qt
        // around it.
        QCOMPARE(r.err.count('\n'), 1);
        QVERIFY2(r.err.contains("--list"), qPrintable(r.err));
    }
};

// Creates a QCoreApplication, which supplies the event loop the sockets and timed waits need while
// the tests themselves run without a display.
QTEST_GUILESS_MAIN(TestCliLive)
#include "tst_clilive.moc"
