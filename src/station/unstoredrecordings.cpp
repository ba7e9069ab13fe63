/*
 * Keeps a small JSON file beside a recording, naming the archive, station and definition its
 * frames belong to. markUnstored writes it, clearUnstoredMark deletes it, and unstoredRecordings
 * lists the recordings whose mark agrees on all three. Writing and lookup share archiveKey and
 * storedName, so a change to either can stop marks already on disk from matching.
 */
#include "unstoredrecordings.h"

#include "storedname.h"
#include "systemfile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <unistd.h>

namespace {

const QString MarkSuffix = QStringLiteral(".unstored");

// The same archive, however it was named: a file by its full path.
QString archiveKey(const ArchiveLocation &archive)
{
    return archive.kind == ArchiveLocation::Kind::Sqlite
        ? QFileInfo(archive.file).absoluteFilePath()
        : archive.text();
}

} // namespace

bool markUnstored(const QString &recording, const ArchiveLocation &archive, const QString &station,
                  QString &error, const QByteArray &definitionHash)
{
    QSaveFile mark(recording + MarkSuffix);
    QJsonObject what {{QStringLiteral("archive"), archiveKey(archive)},
                      {QStringLiteral("station"), storedName(station)}};
    // An absent key reads back as an empty string, so a mark without a definition matches only a
    // lookup with an empty hash.
    if (!definitionHash.isEmpty())
        what.insert(QStringLiteral("definition"), QString::fromLatin1(definitionHash));
    // QSaveFile puts the file in place only at commit, so a failed write leaves an earlier mark as
    // it was.
    if (mark.open(QIODevice::WriteOnly) && mark.write(QJsonDocument(what).toJson()) >= 0
        && mark.commit())
        return true;
    error = QStringLiteral("cannot write %1: %2").arg(mark.fileName(), mark.errorString());
    return false;
}

void clearUnstoredMark(const QString &recording)
{
    ::unlink(nativePath(recording + MarkSuffix).constData());
}

QStringList unstoredRecordings(const QString &folder, const ArchiveLocation &archive,
                               const QString &station, const QByteArray &definitionHash)
{
    QStringList found;
    const QDir dir(folder);
    // Recordings are named by their start, so by name is oldest first.
    for (const QString &name :
         dir.entryList({QLatin1Char('*') + MarkSuffix}, QDir::Files, QDir::Name)) {
        QFile mark(dir.filePath(name));
        if (!mark.open(QIODevice::ReadOnly) || mark.size() > 65536)
            continue;
        const QJsonObject what = QJsonDocument::fromJson(mark.readAll()).object();
        // Cutting the suffix gives the recording's name: "a.kss.unstored" becomes "a.kss". If that
        // file is gone, the mark is passed over but stays on disk.
        const QString recording = dir.filePath(name.chopped(MarkSuffix.size()));
        if (what.value(QStringLiteral("archive")).toString() == archiveKey(archive)
            && what.value(QStringLiteral("station")).toString() == storedName(station)
            && what.value(QStringLiteral("definition")).toString()
                == QString::fromLatin1(definitionHash)
            && QFileInfo(recording).isFile())
            found << recording;
    }
    return found;
}
