#include "exportfile.h"

#include "systemfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ExportResult writeThrough(QFile &device, const QString &path,
                          const std::function<bool(QIODevice &)> &write)
{
    ExportResult result {path, {}};
    if (!write(device) || !device.flush())
        result.error = device.errorString();
    return result;
}

// A new file beside the target, which only this process can have made (O_EXCL, and never
// through a link), with the permissions a new file gets here.
int createBeside(const QString &path, QByteArray &tempName)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = nativePath(path
                              + QStringLiteral(".%1.tmp").arg(
                                  QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        const int fd = ::open(tempName.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// A regular file, new or old: written to a temporary file beside it, which is then renamed
// over the name. The new content takes the old one's place only when every byte was
// written; a rename replaces whatever stands at the name, a link put there meanwhile
// included, and never writes into a link's target. An earlier file keeps its permissions.
ExportResult replaceFile(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    const QByteArray native = nativePath(path);
    QByteArray tempName;
    const int fd = createBeside(path, tempName);
    if (fd < 0)
        return {path, systemError(errno)};
    struct stat earlier = {};
    if (::stat(native.constData(), &earlier) == 0 && S_ISREG(earlier.st_mode))
        ::fchmod(fd, earlier.st_mode & 07777);

    QFile device;
    ExportResult result {path, {}};
    // Unbuffered: the writers hand over large blocks, and a failing write reports its own
    // error instead of a later flush reporting none.
    if (!device.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::DontCloseHandle))
        result.error = device.errorString();
    else if (!write(device) || !device.flush())
        result.error = device.errorString();
    else if (::fsync(fd) != 0)
        result.error = systemError(errno);
    device.close();
    if (::close(fd) != 0 && result.ok())
        result.error = systemError(errno);
    if (result.ok() && ::rename(tempName.constData(), native.constData()) != 0)
        result.error = systemError(errno);
    if (!result.ok())
        ::unlink(tempName.constData());
    return result;
}

// A character device or a pipe stays what it is: the export goes into it. Only where the
// operator named it, so the wait for a pipe's reader is theirs to choose.
ExportResult writeIntoDevice(const QString &path, const QByteArray &native,
                             const std::function<bool(QIODevice &)> &write)
{
    const int fd = ::open(native.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {path, systemError(errno)};
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        ::close(fd);
        return {path, QStringLiteral("the file changed while it was opened")};
    }
    QFile device;
    if (!device.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {path, device.errorString()};
    }
    return writeThrough(device, path, write);
}

QString notRegular(const struct stat &st)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a symbolic link; not writing through it");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("it is a folder");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("it is a pipe, not a regular file");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("it is a device, not a regular file");
    return QStringLiteral("it is not a regular file");
}

// Where a chain of links named by the operator ends; the path itself when it is no link.
QString linkTarget(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

} // namespace

bool writeFully(QIODevice &out, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 n = out.write(data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool writeFully(QIODevice &out, const QByteArray &data)
{
    return writeFully(out, data.constData(), data.size());
}

ExportResult writeExport(const QString &path, const std::function<bool(QIODevice &)> &write,
                         OutputPlace place)
{
    if (path == QLatin1String("-")) {
        QFile out;
        if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered))
            return {path, out.errorString()};
        return writeThrough(out, path, write);
    }

    const QByteArray native = nativePath(path);
    struct stat st = {};
    if (::lstat(native.constData(), &st) != 0)
        return replaceFile(path, write); // nothing there yet, or the write says why not
    if (S_ISREG(st.st_mode))
        return replaceFile(path, write);
    // Beside a log or in the snapshot folder only a regular file is replaced: a link there
    // could aim the export at any file, and a pipe could hold the window up for good.
    if (place == OutputPlace::Derived)
        return {path, notRegular(st)};
    if (S_ISLNK(st.st_mode)) {
        if (::stat(native.constData(), &st) != 0 || S_ISREG(st.st_mode))
            return replaceFile(linkTarget(path), write); // a dangling link: its target is made
    }
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))
        return writeIntoDevice(path, native, write);
    return {path, notRegular(st)}; // a folder, a block device, a socket
}

QString exportStatusText(const ExportResult &result)
{
    const QString path = QDir::toNativeSeparators(result.path);
    if (result.ok())
        return path + QStringLiteral(" has been written");
    return QStringLiteral("Writing %1 failed: %2").arg(path, result.error);
}

QString exportCancelledText(const QString &path)
{
    return QStringLiteral("Cancelled: nothing was written to %1")
        .arg(QDir::toNativeSeparators(path));
}
