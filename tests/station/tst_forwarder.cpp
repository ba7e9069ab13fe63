#include "forwarder.h"
#include "frametable.h"
#include "httpsink.h"
#include "testlogs.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <csignal>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's runtime has it; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Live frames posted to telemetry servers, through a server that fails and refuses.
class TestForwarder : public QObject
{
    Q_OBJECT

    static FrameTable frames(const QList<int> &fillers)
    {
        FrameTable table;
        for (const int f : fillers) {
            const Frame frame
                = frameWith({{17, static_cast<std::uint8_t>(f)}}, static_cast<std::uint8_t>(f));
            table.append(BeaconFrame(frame), QStringLiteral("2024-01-01 16:28:39"));
        }
        return table;
    }

    // Frame i of a pass: distinct for i up to 65535.
    static Frame numbered(int i)
    {
        return frameWith(
            {{17, static_cast<std::uint8_t>(i)}, {18, static_cast<std::uint8_t>(i >> 8)}});
    }

    static QByteArray pass(int first, int count)
    {
        QByteArray bytes;
        for (int i = first; i < first + count; ++i)
            bytes += toQByteArray(beaconBlock(numbered(i)));
        return bytes;
    }

    // The frames posted, by their hex.
    static QSet<QString> posted(const QList<QByteArray> &bodies)
    {
        QSet<QString> heard;
        for (const QByteArray &body : bodies)
            heard << fields(body).value("frame");
        return heard;
    }

    // Bytes the heap holds now (the sanitizer's count where it runs: freed memory it keeps
    // aside is not the program's).
    static std::size_t heapBytes()
    {
#if defined(__SANITIZE_ADDRESS__)
        return __sanitizer_get_current_allocated_bytes();
#else
        return mallinfo2().uordblks;
#endif
    }

    static QStringList marksIn(const QString &folder)
    {
        return QDir(folder).entryList({"*.forward-*"}, QDir::Files);
    }

    QTemporaryDir m_dir;
    QString m_bin = qEnvironmentVariable("CORVEX_BIN_DIR");

