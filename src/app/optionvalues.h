#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class QCommandLineParser;

// What is wrong with the value of an option that takes a file, URL, name, time or number,
// or an empty string when every such value can be what the user meant. QCommandLineParser
// takes the argument after such an option as its value whatever it is, so a forgotten value
// would turn the next option into a file name: a value starting with "--" is refused ("-"
// and "./--name" are not).
QString optionValueError(const QCommandLineParser &parser);

// An on-board time for --from / --to: "2024-01-01T16:28:39", with a space for "T", without
// seconds or only a date, and with "Z" (or "z") or an offset (+01:00, -0500, +01) that is taken
// off. Without an offset the moment is UTC. No value for anything else.
std::optional<QDateTime> parseUtcMoment(const QString &text);
