#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// Small pieces of the system's file interface that the readers and writers share.

// The system's text for an error number ("No such file or directory").
QString systemError(int error);

// File names are bytes. A name that is not valid UTF-8 ("lat\xe9.kss" from an older
// system) keeps each stray byte as a lone surrogate U+DC80..U+DCFF, so the exact bytes
// come back from nativePath() when the file is opened, written or reported.
QString pathFromNative(const QByteArray &bytes);
QByteArray nativePath(const QString &path);
// The same name for an 8-bit (Latin-1) file: each byte kept from a name that is not UTF-8
// becomes that byte again, instead of a "?" for a character Latin-1 has not got.
QString latin1Name(const QString &path);

// A path as a file dialog hands it over: the dialog shows each undecodable byte as U+FFFD,
// which names no file. Each such part of the path is looked up among its folder's entries;
// the path comes back unchanged when nothing or more than one entry matches.
QString resolveDisplayedPath(const QString &path);

// The name under which a log is read from standard input.
inline constexpr const char *StandardInputName = "-";

// A file opened for reading without ever waiting: a FIFO nobody writes to, or a device,
// cannot block the open. The name "-" is standard input. Closes itself.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const QString &path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int error() const { return m_error; } // errno of a failed open, 0 otherwise
    int descriptor() const { return m_fd; }
    // Hands the descriptor over; the caller closes it.
    int release();
    const struct stat &status() const { return m_status; }
    bool isRegular() const { return S_ISREG(m_status.st_mode); }
    bool isFolder() const { return S_ISDIR(m_status.st_mode); }

private:
    int m_fd = -1;
    int m_error = 0;
    struct stat m_status
    {
    };
};
