/*
 * Keeps a recording on a plain file descriptor, with m_fd below 0 meaning closed. create() or
 * createIn() opens it, write() appends until everything is out or an error stops it, and close()
 * or discardIfEmpty() ends it. m_size moves only when a write finishes or fails, because the cut
 * after a failure is reckoned from it.
 */
#include "recordingfile.h"

#include "kissscanner.h"
#include "livereceiver.h"
#include "systemfile.h"

#include <QDir>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

RecordingFile::~RecordingFile()
{
    close();
}

bool RecordingFile::create(const QString &path)
{
    close();
    m_path = path;
    m_written = false;
    m_size = 0;
    m_standardOutput = path == QLatin1String("-");
    // Standard output is duplicated, so close() ends only the copy. For a file, O_EXCL makes an
    // existing one fail with EEXIST, which createIn() relies on.
    m_fd = m_standardOutput
        ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
        : ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    m_error = m_fd < 0 ? systemError(errno) : QString();
    return m_fd >= 0;
}

bool RecordingFile::createIn(const QString &folder, const QDateTime &utcStart)
{
    if (!QDir().mkpath(folder)) {
        m_path = folder;
        m_error = QStringLiteral("cannot make the folder");
        return false;
    }
    const QString name = recordingName(utcStart);
    for (int n = 1; n <= 100; ++n) {
        QString candidate = name;
        // The ending ".kss" is 4 characters long, so with n = 2 the number goes in front of it:
        // "-2.kss".
        if (n > 1)
            candidate.insert(candidate.size() - 4, QStringLiteral("-%1").arg(n));
        // Only a taken name leads to the next number; any other error ends the search with that
        // error kept.
        if (create(QDir(folder).filePath(candidate)) || m_error != systemError(EEXIST))
            return isOpen();
    }
    return false;
}

bool RecordingFile::write(const QByteArray &bytes)
{
    if (m_fd < 0)
        return false;
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const auto n = ::write(m_fd, p, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk.
            m_error = systemError(n < 0 ? errno : ENOSPC);
            // What went out is kept up to its last whole block, so the recording ends on
            // one: no block torn in two, and the caller knows which frames it holds.
            // Every block has its own opening and closing FEND, and none inside.
            const auto done = static_cast<std::size_t>(bytes.size() - left);
            // With FENDs at 0, 9, 10 and 19 and 15 bytes out, the second FEND sets whole to 10 and
            // the torn block from 10 on is cut.
            std::size_t whole = 0;
            std::size_t fends = 0;
            for (std::size_t i = 0; i < done; ++i)
                if (static_cast<std::uint8_t>(bytes[qsizetype(i)]) == kiss::Fend
                    && ++fends % 2 == 0)
                    whole = i + 1;
            m_keptOfFailedWrite = m_standardOutput ? done : whole;
            if (!m_standardOutput)
                (void)::ftruncate(m_fd, static_cast<off_t>(m_size + whole));
            m_size += m_keptOfFailedWrite;
            return false;
        }
        p += n;
        left -= n;
        m_written = true;
    }
    m_size += static_cast<std::uint64_t>(bytes.size());
    return true;
}

void RecordingFile::discardIfEmpty()
{
    // Asked before close() clears it. After a create() that failed because the file exists this is
    // false, so that file is not removed.
    const bool open = isOpen();
    close();
    if (open && !m_written && !m_standardOutput)
        ::unlink(nativePath(m_path).constData());
}

QString RecordingFile::shownPath() const
{
    return m_standardOutput ? QStringLiteral("standard output") : QDir::toNativeSeparators(m_path);
}

void RecordingFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
