#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

// The recording of a live connection: a KISS log that only grows. Every write goes to the
// system at once, so a crash loses at most the frame being written. It never replaces a
// file that is already there.
class RecordingFile
{
public:
    RecordingFile() = default;
    ~RecordingFile();
    RecordingFile(const RecordingFile &) = delete;
    RecordingFile &operator=(const RecordingFile &) = delete;

    // Creates the file at path; false (see errorText) when it exists or cannot be made. "-"
    // is standard output, which is written to as it is and never removed.
    bool create(const QString &path);
    // Creates corvex-YYYYMMDD-HHMMSS.kss for the start in folder (made when missing), with
    // "-2", "-3", ... before ".kss" when that name is taken.
    bool createIn(const QString &folder, const QDateTime &utcStart);
    bool isOpen() const { return m_fd >= 0; }
    bool isStandardOutput() const { return m_standardOutput; }
    // Bytes of whole KISS blocks. On a failure (a full disk) the recording keeps the whole
    // blocks that went out, keptOfFailedWrite() bytes of them.
    bool write(const QByteArray &bytes);
    qsizetype keptOfFailedWrite() const { return qsizetype(m_keptOfFailedWrite); }
    void close();
    // Closes the file and removes it when nothing was written: a connection that never
    // came about leaves no empty log behind.
    void discardIfEmpty();

    const QString &path() const { return m_path; }
    // Where the recording goes, as a person reads it: the path, or "standard output".
    QString shownPath() const;
    // Whether anything reached the file: a discarded recording is not there.
    bool wasWritten() const { return m_written; }
    const QString &errorText() const { return m_error; }

private:
    int m_fd = -1;
    bool m_written = false;
    std::uint64_t m_size = 0; // of what the file holds
    std::uint64_t m_keptOfFailedWrite = 0;
    bool m_standardOutput = false;
    QString m_path;
    QString m_error;
};
