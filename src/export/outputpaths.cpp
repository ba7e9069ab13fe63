/*
 * Builds export names by cutting and joining the given path text, and asks the disk only to
 * compare files or to probe a folder. reportPath and snapshotPath each make a candidate and end in
 * refuseLogs, which returns either that path or an error with an empty path. Both of its tests
 * rest on sameFile.
 */
#include "outputpaths.h"

#include "systemfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameFile(const QString &a, const QString &b)
{
    // Comparing the paths as text first also catches an output that does not exist yet, which stat
    // could not match.
    if (QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath())
        return true;
    struct stat sa = {};
    struct stat sb = {};
    // stat follows links, so a link and its target share one device and inode pair; an inode
    // number is unique only within its device. If either stat fails, the files count as different.
    return ::stat(nativePath(a).constData(), &sa) == 0
        && ::stat(nativePath(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

// The path, unless it (or the file the converter makes from it) would replace a log.
DerivedPath refuseLogs(const QString &path, const QString &alsoWritten, const QString &input,
                       const QStringList &loadFiles)
{
    for (const QString &written : {path, alsoWritten}) {
        if (written.isEmpty())
            continue;
        // Tested before the list, so the log itself gets its own message even when loadFiles holds
        // it too.
        if (sameFile(written, input))
            return {{},
                    QStringLiteral("%1 would overwrite the log itself")
                        .arg(QDir::toNativeSeparators(written))};
        if (isOneOfFiles(written, loadFiles))
            return {{},
                    QStringLiteral("%1 would overwrite another log of this load")
                        .arg(QDir::toNativeSeparators(written))};
    }
    return {path, {}};
}

} // namespace

bool isOneOfFiles(const QString &path, const QStringList &files)
{
    return std::any_of(files.begin(), files.end(),
                       [&](const QString &f) { return sameFile(path, f); });
}

DerivedPath reportPath(const QString &input, const QString &extension, const QStringList &loadFiles)
{
    const QFileInfo info(input);
    QString name = info.fileName();
    const auto dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    // Taking off the name's length keeps a relative path relative: logs/pass1.kss has 14
    // characters, less 9 leaves logs/.
    const QString folder = input.left(input.size() - info.fileName().size()); // as given
    return refuseLogs(folder + name + extension, {}, input, loadFiles);
}

DerivedPath snapshotPath(const QString &imagePath, const QString &input,
                         const QStringList &loadFiles)
{
    QString name = QFileInfo(input).fileName();
    if (name.isEmpty())
        return {{}, QStringLiteral("no input file")};
    // Case matters, and each match changes: kss1.kss gives bmp1.bmp, but pass.KSS gives
    // pass.KSS.bmp.
    name.replace(QLatin1String("kss"), QLatin1String("bmp"));
    if (!name.endsWith(QLatin1String(".bmp")))
        name += QLatin1String(".bmp");
    const QString bmp = imagePath + name;
    return refuseLogs(bmp, pngPathFor(bmp), input, loadFiles);
}

QString pngPathFor(const QString &bmpPath)
{
    const QFileInfo info(bmpPath);
    const QString suffix = info.suffix();
    // The extra 1 takes the dot: pass.2017.bmp keeps 13 - 3 - 1 = 9 characters, pass.2017.
    const QString stem
        = suffix.isEmpty() ? bmpPath : bmpPath.left(bmpPath.size() - suffix.size() - 1);
    return stem + QLatin1String(".png");
}

QString writableImagePath(const QString &imagePath, const QString &fallbackFolder)
{
    // The prefix may end in part of a name; its folder is where the file would go.
    const QString folder = QFileInfo(imagePath + QLatin1Char('x')).absolutePath();
    struct stat st = {};
    const QByteArray native = nativePath(folder);
    // A folder that is missing, or no folder at all, is a mistake the failed write reports.
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)
        || ::access(native.constData(), W_OK | X_OK) == 0)
        return imagePath;
    // snapshotPath joins prefix and name without a separator, so the folder must bring its own
    // slash.
    return fallbackFolder.endsWith(QLatin1Char('/')) ? fallbackFolder
                                                     : fallbackFolder + QLatin1Char('/');
}
