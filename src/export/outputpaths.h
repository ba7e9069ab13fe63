#pragma once

#include <QString>
#include <QStringList>

// Where the exports of a log go. Names are derived from the log's own name, never from the
// names of the folders above it, and a derived name that would be the log itself, or any
// other log of the same load, is refused.
struct DerivedPath
{
    QString path; // empty when refused
    QString error;
    bool ok() const { return !path.isEmpty(); }
};

// Whether path names one of the files: the same name, or the same file under another name
// (a hard or symbolic link, another way of writing the folder).
bool isOneOfFiles(const QString &path, const QStringList &files);

// The log's folder, its file name cut before the first ".", then the extension (".tlm",
// ".csv"): /sat/pass1.2017.kss gives /sat/pass1.tlm. loadFiles are the other logs of the
// load, which the export must not replace either.
DerivedPath reportPath(const QString &input, const QString &extension,
                       const QStringList &loadFiles = {});

// The snapshot folder prefix (used as given: it normally ends in a separator), then the
// log's file name with "kss" replaced by "bmp" and ".bmp" appended where it does not end so.
// Refused as well when the converter's PNG beside it would replace a log.
DerivedPath snapshotPath(const QString &imagePath, const QString &input,
                         const QStringList &loadFiles = {});

// The converter's PNG beside a BMP: only the final extension changes.
QString pngPathFor(const QString &bmpPath);

// The snapshot prefix to use: imagePath, or the fallback folder (the user's pictures) when
// imagePath's folder exists but takes no new files: an installed program's own folder is
// /usr/bin.
QString writableImagePath(const QString &imagePath, const QString &fallbackFolder);
