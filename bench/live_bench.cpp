// Live reception benchmark.
//   bench_live list [beacons]      headless --list --kiss-tcp from a feeder sending as fast as
//                                  the connection takes: frames per second end to end
//   bench_live window [seconds]    the window fed 1,000 beacons a second, as an operator
//                                  watches a pass (limits crossed, Out of Limits open, the
//                                  chart zoomed and following): how late a 10 ms
//                                  timer and a zero-timer fire (event-loop stalls; fails over
//                                  50 ms or with a frame missing), frames in the table and
//                                  in the recording, memory
#include "alarmdesk.h"
#include "benchdialogs.h"
#include "benchutil.h"
#include "decodersession.h"
#include "dialogs.h"
#include "fieldlimits.h"
#include "kisslogreader.h"
#include "livecontroller.h"
#include "loggenerator.h"
#include "mainwindow.h"
#include "outoflimitswindow.h"
#include "trendchart.h"

#include <QAction>
#include <QTableView>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// KISS beacon blocks as a TNC sends them: the generated log without its time blocks.
QByteArray beaconBlocks(std::uint64_t beacons)
{
    // The log is needed only while the table is filled; it goes with this directory on return, and
    // the bytes in out are all that is kept.
    QTemporaryDir dir;
    const QString log = ensureGeneratedLog(dir.filePath("feed.kss"), beacons);
    FrameTable table;
    KissLogReader reader;
    reader.read(log, table);
    QByteArray out;
    // Only a reservation: a block is the frame, three framing bytes and one more for each escaped
    // byte, and out grows if that comes to more.
    out.reserve(static_cast<qsizetype>(table.count() * 140));
    for (std::size_t n = 1; n <= table.count(); ++n) {
        const auto frame = table.frame(n);
        // A KISS block opens with the delimiter 0xC0 and a command byte, 0 for data on port 0.
        // Delimiters inside the frame have to be escaped, or the receiver would end the block
        // early: the frame C0 01 DB goes out as C0 00 DB DC 01 DB DD C0.
        out += char(0xC0);
        out += char(0);
        for (const auto b : frame) {
            if (b == 0xC0)
                out += "\xDB\xDC";
            else if (b == 0xDB)
                out += "\xDB\xDD";
            else
                out += char(b);
        }
        out += char(0xC0);
    }
    return out;
}

// A listening loopback socket; its port.
int listenLoopback(quint16 &port)
{
    // Close-on-exec keeps the listening socket out of the decoder that listBench starts.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is left at 0, so the system picks a free one at bind and getsockname then tells
    // which. The order matters: before bind there is no port to ask for.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return -1;
    port = ntohs(a.sin_port);
    return fd;
}

