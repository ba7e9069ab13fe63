// Station benchmark: live frames stored into a PostgreSQL archive as they arrive. Each run
// makes a database of its own on the server CORVEX_BENCH_PG_URL names (a user who may
// create databases, as scripts/pg-cluster.sh makes one).
//   bench_station backlog [frames] [runs]   a backlog of frames (100,000) stored at once, as
//                                           after the database was away: seconds to store
//   bench_station rate [stations] [fps] [seconds]
//                                           stations (1) receiving fps (1,000) frames a
//                                           second each, the same frames, into one archive:
//                                           the largest backlog seen, in seconds of frames
//   bench_station forward [frames] [runs]   frames (10,000, a server's queue) posted at
//                                           once to a telemetry server on the loopback (a
//                                           thread of the bench's own answering 201):
//                                           seconds until all are sent;
//                                           needs no database
#include "archivefeed.h"
#include "benchutil.h"
#include "forwarder.h"
#include "kisslogreader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace {

// A new database on the bench's server; its URL, or nothing.
QString freshDatabase(const QString &server)
{
    // The name is "bench" and a random number below 2^30, such as bench73501, so it needs no
    // quoting when it is joined into the CREATE DATABASE statement below.
    const QString name
        = QStringLiteral("bench%1").arg(QRandomGenerator::global()->bounded(1 << 30));
    const QUrl url(server);
    bool ok = false;
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        db.setHostName(url.host());
        // A URL without a port means PostgreSQL's usual 5432. The URL's path starts with a slash,
        // so "/postgres" becomes the database name "postgres" below.
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
        ok = db.open() && QSqlQuery(db).exec(QStringLiteral("CREATE DATABASE ") + name);
        if (!ok)
            std::fprintf(stderr, "cannot make a database: %s\n", qPrintable(db.lastError().text()));
        db.close();
    }
    // The block above has already destroyed db and its query: Qt wants no handle on a connection
    // left when it is removed. The name "admin" is then free for the next run.
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    // The copy keeps the user, host and port of the server's URL; only the path changes, to the
    // new database.
    QUrl fresh(url);
    fresh.setPath(QLatin1Char('/') + name);
    return ok ? fresh.toString() : QString();
}

ArchiveLocation locationOf(const QString &url)
{
    QString error;
    return parseArchiveLocation(url, error).value_or(ArchiveLocation());
}

FrameTable generated(std::uint64_t frames)
{
    // The log is needed only until it is read: the directory and the log in it are deleted on
    // return, and the frames live on in the table.
    QTemporaryDir dir;
    FrameTable table;
    KissLogReader().read(ensureGeneratedLog(dir.filePath("feed.kss"), frames), table);
    return table;
}

int backlog(const QString &server, std::uint64_t frames, int runs)
{
    // The frames are generated once, outside the timing, and every run stores the same table into
    // a new, empty database.
    const FrameTable table = generated(frames);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const QString url = freshDatabase(server);
        if (url.isEmpty())
            return 1;
        ArchiveFeed feed(locationOf(url), QStringLiteral("GS1"));
        // Starting the feed is not timed. The clock covers takeNew, which hands over the backlog,
        // and finish, which waits for it to be stored.
        feed.start({}, table, QStringLiteral("backlog.kss"));
        QElapsedTimer t;
        t.start();
        feed.takeNew();
        // One run that is not stored within five minutes ends the whole bench with status 1, and
        // no median is printed.
        if (!feed.finish(std::chrono::minutes(5))) {
            std::fprintf(stderr, "the backlog was not stored\n");
            return 1;
        }
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
        std::printf("run %d: %llu frames stored in %.2f s\n", run + 1,
                    static_cast<unsigned long long>(feed.storedFrames()), times.back());
    }
    std::printf("backlog of %llu frames: median %.2f s\n", static_cast<unsigned long long>(frames),
                median(times));
    return 0;
}

