#pragma once

#include <QString>

#include <sys/stat.h>

// Small pieces of the system's file interface that the readers and writers share.

// The system's text for an error number ("No such file or directory").
QString systemError(int error);

// A file opened for reading without ever waiting: a FIFO nobody writes to, or a device,
// cannot block the open. Closes itself.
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
