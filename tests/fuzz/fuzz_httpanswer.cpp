// libFuzzer target: what a telemetry server answers to a post. A server on the loopback
// answers one Forwarder post with the input's bytes (after a flag byte: whether an endless
// body follows them) and closes the connection. The post must end settled (sent or dropped)
// or waiting for another try, never two of these; no message may repeat the server's query
// (its key); and a server that never stops talking must not be listened to for long.
#include "forwarder.h"
#include "frametable.h"
#include "fuzzinput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr const char *Secret = "Kx7Q2fuzzsecret";
// An endless answer's bytes are sent until the connection closes or this many are out:
// beyond what the loopback's socket buffers hold, so a client still reading there took far
// more than the Forwarder's LargestAnswer.
constexpr qint64 EndlessBound = 32 * 1024 * 1024;

QTcpServer *server = nullptr;
FrameTable *oneFrame = nullptr;

// One connection's answer: written once the post begins to arrive, then, for an endless
// one, filler for as long as the client keeps taking it.
struct Answerer
{
    QByteArray answer;
    bool endless = false;
    bool answered = false;
    qint64 written = 0;
    bool closedByClient = false;
    bool reachedBound = false;
};

void serve(QTcpSocket *socket, Answerer &a)
{
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &a] {
        socket->readAll();
        if (std::exchange(a.answered, true))
            return;
        a.written += socket->write(a.answer);
        if (!a.endless)
            socket->disconnectFromHost();
    });
    if (a.endless) {
        static const QByteArray filler(16 * 1024, 'x');
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, &a] {
            if (a.written >= EndlessBound) {
                if (!std::exchange(a.reachedBound, true))
                    socket->disconnectFromHost();
                return;
            }
            if (socket->bytesToWrite() < filler.size())
                a.written += socket->write(filler);
        });
    }
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, &a] {
        if (!a.reachedBound)
            a.closedByClient = true;
        socket->deleteLater();
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    // The post goes straight to the loopback, whatever proxy the machine names.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    static QTcpServer listening;
    require(listening.listen(QHostAddress::LocalHost));
    server = &listening;
    static FrameTable frames;
    FrameTable::RawFrame raw {};
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(i * 7);
    frames.append(BeaconFrame(raw), QStringLiteral("2017-06-30 12:34:56"));
    oneFrame = &frames;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    Answerer a;
    // Endless answers are slower to run than the others: one in eight. What never ends may
    // be the body or a header line.
    a.endless = (input.byte() & 7) == 7;
    a.answer = bytesOf(input.rest());
    const bool secretGiven = a.answer.contains(Secret);

    const QUrl url(QStringLiteral("http://127.0.0.1:%1/telemetry?key=%2")
                       .arg(server->serverPort())
                       .arg(QLatin1String(Secret)));
    // Short, for libFuzzer's many runs: an answer the client cannot make sense of (Qt tries
    // the post once more, then waits for more) ends only when the post's time is up.
    constexpr int NoAnswerMs = 80;
    constexpr int DeadlineMs = 250;
    QStringList said;
    std::vector<QPointer<QTcpSocket>> sockets;
    const auto accepted = QObject::connect(server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = server->nextPendingConnection()) {
            sockets.emplace_back(s);
            serve(s, a);
        }
    });
    Forwarder::Counts counts;
    {
        Forwarder forwarder({url}, ForwardIdentity {QStringLiteral("OE3XEC"), 42759, 48.2, 16.4},
                            QStringLiteral("corvex-decoder fuzz"));
        forwarder.setTimeouts(NoAnswerMs, DeadlineMs);
        QObject::connect(&forwarder, &Forwarder::problem, [&](const QString &t) { said << t; });
        QObject::connect(&forwarder, &Forwarder::said, [&](const QString &t) { said << t; });
        forwarder.takeNew(*oneFrame);

        // Until the post is settled or a retry is said, and for an endless answer until the
        // server stops writing (or a moment after, for a connection kept open but no longer
        // read); never past the deadline and a margin.
        QEventLoop loop;
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        qint64 endedAt = -1;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const Forwarder::Counts c = forwarder.counts();
            if (endedAt < 0 && (c.sent + c.dropped > 0 || !said.isEmpty()))
                endedAt = waited.elapsed();
            const bool serverDone = !a.endless || !a.answered || a.closedByClient || a.reachedBound
                || (endedAt >= 0 && waited.elapsed() - endedAt > 100);
            if ((endedAt >= 0 && serverDone) || waited.elapsed() > DeadlineMs + 3000)
                loop.quit();
        });
        poll.start(1);
        loop.exec();
        counts = forwarder.counts();
        require(counts.sent + counts.dropped > 0 || !said.isEmpty());
        // The server goes quiet before the forwarder goes, as a test's server should.
        QObject::disconnect(accepted);
        for (const auto &s : sockets)
            if (s)
                s->abort();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Settled one way or left waiting, exactly once.
    require(counts.sent + counts.dropped + counts.waiting == 1);
    // Waiting is said; settling as sent is not.
    require(counts.waiting == 0 || !said.isEmpty());
    for (const QString &t : said)
        require(secretGiven || !t.contains(QLatin1String(Secret)));
    // A server that never stops: the post stopped listening long before it ran out.
    require(!a.reachedBound);
    return 0;
}
