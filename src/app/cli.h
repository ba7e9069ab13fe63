#pragma once

#include <QStringList>

#include <cstdio>

// What the command line asks for. Anything it cannot make sense of is a usage error.
struct CommandLine
{
    enum class Mode { Window, List, Usage };
    Mode mode = Mode::Window;
    QStringList logs;
    QString error; // set for Mode::Usage
};

CommandLine parseCommandLine(const QStringList &arguments);
QString usageText();

// Reads the logs as one batch and prints a line per frame; the exit status.
int runList(const QStringList &logs, std::FILE *out, std::FILE *err);