    static QMap<QString, QString> fields(const QByteArray &body)
    {
        QMap<QString, QString> out;
        for (const auto &[key, value] :
             QUrlQuery(QString::fromLatin1(body)).queryItems(QUrl::FullyDecoded))
            out[key] = value;
        return out;
    }

private slots:
    // The form the convention asks for, the hemispheres by letter.
    void form_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("lon");
        QTest::newRow("north east") << 52.5201 << 13.4049 << "52.52N"
                                    << "13.40E";
        QTest::newRow("south west") << -33.8688 << -70.6693 << "33.87S"
                                    << "70.67W";
    }
    void form()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, lat);
        QFETCH(QString, lon);
        const ForwardIdentity id {"DL0ABC+1", 99999, latitude, longitude};
        const QDateTime at = QDateTime::fromString("2024-01-01T16:28:39.042Z", Qt::ISODateWithMs);
        const QByteArray body
            = forwardForm(id, QByteArray("\x01\xab\xc0", 3), at, "corvex-decoder 1.0");
        const auto f = fields(body);
        QCOMPARE(f.value("noradID"), "99999");
        QCOMPARE(f.value("source"), "DL0ABC+1"); // a plus that stays a plus
        QCOMPARE(f.value("timestamp"), "2024-01-01T16:28:39.042Z");
        QCOMPARE(f.value("frame"), "01ABC0");
        QCOMPARE(f.value("locator"), "longLat");
        QCOMPARE(f.value("latitude"), lat);
        QCOMPARE(f.value("longitude"), lon);
        QCOMPARE(f.value("version"), "corvex-decoder 1.0");
    }

    void identityNeedsEverything_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("norad");
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("lon");
        QTest::addColumn<QString>("says");
        QTest::newRow("no call sign") << ""
                                      << "99999"
                                      << "52"
                                      << "13"
                                      << "call sign";
        QTest::newRow("no NORAD number") << "DL0ABC"
                                         << "x"
                                         << "52"
                                         << "13"
                                         << "NORAD";
        QTest::newRow("latitude beyond the pole") << "DL0ABC"
                                                  << "99999"
                                                  << "91"
                                                  << "13"
                                                  << "place";
        QTest::newRow("no longitude") << "DL0ABC"
                                      << "99999"
                                      << "52"
                                      << ""
                                      << "place";
    }
    void identityNeedsEverything()
    {
        QFETCH(QString, call);
        QFETCH(QString, norad);
        QFETCH(QString, lat);
        QFETCH(QString, lon);
        QFETCH(QString, says);
        QString error;
        QVERIFY(!forwardIdentity(call, norad, lat, lon, ForwardSources(), error));
        QVERIFY2(error.contains(says), qPrintable(error));
    }

    // A server that fails at first gets every frame once, in the end; one that refuses the
    // form drops it and goes on with the next.
    void failedPostsAreTriedAgainRefusedOnesDropped()
    {
        HttpSink failing;
        failing.statusFor = [](int n) {
            return n < 2 ? 503 : 200;
        };
        HttpSink refusing;
        refusing.statusFor = [](int n) {
            return n == 0 ? 400 : 200;
        };
        QVERIFY(failing.listen() && refusing.listen());
        Forwarder forwarder({QUrl(failing.url()), QUrl(refusing.url())},
                            {"DL0ABC", 99999, 52.52, 13.40}, "corvex-decoder 9.9");
        FrameTable table = frames({1, 2, 3});
        forwarder.takeNew(table);
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().waiting, 0u, 20000);
        QCOMPARE(failing.bodies.size(), 3);
        QCOMPARE(refusing.bodies.size(), 2);
        const auto c = forwarder.counts();
        QCOMPARE(c.sent, 5u);
        QCOMPARE(c.dropped, 1u);
        QSet<QString> heard;
        for (const QByteArray &body : failing.bodies)
            heard << fields(body).value("frame");
        QCOMPARE(heard.size(), 3); // each once
        // The program names itself, as HTTP names a product.
        QCOMPARE(QSet<QByteArray>(failing.userAgents.begin(), failing.userAgents.end()),
                 QSet<QByteArray> {"corvex-decoder/9.9"});
    }

    // How far a server got through a recording, and the mark that keeps it: settled beacons
    // in any order leave one number and the few above it; a mark of another form is refused.
    void progressKeepsWhatIsSettled_data()
    {
        QTest::addColumn<QList<int>>("settled");
        QTest::addColumn<int>("doneBelow");
        QTest::addColumn<QList<int>>("doneAbove");
        QTest::newRow("nothing yet") << QList<int> {} << 1 << QList<int> {};
        QTest::newRow("in order") << QList<int> {1, 2, 3} << 4 << QList<int> {};
        QTest::newRow("a gap held open") << QList<int> {1, 3, 4} << 2 << QList<int> {3, 4};
        QTest::newRow("the gap closed late") << QList<int> {3, 4, 1, 2} << 5 << QList<int> {};
        QTest::newRow("twice and below") << QList<int> {2, 2, 1, 1} << 3 << QList<int> {};
    }
    void progressKeepsWhatIsSettled()
    {
        QFETCH(QList<int>, settled);
        QFETCH(int, doneBelow);
        QFETCH(QList<int>, doneAbove);
        ForwardProgress p;
        for (const int b : settled)
            p.settle(std::uint64_t(b));
        QCOMPARE(p.doneBelow(), std::uint64_t(doneBelow));
        QList<int> above;
        for (const std::uint64_t b : p.doneAbove())
            above << int(b);
        QCOMPARE(above, doneAbove);
        const auto again = ForwardProgress::fromMark(p.toMark("http://example.org/"));
        QVERIFY(again);
        QCOMPARE(again->doneBelow(), p.doneBelow());
        QCOMPARE(again->doneAbove(), p.doneAbove());
    }

    void foreignMarksAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("done_below=3");
        QTest::newRow("an array") << QByteArray("[1,2]");
        QTest::newRow("no start") << QByteArray(R"({"done_above":[]})");
        QTest::newRow("zero") << QByteArray(R"({"done_below":0,"done_above":[]})");
        QTest::newRow("a fraction") << QByteArray(R"({"done_below":2.5,"done_above":[]})");
        QTest::newRow("past 2^53") << QByteArray(R"({"done_below":1e300,"done_above":[]})");
        QTest::newRow("text in the list") << QByteArray(R"({"done_below":1,"done_above":["4"]})");
        // Settled up to it, done_below would be 2^53 + 1, which the mark written back could
        // not hold: it would read back as another progress.
        QTest::newRow("settled at 2^53")
            << QByteArray(R"({"done_below":9007199254740992,"done_above":[9007199254740992]})");
    }
    void foreignMarksAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!ForwardProgress::fromMark(bytes));
    }

    // Servers that answer wrongly: the post is settled by what the answer says, or tried
    // again with the reason in words.
    void misbehavingServers_data()
    {
        QTest::addColumn<int>("manner");
        QTest::addColumn<int>("status");
        QTest::addColumn<uint>("sent");
        QTest::addColumn<uint>("dropped");
        QTest::addColumn<QString>("says");
        QTest::newRow("silent") << int(HttpSink::Manner::Silent) << 201 << 0u << 0u
                                << "no answer in 1 s";
        // Never still long enough for the stall, never done: the deadline ends it, and the
        // status it sent counts.
        QTest::newRow("a byte now and then")
            << int(HttpSink::Manner::Trickle) << 201 << 3u << 0u << "";
        QTest::newRow("a byte now and then, failing")
            << int(HttpSink::Manner::Trickle) << 503 << 0u << 0u << "HTTP 503";
        QTest::newRow("an endless failure")
            << int(HttpSink::Manner::Endless) << 503 << 0u << 0u << "HTTP 503";
        QTest::newRow("moved") << int(HttpSink::Manner::Answer) << 301 << 0u << 3u
                               << "moved (HTTP 301) to http://elsewhere.example/api/";
        QTest::newRow("moved for good") << int(HttpSink::Manner::Answer) << 308 << 0u << 3u
                                        << "moved (HTTP 308) to http://elsewhere.example/api/";
    }
    void misbehavingServers()
    {
        QFETCH(int, manner);
        QFETCH(int, status);
        QFETCH(uint, sent);
        QFETCH(uint, dropped);
        QFETCH(QString, says);
        HttpSink sink;
        sink.statusFor = [status](int) {
            return status;
        };
        sink.mannerFor = [manner](int) {
            return HttpSink::Manner(manner);
        };
        sink.extraHeaders = "Location: http://elsewhere.example/api/?key=SECRET\r\n";
        QVERIFY(sink.listen());
        Forwarder forwarder({QUrl(sink.url())}, {"DL0ABC", 99999, 52.52, 13.40}, "test");
        forwarder.setTimeouts(1000, 3000);
        QStringList said;
        connect(&forwarder, &Forwarder::problem, [&](const QString &t) { said << t; });
        connect(&forwarder, &Forwarder::said, [&](const QString &t) { said << t; });
        FrameTable table = frames({1, 2, 3});
        forwarder.takeNew(table);
        if (sent + dropped > 0) {
            // Settled, each once, and a redirect never tried again.
            QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().sent + forwarder.counts().dropped,
                                      std::uint64_t(sent + dropped), 10000);
            QCOMPARE(forwarder.counts().sent, std::uint64_t(sent));
            QTest::qWait(1500);
            QCOMPARE(sink.requests, 3);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!said.isEmpty(), 10000);
            QCOMPARE(forwarder.counts().waiting, 3u);
            QCOMPARE(forwarder.counts().sent, 0u);
        }
        // Once, and never with what the query holds.
        QCOMPARE(said.size(), says.isEmpty() ? 0 : 1);
        if (!says.isEmpty())
            QVERIFY2(said.first().contains(says), qPrintable(said.join('\n')));
        QVERIFY(!said.join('\n').contains("SECRET"));
    }

    // A server whose answer never ends: its status counts, the rest is not read, memory
    // stays as it was, and a healthy server beside it gets every frame.
    void anEndlessAnswerTakesNoMemory()
    {
        HttpSinkElsewhere endless;
        QVERIFY(endless.call([](HttpSink &sink) {
            sink.statusFor = [](int) {
                return 201;
            };
            sink.mannerFor = [](int) {
                return HttpSink::Manner::Endless;
            };
            return sink.listen();
        }));
        const QString endlessUrl = endless.call([](HttpSink &sink) { return sink.url(); });
        HttpSink healthy;
        QVERIFY(healthy.listen());
        Forwarder forwarder({QUrl(endlessUrl), QUrl(healthy.url())},
                            {"DL0ABC", 99999, 52.52, 13.40}, "test");
        FrameTable table;
        for (int i = 0; i < 200; ++i)
            table.append(BeaconFrame(numbered(i)), QString());
        const std::size_t before = heapBytes();
        std::size_t most = before;
        QTimer sample;
        connect(&sample, &QTimer::timeout, [&] { most = std::max(most, heapBytes()); });
        sample.start(10);
        forwarder.takeNew(table);
        QTRY_COMPARE_WITH_TIMEOUT(healthy.bodies.size(), 200, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().sent, 400u, 60000);
        QCOMPARE(forwarder.counts().waiting, 0u);
        QCOMPARE(posted(endless.call([](HttpSink &sink) { return sink.bodies; })).size(), 200);
        // Four answers under way at a time, each read to 64 KiB at most.
        QVERIFY2(most - before < 16 << 20,
                 qPrintable(QString("%1 MB more").arg((most - before) >> 20)));
    }

    // What an earlier run left for a server goes first, at the time the recording gives it,
    // and its mark goes once all of it is taken; a frame settled before is not posted again.
    void anEarlierRunsFramesGoFirst()
    {
        const QString folder = m_dir.filePath("earlier");
        QVERIFY(QDir().mkpath(folder));
        Bytes log = rxBlock("2024-01-01 16:28:39");
        for (int i = 1; i <= 6; ++i)
            log = concat({log, beaconBlock(numbered(i))});
        const QString earlier = folder + "/corvex-20240101-162839.kss";
        QVERIFY(writeFile(earlier, log));
        HttpSink sink;
        QVERIFY(sink.listen());
        const QUrl server(sink.url() + "?key=SECRET");
        ForwardProgress progress;
        for (const int b : {1, 2, 5})
            progress.settle(std::uint64_t(b));
        QString error;
        QVERIFY(writeForwardMark(forwardMarkPath(earlier, forwardServerKey(server)), progress,
                                 shownServer(server), error));
        QFile mark(forwardMarkPath(earlier, forwardServerKey(server)));
        QVERIFY(mark.open(QIODevice::ReadOnly));
        QVERIFY(!mark.readAll().contains("SECRET"));

        Forwarder forwarder({server}, {"DL0ABC", 99999, 52.52, 13.40}, "test");
        QSignalSpy said(&forwarder, &Forwarder::said);
        QVERIFY2(forwarder.startRecording(folder + "/corvex-20240102-000000.kss", error),
                 qPrintable(error));
        QCOMPARE(said.count(), 1);
        QVERIFY2(said.first().first().toString().contains("3 frames an earlier run left"),
                 qPrintable(said.first().first().toString()));
        QTRY_COMPARE_WITH_TIMEOUT(sink.bodies.size(), 3, 10000);
        QSet<QString> expected;
        for (const int i : {3, 4, 6}) {
            const Frame f = numbered(i);
            expected << QString::fromLatin1(
                toQByteArray(Bytes(f.begin(), f.end())).toHex().toUpper());
        }
        QCOMPARE(posted(sink.bodies), expected);
        for (const QByteArray &body : sink.bodies)
            QCOMPARE(fields(body).value("timestamp"), "2024-01-01T16:28:39.000Z");
        // The earlier mark goes within a second; this run's stays while it runs.
        QTRY_COMPARE_WITH_TIMEOUT(marksIn(folder).size(), 1, 5000);
        const QStringList lines = forwarder.finish(0);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(": 3 sent, 0 dropped"), qPrintable(lines.first()));
        QCOMPARE(marksIn(folder), QStringList());
    }

    // The program itself: a server failing through a pass, the program stopped; the next
    // run, the server back, posts every frame of that pass once.
    void waitingPostsSurviveAStop()
    {
        const QString folder = m_dir.filePath("station");
        QVERIFY(QDir().mkpath(folder));
        HttpSink sink;
        int answer = 500;
        sink.statusFor = [&answer](int) {
            return answer;
        };
        QVERIFY(sink.listen());
        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        // Whether it started and reached the TNC.
        auto run = [&](QProcess &p) {
            p.start(m_bin + "/corvex-decoder",
                    {QStringLiteral("--kiss-tcp=127.0.0.1:%1").arg(tnc.serverPort()), "--forward",
                     sink.url(), "--callsign", "DL0ABC", "--norad-id", "99999", "--position",
                     "52.52,13.40", "--record", folder});
            if (!p.waitForStarted(30000))
                return false;
            QDeadlineTimer reached(20000);
            while (!tnc.hasPendingConnections() && !reached.hasExpired())
                QTest::qWait(20);
            return tnc.hasPendingConnections();
        };
        // What it said, once it ended well; nothing otherwise.
        auto stop = [](QProcess &p) {
            ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
            const bool ended = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit
                && p.exitCode() == 0;
            const QString err = QString::fromUtf8(p.readAllStandardError());
            return ended ? err : QString();
        };

        QProcess first;
        QVERIFY(run(first));
        std::unique_ptr<QTcpSocket> peer(tnc.nextPendingConnection());
        peer->write(pass(0, 200));
        QVERIFY(peer->waitForBytesWritten(5000));
        QTRY_VERIFY_WITH_TIMEOUT(sink.requests >= 4, 20000);
        QTest::qWait(500);
        QString err = stop(first);
        QVERIFY2(err.contains(QRegularExpression(
                     "200 frames wait in corvex-[0-9-]+\\.kss for the next run, 0 dropped")),
                 qPrintable(err));
        QCOMPARE(marksIn(folder).size(), 1);
        // Posts the stopped run had under way reach the server now: still failing.
        QTest::qWait(500);
        QVERIFY(sink.bodies.isEmpty());

        answer = 201;
        QProcess second;
        QVERIFY(run(second));
        peer.reset(tnc.nextPendingConnection());
        QTRY_COMPARE_WITH_TIMEOUT(sink.bodies.size(), 200, 30000);
        err = stop(second);
        QVERIFY2(err.contains("200 frames an earlier run left"), qPrintable(err));
        QVERIFY2(err.contains(": 200 sent, 0 dropped"), qPrintable(err));
        QCOMPARE(posted(sink.bodies).size(), 200);
        QCOMPARE(marksIn(folder), QStringList());
    }

    // A server away for long: the queue holds its bound and drops the oldest.
    void aFullQueueDropsTheOldest()
    {
        Forwarder forwarder({QUrl("http://127.0.0.1:9/")}, {"DL0ABC", 99999, 52.52, 13.40}, "test");
        FrameTable table;
        const Frame frame = frameWith({}, 1);
        for (std::size_t i = 0; i < Forwarder::QueueLimit + 5; ++i)
            table.append(BeaconFrame(frame), QString());
        forwarder.takeNew(table);
        QCOMPARE(forwarder.counts().waiting, Forwarder::QueueLimit);
        QCOMPARE(forwarder.counts().dropped, 5u);
    }
};

QTEST_GUILESS_MAIN(TestForwarder)
#include "tst_forwarder.moc"