int rate(const QString &server, int stations, int fps, int secondsLong)
{
    // Both factors are widened before they are multiplied, so the product is formed in 64 bits.
    // 1,000 frames/s for 20 s needs 20,000 frames.
    const std::uint64_t frames
        = static_cast<std::uint64_t>(fps) * static_cast<std::uint64_t>(secondsLong);
    const FrameTable source = generated(frames);
    const QString url = freshDatabase(server);
    if (url.isEmpty())
        return 1;
    // Each station's live table gains a tenth of a second's frames ten times a second.
    std::vector<std::unique_ptr<FrameTable>> tables;
    // Each table is held by pointer and keeps its address while the vector grows. The feeds are
    // declared after the tables and so are destroyed before the tables they were started with.
    std::vector<std::unique_ptr<ArchiveFeed>> feeds;
    for (int s = 0; s < stations; ++s) {
        tables.push_back(std::make_unique<FrameTable>());
        feeds.push_back(
            std::make_unique<ArchiveFeed>(locationOf(url), QStringLiteral("GS%1").arg(s + 1)));
        feeds.back()->start({}, *tables.back(), QStringLiteral("rate.kss"));
    }
    // Frames are numbered from 1; this is the first one not yet delivered.
    std::size_t next = 1;
    double worst = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // At 1,000 frames/s a tick delivers 100 frames: 1 to 100, then 101 to 200. The last batch
        // is cut at the source's count, so 20,000 frames take 200 ticks, or 20 s.
        const std::size_t last = std::min<std::size_t>(source.count(), next + fps / 10 - 1);
        for (auto &table : tables)
            for (std::size_t n = next; n <= last; ++n) {
                const auto raw = source.frame(n);
                table->append(BeaconFrame(raw), source.rxTime(n));
            }
        next = last + 1;
        // The backlog is taken right after the batch is added, so it can include those new frames.
        // Dividing by fps turns it into time: 250 waiting frames at 1,000 frames/s are 0.25 s.
        for (auto &feed : feeds)
            worst = std::max(worst, static_cast<double>(feed->waitingFrames()) / fps);
        if (next > source.count())
            QCoreApplication::quit();
    });
    tick.start(100);
    QCoreApplication::exec();
    // This clock starts after the last batch. The feeds are finished one after another, each with
    // up to a minute, so the time printed runs until the last station is stored.
    QElapsedTimer t;
    t.start();
    for (auto &feed : feeds)
        if (!feed->finish(std::chrono::minutes(1))) {
            std::fprintf(stderr, "frames were left waiting\n");
            return 1;
        }
    std::printf("%d station(s) at %d frames/s for %d s: largest backlog %.2f s of frames, the "
                "rest stored %.2f s after the last frame\n",
                stations, fps, secondsLong, worst, static_cast<double>(t.nsecsElapsed()) / 1e9);
    return 0;
}

