#pragma once

#include "decodersession.h"
#include "exportfile.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>

// What every command does alike: write to a stream, say something on standard error, read a
// batch of logs, write an output named on the command line.

// All of the text, flushed: false when the reader has gone or the disk is full.
bool writeOut(std::FILE *out, const QByteArray &text);
// "corvex-decoder: text" and a line end.
void printLine(std::FILE *err, const QByteArray &text);
// A path as the user typed it, its bytes as they were.
QByteArray shown(const QString &path);
// Reads the batch, says on err what could not be read and which logs held no beacon; false
// when anything was not read.
bool loadAll(DecoderSession &session, const QStringList &logs, std::FILE *err,
             const KissLogReader::KeepReading &keepReading = {});
// An output named on the command line (nothing when target is empty); a log being read is
// never one. False, with the reason on err, when it was not written.
bool writeNamedOutput(const QString &target, const std::function<bool(QIODevice &)> &writer,
                      const QStringList &logs, std::FILE *err);
// The same for a writer that says how far it is: a long write shows a progress line on a
// terminal (see TerminalProgress).
using ProgressingWriter = std::function<bool(QIODevice &, const ExportProgress &)>;
bool writeNamedOutput(const QString &target, const ProgressingWriter &writer,
                      const QStringList &logs, std::FILE *err);
// Whether a log is a regular file ("-": standard input is one).
bool isRegularFile(const QString &path);
