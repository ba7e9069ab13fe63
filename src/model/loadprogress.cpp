#include "loadprogress.h"

#include <QFileInfo>

#include <algorithm>

std::vector<LoadProgress::Log> LoadProgress::logsAt(const QStringList &paths)
{
    std::vector<Log> logs;
    logs.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // A link to a regular file reads as one; a pipe grows for as long as it is written.
        logs.push_back({path,
                        info.isFile() ? std::optional(static_cast<std::uint64_t>(info.size()))
                                      : std::nullopt});
    }
    return logs;
}

void LoadProgress::startLogs(std::vector<Log> logs)
{
    m_kind = Kind::Logs;
    m_logs = std::move(logs);
    m_file = 0;
    m_fileBytes = 0;
    m_doneBytes = 0;
}

void LoadProgress::startFile(std::size_t index)
{
    // What the earlier files gave is counted at most at their size: a log that grew while
    // it was read must not take the bar past the end.
    for (std::size_t i = m_file; i < index && i < m_logs.size(); ++i) {
        if (const auto size = m_logs[i].size)
            m_doneBytes += i == m_file ? std::min(m_fileBytes, *size) : *size;
    }
    m_file = index;
    m_fileBytes = 0;
}

void LoadProgress::startArchive(const QString &name, std::optional<std::size_t> estimatedFrames)
{
    m_kind = Kind::Archive;
    m_logs.clear();
    m_archive = name;
    m_estimate = estimatedFrames;
    m_frames = 0;
}

std::optional<int> LoadProgress::percent() const
{
    if (m_kind == Kind::Archive) {
        if (!m_estimate || *m_estimate == 0)
            return std::nullopt;
        // An estimate may be short of the rows: the bar never says done before the end.
        return static_cast<int>(std::min<std::size_t>(99, m_frames * 100 / *m_estimate));
    }
    if (m_file >= m_logs.size() || !m_logs[m_file].size)
        return std::nullopt;
    std::uint64_t total = 0;
    for (const Log &log : m_logs)
        total += log.size.value_or(0);
    if (total == 0)
        return 0;
    const std::uint64_t done = m_doneBytes + std::min(m_fileBytes, *m_logs[m_file].size);
    return static_cast<int>(std::min<std::uint64_t>(100, done * 100 / total));
}

QString LoadProgress::label() const
{
    if (m_kind == Kind::Archive)
        return QStringLiteral("%1: %2 frames").arg(m_archive).arg(m_frames);
    if (m_file >= m_logs.size())
        return {};
    const QString name = QFileInfo(m_logs[m_file].path).fileName();
    if (m_logs.size() == 1)
        return name;
    return QStringLiteral("%1 (%2 of %3)").arg(name).arg(m_file + 1).arg(m_logs.size());
}

QString LoadProgress::source() const
{
    if (m_kind == Kind::Archive)
        return m_archive;
    return m_file < m_logs.size() ? m_logs[m_file].path : QString();
}