// A telemetry server that takes every post at once, on a thread of its own so that it
// does not share the forwarder's event loop.
class Sink : public QObject
{
public:
    quint16 start()
    {
        // The move comes first, so that the call below and every slot connected with this object
        // as its context run on m_thread.
        moveToThread(&m_thread);
        m_thread.start();
        quint16 port = 0;
        // The caller blocks until the lambda has run on the other thread. That keeps port,
        // captured by reference, alive and filled in before it is returned; called from m_thread
        // itself, it would deadlock.
        QMetaObject::invokeMethod(
            this,
            [this, &port] {
                // The server is made inside the lambda because a QObject must be created on its
                // parent's thread. listen is given no port, so the system picks a free one.
                m_server = new QTcpServer(this);
                m_server->listen(QHostAddress::LocalHost);
                port = m_server->serverPort();
                connect(m_server, &QTcpServer::newConnection, this, [this] {
                    // One signal can stand for several waiting connections, so they are taken
                    // until none is left.
                    while (QTcpSocket *s = m_server->nextPendingConnection())
                        connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
                });
            },
            Qt::BlockingQueuedConnection);
        return port;
    }
    ~Sink() override
    {
        // The thread's event loop is ended and joined before the members go, so no read can be
        // running on the buffers while they are destroyed.
        m_thread.quit();
        m_thread.wait();
    }

private:
    void read(QTcpSocket *s)
    {
        // TCP keeps no message boundaries: a request may arrive in pieces, or several at once.
        // What is incomplete stays in the socket's own buffer until the next readyRead.
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Header names may come in any case. Lowering keeps the length, so the position also
            // holds in buffer; one past the end of the headers belongs to a body or a later
            // request and counts as no length.
            const qsizetype at = buffer.toLower().indexOf("content-length:");
            // "content-length:" is 15 characters long, and the value runs to the next carriage
            // return: "Content-Length: 42" gives " 42", trimmed and read as 42.
            const qsizetype length = at < 0 || at > end
                ? 0
                : buffer.mid(at + 15, buffer.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            // The 4 is the blank line that ends the headers. With end at 100 and a body of 42
            // bytes, the request is complete at 146 bytes.
            if (buffer.size() < end + 4 + length)
                return;
            buffer.remove(0, end + 4 + length);
            // The zero length tells the client that the reply ends here, so it need not wait for
            // the connection to close.
            s->write("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
        }
    }
    QThread m_thread;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

int forward(std::uint64_t frames, int runs)
{
    const FrameTable table = generated(frames);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        // Each run has its own server. It is declared before the forwarder and so outlives it.
        auto sink = std::make_unique<Sink>();
        const quint16 port = sink->start();
        Forwarder forwarder({QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(port))},
                            {QStringLiteral("BENCH"), 99999, 48.2, 16.3},
                            QStringLiteral("corvex-decoder bench"));
        QElapsedTimer t;
        t.start();
        // The wait below turns this thread's event loop until sent and dropped frames together
        // reach the table's count. After ten minutes it gives up, and the run is printed with what
        // was sent by then.
        forwarder.takeNew(table);
        // A server's queue holds QueueLimit: beyond it the oldest are dropped, not sent.
        while (forwarder.counts().sent + forwarder.counts().dropped < table.count()
               && t.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
        std::printf("run %d: %llu of %llu frames sent in %.2f s (%.0f frames/s)\n", run + 1,
                    static_cast<unsigned long long>(forwarder.counts().sent),
                    static_cast<unsigned long long>(table.count()), times.back(),
                    static_cast<double>(table.count()) / times.back());
    }
    std::printf("forwarding %llu frames: median %.2f s\n", static_cast<unsigned long long>(frames),
                median(times));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString server = qEnvironmentVariable("CORVEX_BENCH_PG_URL");
    const QStringList args = app.arguments().mid(1);
    // This comes before the check of the server URL, because forwarding needs no database.
    if (args.value(0) == QLatin1String("forward"))
        return forward(args.value(1, QStringLiteral("10000")).toULongLong(),
                       args.value(2, QStringLiteral("5")).toInt());
    if (server.isEmpty() || args.isEmpty()) {
        std::fprintf(stderr,
                     "usage: CORVEX_BENCH_PG_URL=postgresql://... bench_station "
                     "backlog [frames] [runs] | rate [stations] [fps] [seconds]\n"
                     "       bench_station forward [frames] [runs]\n");
        return 2;
    }
    if (args[0] == QLatin1String("backlog"))
        return backlog(server, args.value(1, QStringLiteral("100000")).toULongLong(),
                       args.value(2, QStringLiteral("3")).toInt());
    // Any first word other than forward and backlog ends up here. Arguments left out take the
    // defaults given.
    return rate(server, args.value(1, QStringLiteral("1")).toInt(),
                args.value(2, QStringLiteral("1000")).toInt(),
                args.value(3, QStringLiteral("20")).toInt());
}
