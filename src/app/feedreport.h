#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <cstdio>

class ArchiveFeed;

// The time a stop signal leaves for what waits to be stored before the run ends anyway,
// leaving it in the recording for the next run.
inline constexpr std::chrono::seconds StoreOnStop {5};

// What storing live frames does, as lines on standard error (the journal, for a service):
// each connection to the archive, what an earlier run left and is now stored, why frames
// wait (again when the reason changes), and what was stored, at most a line a minute while
// frames come and at once after a wait.
class FeedReport
{
public:
    FeedReport(ArchiveFeed &feed, std::FILE *err);
    // The last line: what was stored in all, and what waits in the recording for the next
    // run, which holds the first recordedBeacons frames received; the rest, if any waits,
    // is said as neither recorded nor stored.
    void finished(bool allStored, const QString &recording, std::uint64_t recordedBeacons);

private:
    void sayStored(bool now, bool afterWait);

    ArchiveFeed &m_feed;
    std::FILE *m_err;
    QByteArray m_lastWhy;
    QElapsedTimer m_sinceSaid;
    std::uint64_t m_frames = 0; // stored since the last line
    std::uint64_t m_new = 0;
    bool m_waited = false;
};
