#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// How far a load has come, as the window's progress strip says it. A batch of logs counts as
// one by its bytes: what was read of every file whose size was known when the batch started.
// An archive counts its frames against the store's estimate. Where that cannot be told (a
// pipe or a device being read, an archive read by time range) there is no percentage, and
// the strip only shows that the load goes on. No widgets: the strip draws what this says.
class LoadProgress
{
public:
    struct Log
    {
        QString path;
        std::optional<std::uint64_t> size; // none for a pipe or a device
    };
    // The logs as they stand now: a regular file's size, nothing for anything else.
    static std::vector<Log> logsAt(const QStringList &paths);

    void startLogs(std::vector<Log> logs);
    // index: 0 for the batch's first log.
    void startFile(std::size_t index);
    // Bytes read of the file being read, as the reader hands them on.
    void addBytes(std::uint64_t bytes) { m_fileBytes += bytes; }
    void startArchive(const QString &name, std::optional<std::size_t> estimatedFrames);
    void setFrames(std::size_t frames) { m_frames = frames; }

    // 0 to 100; nothing when how far the load is cannot be told.
    std::optional<int> percent() const;
    // What is being read: "pass3.kss", "pass3.kss (2 of 5)", "mission.db: 81920 frames".
    QString label() const;
    // The path or archive being read, whole.
    QString source() const;

private:
    enum class Kind { Logs, Archive };
    Kind m_kind = Kind::Logs;
    std::vector<Log> m_logs;
    std::size_t m_file = 0;
    std::uint64_t m_fileBytes = 0; // read of the current file
    std::uint64_t m_doneBytes = 0; // read of the batch's earlier files of known size
    QString m_archive;
    std::optional<std::size_t> m_estimate;
    std::size_t m_frames = 0;
};
