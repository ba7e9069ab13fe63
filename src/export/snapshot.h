#pragma once

#include <QString>
#include <QStringList>

// The converter that turns a snapshot BMP into a PNG: ours, built beside the program.
inline constexpr const char *ConverterName = "nconvert";

// Where an installed program keeps its converter, relative to the program's folder: a
// converter of that generic name in bin would collide with another program's.
inline constexpr const char *InstalledConverterDir = CORVEX_CONVERTER_DIR;

// The converter in the program's own folder (a build tree), else in the installed folder
// beside it, else on PATH; empty when there is none.
QString findConverter(const QString &programDir);

// The converter's arguments for one BMP; the path stays one argument, spaces and all.
QStringList converterArguments(const QString &bmpPath);

// Starts the converter without waiting for it; false when it could not be started.
bool startConverter(const QString &programDir, const QString &bmpPath);
