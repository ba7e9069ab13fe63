#pragma once

#include "archivelocation.h"
#include "archivestore.h"
#include "frametable.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// Follows an archive that stations store into: frames stored after a given one are read as
// they come, and each station's latest reception. The database is read on a thread of its
// own: PostgreSQL tells it when an import commits, an SQLite file is looked at twice a
// second. A database that goes away is tried again.
class ArchiveFollower : public QObject
{
    Q_OBJECT
public:
    // Frames of the on-board time range given (either end open), as the load was.
    ArchiveFollower(const ArchiveLocation &location, std::int64_t afterFrame,
                    const std::optional<QDateTime> &from = std::nullopt,
                    const std::optional<QDateTime> &to = std::nullopt, QObject *parent = nullptr);
    ~ArchiveFollower() override;

    void start();
    // Adds the frames that arrived since the last call to table, kept in on-board time order
    // (see mergeInOnBoardOrder; each source named); how many. The frame that was at tracked
    // is there afterwards.
    std::size_t takeArrived(FrameTable &table, std::size_t &tracked);
    // Station and its latest reception time, of every station heard.
    QMap<QString, QString> stationsHeard() const;
    QString name() const { return m_location.text(); }

signals:
    // Frames or receptions arrived (see takeArrived and stationsHeard).
    void arrived();
    // The archive could not be read; tried again in a few seconds.
    void failed(const QString &why);
    // It is read again after a failure.
    void recovered();
    // The archive is not the one the frames so far came from: its SQLite file was replaced,
    // or it lost frames (a restore). What is loaded no longer stands for it.
    void replaced(const QString &why);

private:
    void work();

    const ArchiveLocation m_location;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<FrameTable> m_arrived;
    QMap<QString, QString> m_stations;
    std::int64_t m_afterFrame;
    const std::optional<QDateTime> m_from;
    const std::optional<QDateTime> m_to;
    bool m_stop = false;
    std::thread m_worker;
};
