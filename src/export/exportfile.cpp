#include "exportfile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

ExportResult writeThrough(QFile &device, const QString &path,
                          const std::function<bool(QIODevice &)> &write)
{
    ExportResult result {path, {}};
    if (!write(device) || !device.flush())
        result.error = device.errorString();
    return result;
}

// A regular file, new or old: through a temporary file beside it that is renamed over it.
// The rename replaces whatever stands at the name, a link put there meanwhile included, and
// never writes into a link's target.
ExportResult writeAtomically(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    ExportResult result {path, {}};
    QSaveFile file(path);
    // Unbuffered: the writers hand over large blocks, and a failing write reports its own
    // error instead of a later flush reporting none.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        result.error = file.errorString();
        return result;
    }
    if (!write(file)) {
        result.error = file.errorString();
        file.cancelWriting();
        return result;
    }
    if (!file.commit())
        result.error = file.errorString();
    return result;
}

// A character device or a pipe stays what it is: the export goes into it.
ExportResult writeIntoDevice(const QString &path, const QByteArray &native, bool isPipe,
                             OutputPlace place, const std::function<bool(QIODevice &)> &write)
{
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    if (place == OutputPlace::Derived)
        flags |= O_NOFOLLOW;
    // A pipe without a reader would block the open; the window must not wait on it.
    int fd = ::open(native.constData(), flags | (isPipe ? O_NONBLOCK : 0));
    if (fd < 0 && errno == ENXIO && place == OutputPlace::Named)
        fd = ::open(native.constData(), flags);
    if (fd < 0) {
        const int error = errno;
        return {path,
                error == ENXIO ? QStringLiteral("no program is reading from the pipe")
                               : systemError(error)};
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        ::close(fd);
        return {path, QStringLiteral("the file changed while it was opened")};
    }
    if (isPipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile device;
    if (!device.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {path, device.errorString()};
    }
    return writeThrough(device, path, write);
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

    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::lstat(native.constData(), &st) != 0)
        return writeAtomically(path, write); // nothing there yet, or the save says why not
    if (S_ISLNK(st.st_mode)) {
        if (place == OutputPlace::Derived)
            return {path, QStringLiteral("it is a symbolic link; not writing through it")};
        if (::stat(native.constData(), &st) != 0)
            return writeAtomically(path, write); // a dangling link: its target is made
    }
    if (S_ISREG(st.st_mode))
        return writeAtomically(path, write);
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))
        return writeIntoDevice(path, native, S_ISFIFO(st.st_mode), place, write);
    if (S_ISDIR(st.st_mode))
        return {path, QStringLiteral("it is a folder")};
    return {path, QStringLiteral("it is not a regular file, a character device or a pipe")};
}

QString exportStatusText(const ExportResult &result)
{
    const QString path = QDir::toNativeSeparators(result.path);
    if (result.ok())
        return path + QStringLiteral(" has been written");
    return QStringLiteral("Writing %1 failed: %2").arg(path, result.error);
}
