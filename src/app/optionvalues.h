#pragma once

#include <QString>

class QCommandLineParser;

// What is wrong with the value of an option that takes a file, URL, name, time or number,
// or an empty string when every such value can be what the user meant. QCommandLineParser
// takes the argument after such an option as its value whatever it is, so a forgotten value
// would turn the next option into a file name: a value starting with "--" is refused ("-"
// and "./--name" are not).
QString optionValueError(const QCommandLineParser &parser);
