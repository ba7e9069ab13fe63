// Headless commands end to end, as a script runs them: wall time and the child's peak
// resident memory for --list, --csv -, --tlm -, --jsonl - and --data-csv - of a million-beacon
// log, output discarded,
// beside a plain read of the same file (cat) for scale.
// Usage: bench_cli [beacons] [runs] [log path]
#include "benchutil.h"

#include <QCoreApplication>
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
    const std::string log = QFile::encodeName(b.log).toStdString();
    const std::string program
        = QFile::encodeName(QCoreApplication::applicationDirPath() + "/corvex-decoder")
              .toStdString();
    struct Command
    {
        const char *name;
        std::vector<std::string> argv;
    };
    const std::vector<Command> commands {
        {"cat (page-cache read)", {"/bin/cat", log}},
        {"--list", {program, "--list", log}},
        {"--csv -", {program, "--csv", "-", log}},
        {"--tlm -", {program, "--tlm", "-", log}},
        {"--jsonl -", {program, "--jsonl", "-", log}},
        {"--data-csv -", {program, "--data-csv", "-", log}},
    };
    std::printf("frames %llu, %d runs each; medians\n", static_cast<unsigned long long>(b.beacons),
                b.runs);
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
    return 0;
}
