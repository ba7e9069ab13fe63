#include "systemfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

ReadOnlyFile::ReadOnlyFile(const QString &path)
    : m_fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))
{
    if (m_fd < 0) {
        m_error = errno;
    } else if (::fstat(m_fd, &m_status) != 0) {
        m_error = errno;
        ::close(m_fd);
        m_fd = -1;
    }
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int ReadOnlyFile::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}
