// Headless commands end to end, as a script runs them: wall time and the child's peak
// resident memory for --stats, --list, --csv -, --tlm -, --jsonl - and --data-csv - of a
// million-beacon log, output discarded, beside a plain read of the same file (cat) for scale.
// Twice: on the usual generated log, and on one of extreme values (every field at the ends
// of its range, every status word in turn), both spread over three years of passes.
// Usage: bench_cli [beacons] [runs] [log path]
#include "benchutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Measured
{
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};

// Runs argv with standard output to /dev/null; waits for it and reads its resource use.
Measured runDiscarding(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0)
            ::_exit(127);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    Measured m;
    if (pid < 0)
        return m;
    int status = 0;
    struct rusage usage = {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const BenchArgs b = benchArgs(QCoreApplication::arguments(), 5);
    if (b.log.isEmpty())
        return 1;
    const QString extremes = ensureGeneratedLog(
        QDir::temp().filePath(QStringLiteral("corvex-bench-extremes-%1.kss").arg(b.beacons)),
        b.beacons, true);
    if (extremes.isEmpty())
        return 1;
    // CORVEX_BENCH_PROGRAM measures another build of the program (an earlier one) instead.
    const std::string program
        = QFile::encodeName(
              qEnvironmentVariable("CORVEX_BENCH_PROGRAM",
                                   QCoreApplication::applicationDirPath() + "/corvex-decoder"))
              .toStdString();
    for (const QString &path : {b.log, extremes}) {
        const std::string log = QFile::encodeName(path).toStdString();
        struct Command
        {
            const char *name;
            std::vector<std::string> argv;
        };
        const std::vector<Command> commands {
            {"cat (page-cache read)", {"/bin/cat", log}},
            {"--stats", {program, "--stats", log}},
            {"--list", {program, "--list", log}},
            {"--csv -", {program, "--csv", "-", log}},
            {"--tlm -", {program, "--tlm", "-", log}},
            {"--jsonl -", {program, "--jsonl", "-", log}},
            {"--data-csv -", {program, "--data-csv", "-", log}},
        };
        std::printf("%s: frames %llu, %d runs each; medians\n", log.c_str(),
                    static_cast<unsigned long long>(b.beacons), b.runs);
        runDiscarding(commands[0].argv); // the log into the page cache
        for (const auto &c : commands) {
            std::vector<double> times, peaks;
            for (int run = 0; run < b.runs; ++run) {
                const Measured m = runDiscarding(c.argv);
                if (!m.ok) {
                    std::fprintf(stderr, "%s failed\n", c.name);
                    return 1;
                }
                times.push_back(m.seconds);
                peaks.push_back(m.peakMb);
            }
            std::printf("%-24s %7.3f s  %7.1f MB peak\n", c.name, median(times), median(peaks));
        }
    }
    return 0;
}