bool sendAll(int fd, const char *p, std::size_t n)
{
    // send may take only part of the data, so the rest is offered again until none is left.
    // MSG_NOSIGNAL turns a connection closed by the other side into a false return instead of a
    // signal that would end the benchmark.
    while (n > 0) {
        const auto w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Plays the TNC for the real program: each run listens, starts the decoder as a child, sends it
// the whole feed, closes the connection and waits for the child to exit. The rate comes from the
// frames found in the child's recording, so a lost frame lowers it.
int listBench(std::uint64_t beacons)
{
    const QByteArray feed = beaconBlocks(beacons);
    const std::string program
        = QFile::encodeName(QCoreApplication::applicationDirPath() + "/corvex-decoder")
              .toStdString();
    QTemporaryDir dir;
    std::vector<double> rates;
    for (int run = 0; run < 3; ++run) {
        quint16 port = 0;
        // Listening starts before the fork, so the child cannot try to connect before there is a
        // socket to take it.
        const int server = listenLoopback(port);
        if (server < 0)
            return 1;
        const std::string target = "127.0.0.1:" + std::to_string(port);
        const std::string record
            = QFile::encodeName(dir.filePath(QStringLiteral("rec%1.kss").arg(run))).toStdString();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::execl(program.c_str(), program.c_str(), "--list", "--kiss-tcp", target.c_str(),
                    "--record", record.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        // accept waits for the child to connect, and the clock starts after it, so the program's
        // start-up is not in the rate.
        const int peer = ::accept(server, nullptr, nullptr);
        const auto start = std::chrono::steady_clock::now();
        sendAll(peer, feed.constData(), static_cast<std::size_t>(feed.size()));
        ::close(peer);
        // The clock runs until the child has exited, so work still going on after the last byte
        // was sent is counted. The wait relies on the program ending by itself once the peer is
        // closed.
        int status = 0;
        ::waitpid(pid, &status, 0);
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ::close(server);
        FrameTable recorded;
        KissLogReader reader;
        reader.read(QString::fromStdString(record), recorded);
        rates.push_back(static_cast<double>(recorded.count()) / seconds);
        // An exit of -1 means that the child did not end normally, for example through a signal.
        std::printf("run %d: %zu frames recorded of %llu, %.2f s, exit %d\n", run + 1,
                    recorded.count(), static_cast<unsigned long long>(beacons), seconds,
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    std::printf("headless --list from a TNC: %.0f frames/s (median of 3)\n", median(rates));
    return 0;
}

// A feeder thread plays the TNC while this thread runs the window's event loop, with timers on
// that same loop measuring how long it is held up. The threads share the feed, which neither
// changes, and the atomic flag fed, which lets the loop end.
int windowBench(int seconds)
{
    const QByteArray feed = beaconBlocks(static_cast<std::uint64_t>(seconds) * 1000);
    quint16 port = 0;
    const int server = listenLoopback(port);
    if (server < 0)
        return 1;
    std::atomic<bool> fed {false};
    // 10 beacons every 10 ms, as a TNC would hand on a busy pass.
    std::thread feeder([&] {
        const int peer = ::accept(server, nullptr, nullptr);
        // The feed is cut by bytes, not at block ends, so a slice may stop inside a frame. For 60
        // seconds there are 6000 slices: a feed of 8,400,050 bytes gives 1400 bytes each, and the
        // 50 left over go in one more send.
        const qsizetype block = feed.size() / (static_cast<qsizetype>(seconds) * 100);
        auto next = std::chrono::steady_clock::now();
        for (qsizetype at = 0; at < feed.size(); at += block) {
            next += std::chrono::milliseconds(10);
            // Each deadline is counted from the one before, not from the end of the last send, so
            // time spent sending does not slow the rate down.
            std::this_thread::sleep_until(next);
            const qsizetype n = std::min(block, feed.size() - at);
            if (!sendAll(peer, feed.constData() + at, static_cast<std::size_t>(n)))
                break;
        }
        // Set after a failed send as well, since the event loop quits only once it sees this flag.
        fed = true;
        ::close(peer);
    });

    // The window works on this session and these dialogs by reference, so both are declared before
    // it and outlive it.
    DecoderSession session;
    NoDialogs dialogs;
    MainWindow w(session, dialogs);
    w.show();
    w.selectField(1);
    // As an operator watches a pass: limits that many frames cross, Out of Limits open, the
    // chart zoomed to the newest frames and following them.
    w.applyLimits(parseLimits("Battery Voltage = 6.5, 7, 7.9, 8.4\nEPS Temp = -20,-10,18,50\n"
                              "2 = ,,420,1000\n5 = ,,146,1000\n"));
    w.action(QStringLiteral("OutOfLimits"))->trigger();
    bool zoomed = false;
    QTemporaryDir dir;
    const QString record = dir.filePath("live.kss");
    // A peak never falls, so this figure already includes the memory used for making the feed.
    const double rssBefore = peakRssMb();
    w.connectTo({TncTarget::Kind::Tcp, QStringLiteral("127.0.0.1"), port, {}, 0}, record);

    std::vector<double> lateness;
    QElapsedTimer clock;
    clock.start();
    // The first tick is due 10 ms after the clock starts.
    qint64 expected = 10;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    // Every tick also posts a zero-timer: how long it waits is how long the event loop was
    // busy with something else, a redraw or a burst of frames.
    std::vector<double> zeroTimer;
    // The handlers run on this thread's event loop, so the vectors they fill need no lock.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        lateness.push_back(static_cast<double>(std::max<qint64>(0, now - expected)));
        // The next tick is due 10 ms after this one, so a stall is counted once: a tick due at 10
        // that comes at 35 is 25 ms late, and the next is expected at 45, not at 20.
        expected = now + 10;
        QElapsedTimer posted;
        posted.start();
        // posted is copied into the handler because the local one is gone by the time the handler
        // runs.
        QTimer::singleShot(0, &w, [&zeroTimer, posted] {
            zeroTimer.push_back(static_cast<double>(posted.nsecsElapsed()) / 1e6);
        });
        // Done once, when there are enough frames to zoom into; from then on, redrawing the zoomed
        // chart is part of the measured latency. A run of one second sends only 1000 frames and is
        // never zoomed.
        if (!zoomed && session.frames().count() >= 2000) {
            zoomed = true;
            w.chart()->zoomAround(static_cast<double>(session.frames().count()), 0.05);
        }
        // Quits only when the feeder is done and two seconds have passed beyond the feeding time,
        // which leaves the window time to take in what is still in the socket.
        if (fed && clock.elapsed() > static_cast<qint64>(seconds) * 1000 + 2000)
            QApplication::quit();
    });
    tick.start();
    QApplication::exec();
    feeder.join();
    // The connection is ended before the recording is read back, so that the count below is of a
    // file no longer being added to.
    w.disconnectTnc();
    FrameTable recorded;
    KissLogReader reader;
    reader.read(record, recorded);
    const double worst = lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
    std::printf("seconds fed             %d (1000 beacons/s)\n", seconds);
    std::printf("frames in the table     %zu\n", session.frames().count());
    std::printf("frames in the recording %zu\n", recorded.count());
    std::printf("timer late ms           median %.1f, worst %.0f (of %zu ticks)\n",
                median(lateness), worst, lateness.size());
    const double worstZero
        = zeroTimer.empty() ? 0 : *std::max_element(zeroTimer.begin(), zeroTimer.end());
    std::printf("zero-timer latency ms   median %.2f, worst %.1f (of %zu)\n", median(zeroTimer),
                worstZero, zeroTimer.size());
    std::printf("crossings listed        %d\n",
                w.outOfLimitsWindow()->crossingView()->model()->rowCount());
    std::printf("alarms listed           %d (banner: %s)\n",
                w.outOfLimitsWindow()->alarmView()->model()->rowCount(),
                qPrintable(w.alarms()->banner().text));
    const KeyRange shown = w.chart()->zoom().visible();
    std::printf("chart shows frames      %.0f to %.0f (zoomed, following)\n", shown.lo, shown.hi);
    std::printf("peak RSS MB             %.1f (before connecting %.1f)\n", peakRssMb(), rssBefore);
    ::close(server);
    // Both counts must match the beacons generated, and the longest zero-timer wait may be 50 ms
    // at most. The lateness of the 10 ms timer is printed but does not decide the result.
    const auto sent = static_cast<std::size_t>(seconds) * 1000;
    if (session.frames().count() != sent || recorded.count() != sent || worstZero > 50) {
        std::printf("FAILED: every frame in the table and the recording, no stall over 50 ms\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to be set before the QApplication is made, because the platform is chosen in its
    // constructor; offscreen lets the window run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Anything but window as the first argument, or none at all, runs the list benchmark. The
    // number is read from the second argument only, with 60 seconds or 1000000 beacons as
    // defaults.
    if (args.size() > 1 && args[1] == QLatin1String("window"))
        return windowBench(args.size() > 2 ? args[2].toInt() : 60);
    return listBench(args.size() > 2 ? args[2].toULongLong() : 1000000);
}
