// Headless commands end to end, as a script runs them: wall time and the child's peak
// resident memory for --stats, --list, --csv -, --tlm -, --jsonl - and --data-csv - of a
// million-beacon log, output discarded, beside a plain read of the same file (cat) for scale.
// Twice: on the usual generated log, and on one of extreme values (every field at the ends
// of its range, every status word in turn), both spread over three years of passes. Then
// through definitions (--definition): a community-style one of about a hundred fields (the
// AX.25 header, ninety reads, scaled values as instances) on as many random frames, and
// Corvex's own shipped definition on the usual log.
// Usage: bench_cli [beacons] [runs] [log path]
#include "benchutil.h"
#include "builtindefinition.h"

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

// A definition the way the community writes a big satellite's: the AX.25 header, then 90
// reads of every width (bit flags among them) and 12 scaled values as instances, mapped by
// a field map; its frames are 217 bytes.
QByteArray hundredFieldDefinition()
{
    QByteArray doc = "doc: |\n";
    QByteArray seq;
    QByteArray instances = "    instances:\n";
    static const char *const Kinds[] = {"u1", "s2", "u2le", "s4", "u4", "b4", "b4", "f4"};
    for (int i = 0; i < 90; ++i) {
        const QByteArray id = "f" + QByteArray::number(i);
        seq += "      - id: " + id + "\n        type: " + Kinds[i % 8] + "\n";
        doc += "  :field " + id + ": ax25_frame.payload.info." + id + "\n";
    }
    for (int i = 0; i < 12; ++i) {
        const QByteArray id = "v" + QByteArray::number(i);
        instances += "      " + id + ":\n        value: f" + QByteArray::number(i * 7 + 1)
            + " * 0.01 + " + QByteArray::number(i) + "\n";
        doc += "  :field " + id + ": ax25_frame.payload.info." + id + "\n";
    }
    return "meta:\n  id: hundred\n  endian: be\n" + doc + R"(seq:
  - id: ax25_frame
    type: ax25_frame
types:
  ax25_frame:
    seq:
      - id: dest
        type: callsign_raw
      - id: dest_ssid
        type: u1
      - id: src
        type: callsign_raw
      - id: src_ssid
        type: u1
      - id: ctl
        type: u1
      - id: payload
        type:
          switch-on: ctl & 0x13
          cases:
            0x03: ui_frame
  callsign_raw:
    seq:
      - id: callsign_ror
        process: ror(1)
        size: 6
        type: callsign
  callsign:
    seq:
      - id: callsign
        type: str
        encoding: ASCII
        size: 6
  ui_frame:
    seq:
      - id: pid
        type: u1
      - id: info
        type: telemetry
        size-eos: true
  telemetry:
    seq:
)" + seq + instances;
}

// Frames for it: the header, then random bytes.
bool writeHundredFieldLog(const QString &path, std::uint64_t frames)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::uint64_t state = 7;
    QByteArray out;
    for (std::uint64_t n = 0; n < frames; ++n) {
        QByteArray frame;
        for (const char *call : {"CQ    ", "HUND1 "})
            for (int i = 0; i < 6; ++i)
                frame += char(call[i] << 1);
        frame.insert(6, char(0x60));
        frame += char(0x61);
        frame += char(0x03);
        frame += char(0xF0);
        while (frame.size() < 217) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            frame += char(state >> 56);
        }
        out += char(0xC0);
        out += char(0);
        for (const char c : frame) {
            if (c == char(0xC0))
                out += "\xDB\xDC";
            else if (c == char(0xDB))
                out += "\xDB\xDD";
            else
                out += c;
        }
        out += char(0xC0);
        if (out.size() > (1 << 20)) {
            if (file.write(out) != out.size())
                return false;
            out.clear();
        }
    }
    return file.write(out) == out.size() && file.flush();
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
    const QString corvexKsy = QDir::temp().filePath(QStringLiteral("corvex-bench-corvex.ksy"));
    {
        QFile file(corvexKsy);
        const QByteArrayView bytes = builtInCorvexDefinition();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), bytes.size()) < 0
            || !file.flush())
            return 1;
    }
    const std::string corvex = QFile::encodeName(corvexKsy).toStdString();
    for (const QString &path : {b.log, extremes}) {
        const std::string log = QFile::encodeName(path).toStdString();
        struct Command
        {
            const char *name;
            std::vector<std::string> argv;
        };
        std::vector<Command> commands {
            {"cat (page-cache read)", {"/bin/cat", log}},
            {"--stats", {program, "--stats", log}},
            {"--list", {program, "--list", log}},
            {"--csv -", {program, "--csv", "-", log}},
            {"--tlm -", {program, "--tlm", "-", log}},
            {"--jsonl -", {program, "--jsonl", "-", log}},
            {"--data-csv -", {program, "--data-csv", "-", log}},
        };
        if (path == b.log) {
            commands.push_back(
                {"corvex.ksy --csv -", {program, "--definition", corvex, "--csv", "-", log}});
            commands.push_back(
                {"corvex.ksy --jsonl -", {program, "--definition", corvex, "--jsonl", "-", log}});
            commands.push_back({"corvex.ksy --data-csv -",
                                {program, "--definition", corvex, "--data-csv", "-", log}});
        }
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

    const QString definition = QDir::temp().filePath(QStringLiteral("corvex-bench-hundred.ksy"));
    const QString hundredLog
        = QDir::temp().filePath(QStringLiteral("corvex-bench-hundred-%1.kss").arg(b.beacons));
    QFile ksy(definition);
    if (!ksy.open(QIODevice::WriteOnly) || ksy.write(hundredFieldDefinition()) < 0 || !ksy.flush()
        || (!QFile::exists(hundredLog) && !writeHundredFieldLog(hundredLog, b.beacons)))
        return 1;
    const std::string log = QFile::encodeName(hundredLog).toStdString();
    const std::string ksyPath = QFile::encodeName(definition).toStdString();
    std::printf("%s through a definition of 102 fields: frames %llu, %d runs each; medians\n",
                log.c_str(), static_cast<unsigned long long>(b.beacons), b.runs);
    runDiscarding({"/bin/cat", log});
    for (const char *output : {"--stats", "--jsonl", "--data-csv"}) {
        std::vector<std::string> command {program, "--definition", ksyPath, output};
        if (std::string(output) != "--stats")
            command.push_back("-");
        command.push_back(log);
        std::vector<double> times, peaks;
        for (int run = 0; run < b.runs; ++run) {
            const Measured m = runDiscarding(command);
            if (!m.ok) {
                std::fprintf(stderr, "--definition %s failed\n", output);
                return 1;
            }
            times.push_back(m.seconds);
            peaks.push_back(m.peakMb);
        }
        std::printf("--definition %-11s %7.3f s  %7.1f MB peak\n", output, median(times),
                    median(peaks));
    }
    return 0;
}
