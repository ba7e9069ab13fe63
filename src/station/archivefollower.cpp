#include "archivefollower.h"

#include "archive.h"

#include <chrono>

namespace {

// How long a wait for news lasts before the archive is read anyway: a notification can be
// lost with a connection, and an SQLite file sends none.
constexpr int LookAgainMs = 500;

} // namespace

ArchiveFollower::ArchiveFollower(const ArchiveLocation &location, std::int64_t afterFrame,
                                 QObject *parent)
    : QObject(parent), m_location(location), m_afterFrame(afterFrame)
{
}

ArchiveFollower::~ArchiveFollower()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void ArchiveFollower::start()
{
    m_worker = std::thread([this] { work(); });
}

std::size_t ArchiveFollower::takeArrived(FrameTable &table)
{
    std::vector<FrameTable> arrived;
    {
        std::lock_guard lock(m_mutex);
        arrived.swap(m_arrived);
    }
    std::size_t added = 0;
    for (const FrameTable &batch : arrived) {
        const QString *source = nullptr;
        for (std::size_t n = 1; n <= batch.count(); ++n) {
            if (&batch.sourcePath(n) != source) {
                source = &batch.sourcePath(n);
                table.beginSource(*source);
            }
            const FrameTable::RawFrame raw = batch.frame(n);
            table.append(BeaconFrame(raw), batch.rxTime(n));
            ++added;
        }
    }
    return added;
}

QMap<QString, QString> ArchiveFollower::stationsHeard() const
{
    std::lock_guard lock(m_mutex);
    return m_stations;
}

void ArchiveFollower::work()
{
    std::unique_ptr<Archive> archive;
    std::int64_t afterReception = 0;
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        const std::int64_t afterFrame = m_afterFrame;
        lock.unlock();
        QString error;
        bool ok = true;
        if (!archive) {
            archive = std::make_unique<Archive>();
            ok = archive->open(m_location, Archive::Access::Read, error);
        } else {
            archive->waitForChange(LookAgainMs);
        }
        FrameTable frames;
        ArchiveLoad newer;
        std::vector<StationHeard> heard;
        if (ok) {
            newer = archive->loadNewer(frames, afterFrame);
            ok = newer.ok;
            error = newer.error;
        }
        if (ok) {
            heard = archive->stationsHeard(afterReception, error);
            ok = error.isEmpty();
        }
        lock.lock();
        if (!ok) {
            archive.reset();
            QMetaObject::invokeMethod(this, [this, error] { emit failed(error); });
            m_wake.wait_for(lock, std::chrono::seconds(2), [this] { return m_stop; });
            continue;
        }
        m_afterFrame = newer.lastFrameId;
        for (const StationHeard &h : heard) {
            afterReception = std::max(afterReception, h.lastReception);
            QString &last = m_stations[h.station];
            last = std::max(last, h.lastRxTime);
        }
        const bool news = !frames.isEmpty() || !heard.empty();
        if (!frames.isEmpty())
            m_arrived.push_back(std::move(frames));
        if (news)
            QMetaObject::invokeMethod(this, [this] { emit arrived(); });
    }
}
