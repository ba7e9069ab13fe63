#pragma once

#include <QStringList>

#include <cstdio>

// What the command line asks for. Anything it cannot make sense of is a usage error.
struct CommandLine
{
    enum class Mode { Window, List, Export, Usage };
    Mode mode = Mode::Window;
    QStringList logs;
    QString csvOut; // Export: "-" for standard output, empty for none
    QString tlmOut;
    qint64 frame = 1; // Export: the frame whose values the TLM table shows
    QString error; // set for Mode::Usage
};

CommandLine parseCommandLine(const QStringList &arguments);
QString usageText();

// Reads the logs as one batch and prints a line per frame; the exit status.
int runList(const QStringList &logs, std::FILE *out, std::FILE *err);
// Reads the logs as one batch and writes the CSV and/or TLM file; the exit status.
int runExport(const CommandLine &cl, std::FILE *err);
