#pragma once

#include "frametable.h"
#include "kisslogreader.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

// The order in which a batch of logs is read: ascending full path, letter case ignored.
QStringList openOrder(QStringList paths);

// Owns everything a load leaves behind for the rest of the program: the frame table, the
// reader with its last reception time, the file read last and the paths the exports wrote.
// Front-ends read and change that state only through this class.
class DecoderSession
{
public:
    const FrameTable &frames() const { return m_frames; }

    // Empties the frame table before a new load.
    void resetFrames()
    {
        m_frames.clear();
        m_loadFiles.clear();
        m_loadResults.clear();
        m_archiveLoad = false;
    }

    // Reads one file onto the end of the frame table; the result says how it went.
    // seeBytes is shown each chunk as it is read (how far a long read has come).
    FileReadResult readKissLog(const QString &path,
                               const KissLogReader::KeepReading &keepReading = {},
                               const KissLogReader::SeeBytes &seeBytes = {});
    // resetFrames(), then every path in open order. keepReading is asked as each file is
    // read (see KissLogReader::read); returning false stops this file, not the batch.
    // seeBytes is shown every chunk as it is read.
    std::vector<FileReadResult> loadBatch(const QStringList &paths,
                                          const KissLogReader::KeepReading &keepReading = {},
                                          const KissLogReader::SeeBytes &seeBytes = {});

    // A new load whose frames come from a TNC and are recorded to the given log: the
    // recording counts as the load's file (no export replaces it). The live receiver
    // appends to liveFrames() from then on.
    void startLive(const QString &recording)
    {
        resetFrames();
        m_currentFile = recording;
        m_loadFiles << recording;
        m_frames.beginSource(recording);
    }
    FrameTable &liveFrames() { return m_frames; }
    // A load taken from an archive: its frames replace the table; the archive counts as the
    // load's file, and what reading it came to is the load report's one row.
    void startArchive(const QString &archive, FrameTable frames, FileReadResult read)
    {
        resetFrames();
        m_currentFile = archive;
        m_loadFiles << archive;
        m_frames = std::move(frames);
        read.path = archive;
        read.opened = true;
        read.beacons = m_frames.count();
        read.firstFrame = m_frames.isEmpty() ? 0 : 1;
        read.lastFrame = m_frames.count();
        m_loadResults.push_back(read);
        m_archiveLoad = true;
    }
    // Whether this load read a log to its end (none of its beacons needed): its reports are
    // then those of a log, empty or not. An archive, a TNC or an Open that read nothing has
    // none.
    bool readALog() const
    {
        return !m_archiveLoad
            && std::any_of(m_loadResults.begin(), m_loadResults.end(),
                           [](const FileReadResult &r) { return r.opened && !r.readFailed; });
    }

    // The load on show came from an archive.
    bool isArchiveLoad() const { return m_archiveLoad; }
    const QString &currentFile() const { return m_currentFile; }
    // Every log this load has read or tried to read, in the order read; no export may
    // replace one of them.
    const QStringList &loadFiles() const { return m_loadFiles; }
    // How reading each of them went, in the same order; what the load report is made of.
    const std::vector<FileReadResult> &loadResults() const { return m_loadResults; }
    const QString &imagePath() const { return m_imagePath; }
    void setImagePath(const QString &path) { m_imagePath = path; }
    const QString &tlmPath() const { return m_tlmPath; }
    void setTlmPath(const QString &path) { m_tlmPath = path; }
    const QString &csvPath() const { return m_csvPath; }
    void setCsvPath(const QString &path) { m_csvPath = path; }

private:
    FrameTable m_frames;
    KissLogReader m_reader;
    QString m_currentFile;
    QStringList m_loadFiles;
    std::vector<FileReadResult> m_loadResults;
    QString m_imagePath;
    QString m_tlmPath;
    QString m_csvPath;
    bool m_archiveLoad = false;
};
