/*
 * Sorts a batch of log paths and reads the logs one after another onto the end of one frame table,
 * keeping a result for each file.
 */
#include "decodersession.h"

#include <algorithm>

QStringList openOrder(QStringList paths)
{
    // Ties under case folding keep a fixed order, so a batch always reads the same way.
    std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return paths;
}

FileReadResult DecoderSession::readKissLog(const QString &path,
                                           const KissLogReader::KeepReading &keepReading,
                                           const KissLogReader::SeeBytes &seeBytes)
{
    // The path is noted before the read, so a log that can't be read still counts among the load's
    // files, at the same index as its result.
    m_currentFile = path;
    m_loadFiles << path;
    m_loadResults.push_back(m_reader.read(path, m_frames, keepReading, seeBytes));
    return m_loadResults.back();
}

std::vector<FileReadResult> DecoderSession::loadBatch(const QStringList &paths,
                                                      const KissLogReader::KeepReading &keepReading)
{
    resetFrames();
    for (const auto &path : openOrder(paths))
        readKissLog(path, keepReading);
    return m_loadResults;
}
