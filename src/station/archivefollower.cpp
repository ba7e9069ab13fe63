#include "archivefollower.h"

#include "archive.h"
#include "frameorder.h"
#include "systemfile.h"

#include <QFileInfo>

#include <chrono>
#include <optional>
#include <utility>

#include <sys/stat.h>

namespace {

// How long a wait for news lasts before the archive is read anyway: a notification can be
// lost with a connection, and an SQLite file sends none.
constexpr int LookAgainMs = 500;

} // namespace

ArchiveFollower::ArchiveFollower(const ArchiveLocation &location, std::int64_t afterFrame,
                                 const std::optional<QDateTime> &from,
                                 const std::optional<QDateTime> &to, QObject *parent)
    : QObject(parent), m_location(location), m_afterFrame(afterFrame), m_from(from), m_to(to)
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

std::size_t ArchiveFollower::takeArrived(FrameTable &table, std::size_t &tracked)
{
    std::vector<FrameTable> arrived;
    {
        std::lock_guard lock(m_mutex);
        arrived.swap(m_arrived);
    }
    if (arrived.empty())
        return 0;
    FrameTable all = std::move(arrived.front());
    for (std::size_t b = 1; b < arrived.size(); ++b) {
        const FrameTable &batch = arrived[b];
        for (std::size_t n = 1; n <= batch.count(); ++n) {
            all.beginSource(batch.sourcePath(n));
            all.append(BeaconFrame(batch.frame(n)), batch.rxTime(n));
        }
    }
    mergeInOnBoardOrder(table, all, tracked);
    return all.count();
}

QMap<QString, QString> ArchiveFollower::stationsHeard() const
{
    std::lock_guard lock(m_mutex);
    return m_stations;
}

namespace {

// Which file an SQLite archive is, beyond its name: a restore puts another in its place.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QString &file)
{
    struct stat st = {};
    if (::stat(nativePath(file).constData(), &st) != 0)
        return std::nullopt;
    return std::pair(st.st_dev, st.st_ino);
}

} // namespace

void ArchiveFollower::work()
{
    std::unique_ptr<Archive> archive;
    std::int64_t afterReception = 0;
    std::optional<std::pair<dev_t, ino_t>> openedFile;
    const bool sqlite = m_location.kind == ArchiveLocation::Kind::Sqlite;
    bool failing = false;
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        const std::int64_t afterFrame = m_afterFrame;
        lock.unlock();
        QString error;
        QString replacedWhy;
        bool ok = true;
        if (!archive) {
            archive = std::make_unique<Archive>();
            // The file as it is before it is opened: one replaced in between is the one read.
            const auto identity = sqlite ? fileIdentity(m_location.file) : std::nullopt;
            ok = archive->open(m_location, Archive::Access::Read, error);
            if (ok && sqlite && openedFile && identity && *identity != *openedFile)
                replacedWhy = QStringLiteral("%1 was replaced").arg(m_location.file);
            if (ok)
                openedFile = identity;
        } else {
            archive->waitForChange(LookAgainMs);
            if (const auto now = sqlite ? fileIdentity(m_location.file) : openedFile;
                now != openedFile) {
                // Gone: waited for as for a server away. Another file: read from its start.
                if (now) {
                    replacedWhy = QStringLiteral("%1 was replaced").arg(m_location.file);
                } else {
                    ok = false;
                    error = QStringLiteral("%1 is gone").arg(m_location.file);
                }
            }
        }
        FrameTable frames;
        ArchiveLoad newer;
        std::vector<StationHeard> heard;
        if (ok && replacedWhy.isEmpty()) {
            // An archive whose newest frame is older than what was read has lost frames.
            const auto newest = archive->newestFrameId();
            if (newest && *newest < afterFrame)
                replacedWhy = QStringLiteral("%1 holds fewer frames than were read from it")
                                  .arg(archive->name());
        }
        if (ok && replacedWhy.isEmpty()) {
            newer = archive->loadNewer(frames, afterFrame, m_from, m_to);
            ok = newer.ok;
            error = newer.error;
        }
        if (ok && replacedWhy.isEmpty()) {
            heard = archive->stationsHeard(afterReception, error);
            ok = error.isEmpty();
        }
        lock.lock();
        if (!replacedWhy.isEmpty()) {
            QMetaObject::invokeMethod(this, [this, replacedWhy] { emit replaced(replacedWhy); });
            // The window starts again from the new archive; until it does, nothing is read.
            m_wake.wait(lock, [this] { return m_stop; });
            break;
        }
        if (!ok) {
            archive.reset();
            failing = true;
            QMetaObject::invokeMethod(this, [this, error] { emit failed(error); });
            m_wake.wait_for(lock, std::chrono::seconds(2), [this] { return m_stop; });
            continue;
        }
        if (std::exchange(failing, false))
            QMetaObject::invokeMethod(this, [this] { emit recovered(); });
        m_afterFrame = std::max(m_afterFrame, newer.lastFrameId);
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
