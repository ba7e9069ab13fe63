#include "livereceiver.h"
#include "testlogs.h"
#include "tnclink.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

// A TNC's KISS TCP port in this process: it accepts, sends what it is told, and closes.
class TestTncLink : public QObject
{
    Q_OBJECT

    // The event loop runs meanwhile: the link's retry is a timer.
    static QTcpSocket *acceptOne(QTcpServer &server)
    {
        for (int i = 0; i < 200 && !server.hasPendingConnections(); ++i)
            QTest::qWait(50);
        return server.nextPendingConnection();
    }

    // What the link receives goes to the receiver, as the live controller wires them.
    void feedFrom(TncLink &link, LiveReceiver &receiver)
    {
        connect(&link, &TncLink::bytesArrived, this, [&receiver](const QByteArray &b) {
            receiver.feed(std::span(reinterpret_cast<const std::uint8_t *>(b.constData()),
                                    static_cast<std::size_t>(b.size())));
        });
    }

private slots:
    void targets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QString>("shown"); // empty: refused
        QTest::newRow("host and port") << "127.0.0.1:8001" << false << "127.0.0.1:8001";
        QTest::newRow("name") << "tnc.local:9000" << false << "tnc.local:9000";
        QTest::newRow("IPv6") << "[::1]:8001" << false << "[::1]:8001";
        QTest::newRow("no port: the usual KISS port") << "127.0.0.1" << false << "127.0.0.1:8001";
        QTest::newRow("a name alone") << "tnc.local" << false << "tnc.local:8001";
        QTest::newRow("IPv6 in brackets alone") << "[::1]" << false << "[::1]:8001";
        QTest::newRow("IPv6 bare") << "::1" << false << "[::1]:8001";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("a colon without a port") << "127.0.0.1:" << false << "";
        QTest::newRow("port 0") << "127.0.0.1:0" << false << "";
        QTest::newRow("port too large") << "h:65536" << false << "";
        QTest::newRow("no host") << ":8001" << false << "";
        QTest::newRow("device") << "/dev/ttyUSB0" << true << "/dev/ttyUSB0 at 9600 baud";
        QTest::newRow("device and baud")
            << "/dev/ttyACM1:38400" << true << "/dev/ttyACM1 at 38400 baud";
        QTest::newRow("bad baud") << "/dev/ttyUSB0:fast" << true << "";
    }
    void targets()
    {
        QFETCH(QString, text);
        QFETCH(bool, serial);
        QFETCH(QString, shown);
        QString error;
        const auto t = serial ? parseSerialTarget(text, error) : parseTcpTarget(text, error);
        QCOMPARE(t.has_value(), !shown.isEmpty());
        QCOMPARE(t ? t->text() : QString(), shown);
        QCOMPARE(error.isEmpty(), !shown.isEmpty());
    }

    void retryDelays_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("seconds");
        QTest::newRow("first") << 0 << 1;
        QTest::newRow("second") << 1 << 2;
        QTest::newRow("third") << 2 << 4;
        QTest::newRow("fourth: capped") << 3 << 5;
        QTest::newRow("fifth") << 4 << 5;
        QTest::newRow("where a shift would overflow") << 40 << 5;
        QTest::newRow("never negative") << -1 << 1;
    }
    void retryDelays()
    {
        QFETCH(int, attempt);
        QFETCH(int, seconds);
        QCOMPARE(retryDelaySeconds(attempt), seconds);
    }

    // A host that never answers: a port whose queue of connections is full drops the
    // attempt, as a firewall would. The link gives up after its timeout instead of the
    // system's minutes.
    void unansweredConnectionTimesOut()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
        QCOMPARE(::listen(listener, 0), 0);
        QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
        const quint16 port = ntohs(address.sin_port);
        std::vector<std::unique_ptr<QTcpSocket>> queue; // never accepted
        for (int i = 0; i < 3; ++i) {
            queue.push_back(std::make_unique<QTcpSocket>());
            queue.back()->connectToHost(QHostAddress::LocalHost, port);
        }
        QTest::qWait(300);

        TncLink link;
        link.setConnectTimeout(500);
        QSignalSpy failed(&link, &TncLink::failed);
        link.open({TncTarget::Kind::Tcp, QStringLiteral("127.0.0.1"), port, {}, 0}, false);
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.front().front().toString(), QStringLiteral("no answer within 0.5 s"));
        QVERIFY(!link.isActive());

        // Retrying, the timeout is one more reason to try again.
        QSignalSpy dropped(&link, &TncLink::dropped);
        link.open({TncTarget::Kind::Tcp, QStringLiteral("127.0.0.1"), port, {}, 0});
        QVERIFY(dropped.wait(10000));
        QCOMPARE(dropped.front().at(0).toString(), QStringLiteral("no answer within 0.5 s"));
        QCOMPARE(dropped.front().at(1).toInt(), 1);
        QVERIFY(link.isActive());
        link.close();
        QCOMPARE(failed.size(), 1);
        ::close(listener);
    }

    // A script's link (retrying off) hears of a refused first connection once and is done.
    void refusedConnectionWithoutRetryIsReportedOnce()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close(); // nobody listens there now
        TncLink link;
        QSignalSpy failed(&link, &TncLink::failed);
        QSignalSpy dropped(&link, &TncLink::dropped);
        link.open({TncTarget::Kind::Tcp, QStringLiteral("127.0.0.1"), port, {}, 0}, false);
        QVERIFY(failed.wait(10000));
        QVERIFY2(failed.front().front().toString().contains("refused", Qt::CaseInsensitive),
                 qPrintable(failed.front().front().toString()));
        QVERIFY(!link.isActive());
        // Nothing is tried again: a port that opens now sees no attempt.
        QTcpServer late;
        QVERIFY(late.listen(QHostAddress::LocalHost, port));
        QTest::qWait(1500);
        QVERIFY(!late.hasPendingConnections());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(dropped.size(), 0);
    }

    // The operator connects before the TNC runs: each refused attempt says when the next
    // comes, the waits grow, and once the TNC listens the link reaches it and frames flow.
    void firstConnectionIsRetriedUntilTheTncListens()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        TncLink link;
        FrameTable table;
        LiveReceiver receiver(table);
        feedFrom(link, receiver);
        QSignalSpy failed(&link, &TncLink::failed);
        QSignalSpy dropped(&link, &TncLink::dropped);
        QSignalSpy connected(&link, &TncLink::connected);
        link.open({TncTarget::Kind::Tcp, QStringLiteral("127.0.0.1"), port, {}, 0});
        QTRY_COMPARE_WITH_TIMEOUT(dropped.size(), 2, 10000); // at once, then a second later
        for (int i = 0; i < 2; ++i) {
            const QString why = dropped.at(i).at(0).toString();
            QVERIFY2(why.contains("refused", Qt::CaseInsensitive), qPrintable(why));
            QCOMPARE(dropped.at(i).at(1).toInt(), i == 0 ? 1 : 2);
        }
        QVERIFY(link.isActive());
        QVERIFY(!link.isConnected());

        QTcpServer tnc; // started late, within the two seconds the link now waits
        QVERIFY(tnc.listen(QHostAddress::LocalHost, port));
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 10000);
        QTcpSocket *peer = tnc.nextPendingConnection();
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
        peer->write(toQByteArray(beaconBlock(frameWith({}, 0x41))));
        peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(table.count(), std::size_t(1), 10000);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(dropped.size(), 2);

        // A drop after that starts again from a second's wait.
        peer->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(dropped.size(), 3, 10000);
        QCOMPARE(dropped.back().at(1).toInt(), 1);
        link.close();
    }

    // Disconnect while the link waits for its next attempt: no attempt comes.
    void closeStopsTheRetrying()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        TncLink link;
        QSignalSpy dropped(&link, &TncLink::dropped);
        link.open({TncTarget::Kind::Tcp, QStringLiteral("127.0.0.1"), port, {}, 0});
        QVERIFY(dropped.wait(10000));
        link.close();
        QVERIFY(!link.isActive());
        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost, port));
        QTest::qWait(1500);
        QVERIFY(!tnc.hasPendingConnections());
        QCOMPARE(dropped.size(), 1);
    }

    // Frames sent in odd pieces arrive whole; a peer that closes mid-block costs that block
    // only, and the link comes back after a second.
    void framesArriveAndTheLinkComesBack()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        TncLink link;
        FrameTable table;
        LiveReceiver receiver(table);
        feedFrom(link, receiver);
        connect(&link, &TncLink::dropped, this, [&] { receiver.connectionLost(); });
        QSignalSpy connected(&link, &TncLink::connected);
        QSignalSpy dropped(&link, &TncLink::dropped);
        link.open({TncTarget::Kind::Tcp, QStringLiteral("127.0.0.1"), server.serverPort(), {}, 0});

        QTcpSocket *peer = acceptOne(server);
        QVERIFY(peer);
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
        const QByteArray two = toQByteArray(
            concat({beaconBlock(frameWith({}, 0x41)), beaconBlock(frameWith({{9, 0xC0}}, 0x42))}));
        for (qsizetype at = 0; at < two.size(); at += 37) {
            peer->write(two.mid(at, 37));
            peer->flush();
        }
        QTRY_COMPARE_WITH_TIMEOUT(table.count(), std::size_t(2), 10000);
        QCOMPARE(table.frame(2)[8], std::uint8_t(0xC0));

        peer->write(two.left(50)); // half a block, then the TNC goes away
        peer->flush();
        QTest::qWait(100);
        peer->disconnectFromHost();
        QVERIFY(dropped.wait(10000));
        QCOMPARE(dropped.front().at(1).toInt(), 1);

        QTcpSocket *again = acceptOne(server); // the retry a second later
        QVERIFY(again);
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 10000);
        again->write(two);
        again->flush();
        QTRY_COMPARE_WITH_TIMEOUT(table.count(), std::size_t(4), 10000);
        QCOMPARE(table.frame(3), table.frame(1)); // not glued to the half block

        // Dropped again, and the operator disconnects while the link waits to retry: no
        // retry comes.
        again->disconnectFromHost();
        QVERIFY(dropped.wait(10000));
        QCOMPARE(dropped.back().at(1).toInt(), 1);
        link.close();
        QVERIFY(!link.isActive());
        QTest::qWait(1500);
        QVERIFY(!server.hasPendingConnections());
        QCOMPARE(connected.size(), 2);
    }

    // A block cut into two TCP segments at each of its positions decodes as it would whole.
    void everyCutOfABlock()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        TncLink link;
        FrameTable table;
        LiveReceiver receiver(table);
        feedFrom(link, receiver);
        qsizetype received = 0;
        connect(&link, &TncLink::bytesArrived, this,
                [&received](const QByteArray &b) { received += b.size(); });
        link.open({TncTarget::Kind::Tcp, QStringLiteral("127.0.0.1"), server.serverPort(), {}, 0});
        QTcpSocket *peer = acceptOne(server);
        QVERIFY(peer);
        // Escaped bytes in it too: a cut may fall between FESC and what it stands for.
        const QByteArray block = toQByteArray(beaconBlock(frameWith({{9, 0xC0}, {30, 0xDB}}, 7)));
        qsizetype sent = 0;
        for (qsizetype cut = 1; cut < block.size(); ++cut) {
            for (const QByteArray &piece : {block.left(cut), block.mid(cut)}) {
                peer->write(piece);
                peer->flush();
                sent += piece.size();
                // Each piece read on its own before the next is sent.
                QTRY_COMPARE_WITH_TIMEOUT(received, sent, 10000);
            }
            QCOMPARE(table.count(), std::size_t(cut));
            QCOMPARE(table.frame(table.count()), table.frame(1));
        }
        QCOMPARE(table.frame(1)[8], std::uint8_t(0xC0));
        QCOMPARE(table.frame(1)[29], std::uint8_t(0xDB));
        link.close();
    }

    // A serial TNC: socat joins two pseudo-terminals; the link reads one, the test writes
    // the other as a TNC would.
    void serialTnc()
    {
        if (QStandardPaths::findExecutable("socat").isEmpty())
            QSKIP("socat is not installed (scripts/deps.sh installs it)");
        QTemporaryDir dir;
        const QString ours = dir.filePath("tnc");
        const QString theirs = dir.filePath("radio");
        QProcess socat;
        socat.start("socat", {"pty,raw,echo=0,link=" + ours, "pty,raw,echo=0,link=" + theirs});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ours) && QFile::exists(theirs), 10000);

        TncLink link;
        FrameTable table;
        LiveReceiver receiver(table);
        feedFrom(link, receiver);
        QSignalSpy connected(&link, &TncLink::connected);
        QString error;
        link.open(*parseSerialTarget(ours + ":38400", error));
        QCOMPARE(connected.size(), 1);
        QFile radio(theirs);
        QVERIFY(radio.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        radio.write(toQByteArray(
            concat({beaconBlock(frameWith({}, 0x41)), beaconBlock(frameWith({{5, 0xDB}}, 0x42))})));
        QTRY_COMPARE_WITH_TIMEOUT(table.count(), std::size_t(2), 10000);
        QCOMPARE(table.frame(2)[4], std::uint8_t(0xDB));
        link.close();
        socat.terminate();
        socat.waitForFinished(10000);

        // A device that is not there: a script hears it once; the window's link tries
        // again, as for a TNC that is plugged in later.
        TncLink missing;
        QSignalSpy failed(&missing, &TncLink::failed);
        QSignalSpy dropped(&missing, &TncLink::dropped);
        missing.open(*parseSerialTarget(dir.filePath("none"), error), false);
        QCOMPARE(failed.size(), 0); // told from the event loop, once open has returned
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        missing.open(*parseSerialTarget(dir.filePath("none"), error));
        QCOMPARE(dropped.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(dropped.size(), 1, 10000);
        QCOMPARE(dropped.front().at(1).toInt(), 1);
        QVERIFY(missing.isActive());
        missing.close();
        QCOMPARE(failed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestTncLink)
#include "tst_tnclink.moc"
