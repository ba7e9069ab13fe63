#include "cli.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const CommandLine cl = parseCommandLine(QCoreApplication::arguments());
    switch (cl.mode) {
    case CommandLine::Mode::Usage:
        std::fprintf(stderr, "corvex-decoder: %s\n%s", qPrintable(cl.error), qPrintable(usageText()));
        return 2;
    case CommandLine::Mode::List:
        return runList(cl.logs, stdout, stderr);
    case CommandLine::Mode::Window:
        break;
    }
    std::fputs(qPrintable(usageText()), stderr);
    return 2;
}
