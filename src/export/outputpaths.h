#pragma once

#include <QString>

// Where the exports of a log go. Names are derived from the log's own name, never from the
// names of the folders above it, and a derived name that would be the log itself is refused.
struct DerivedPath
{
    QString path; // empty when refused
    QString error;
    bool ok() const { return !path.isEmpty(); }
};

// The log's folder, its file name cut before the first ".", then the extension (".tlm",
// ".csv"): /sat/pass1.2017.kss gives /sat/pass1.tlm.
DerivedPath reportPath(const QString &input, const QString &extension);

// The snapshot folder prefix (used as given: it normally ends in a separator), then the
// log's file name with "kss" replaced by "bmp" and ".bmp" appended where it does not end so.
DerivedPath snapshotPath(const QString &imagePath, const QString &input);

// The converter's PNG beside a BMP: only the final extension changes.
QString pngPathFor(const QString &bmpPath);
