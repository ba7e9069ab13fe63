#include "cli.h"
#include "fullprogram.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <dlfcn.h>

namespace {

// Beside the program in a build tree, in the program's private library folder when
// installed: never a folder a user or the environment chooses.
std::filesystem::path fullProgramPath()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const std::filesystem::path dir = self.parent_path();
    const std::filesystem::path beside = dir / FullProgramModule;
    if (std::filesystem::exists(beside, error))
        return beside;
    return (dir / CORVEX_FULL_PROGRAM_DIR / FullProgramModule).lexically_normal();
}

int runFullProgramModule(int argc, char *argv[])
{
    const std::filesystem::path path = fullProgramPath();
    void *module = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *why = path.empty() ? "cannot find the program's own path" : ::dlerror();
        std::fprintf(stderr, "corvex-decoder: cannot load the window's part (%s): %s\n",
                     path.c_str(), why ? why : "unknown error");
        return 1;
    }
    using Run = int (*)(int, char *[]);
    const auto run = reinterpret_cast<Run>(::dlsym(module, "runFullProgram"));
    if (!run) {
        std::fprintf(stderr, "corvex-decoder: %s is not the window's part of this program\n",
                     path.c_str());
        return 1;
    }
    // Never unloaded: Qt keeps pointers into it until the process ends.
    return run(argc, argv);
}

} // namespace

int main(int argc, char *argv[])
{
    // A file grown to the size limit is a failed write to report, its partial output
    // removed, not a reason to die with a temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // The location of an archive is checked by the database's client library, which only the
    // full program loads: with one given, the full program parses the line again and says
    // what is wrong with it.
    bool archive = false;
    const CommandLine cl
        = parseCommandLine(argumentsOf(argc, argv), [&archive](const QString &, QString &) {
              archive = true;
              return std::optional<ArchiveLocation>(ArchiveLocation {});
          });
    if (archive)
        return runFullProgramModule(argc, argv);
    switch (cl.mode) {
    case CommandLine::Mode::Usage:
        return reportUsage(cl.error);
    case CommandLine::Mode::Help: {
        QCoreApplication app(argc, argv);
        std::fputs(qPrintable(helpText()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    case CommandLine::Mode::Version:
        std::fputs(qPrintable(versionText()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Mode::List: {
        QCoreApplication app(argc, argv);
        return cl.definition.isEmpty() ? runList(cl, stdout, stderr)
                                       : runSatelliteList(cl, stdout, stderr);
    }
    case CommandLine::Mode::Stats: {
        QCoreApplication app(argc, argv);
        return cl.definition.isEmpty() ? runStats(cl, stdout, stderr)
                                       : runSatelliteStats(cl, stdout, stderr);
    }
    case CommandLine::Mode::Export: {
        QCoreApplication app(argc, argv);
        return cl.definition.isEmpty() ? runExport(cl, stdout, stderr)
                                       : runSatelliteExport(cl, stdout, stderr);
    }
    case CommandLine::Mode::LiveList:
    case CommandLine::Mode::ArchiveImport:
    case CommandLine::Mode::ArchiveExport:
    case CommandLine::Mode::Window:
        break;
    }
    return runFullProgramModule(argc, argv);
}
