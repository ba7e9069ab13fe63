/*
 * Turns the feed's signals into lines on the error stream. Stored batches add to two running
 * counts, which sayStored prints and resets when a line is due. A wait is remembered until the
 * next batch is stored, so that batch is announced at once. At the end, finished flushes the
 * counts and then sums up from the feed's own totals.
 */
#include "feedreport.h"

#include "archivefeed.h"
#include "commandio.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

FeedReport::FeedReport(ArchiveFeed &feed, std::FILE *err) : m_feed(feed), m_err(err)
{
    QObject::connect(&feed, &ArchiveFeed::connected, [this] {
        printLine(m_err, "archive " + m_feed.name().toUtf8() + ": connected");
        // A reason seen before this connection is printed again if it returns after it.
        m_lastWhy.clear();
    });
    QObject::connect(&feed, &ArchiveFeed::caughtUp, [this](const QString &log, std::uint64_t n) {
        printLine(m_err,
                  shown(log)
                      + QStringLiteral(": left unstored by an earlier run; %1 receptions "
                                       "stored now")
                            .arg(n)
                            .toUtf8());
    });
    QObject::connect(&feed, &ArchiveFeed::waiting,
                     [this](std::uint64_t frames, const QString &why, int retryIn) {
                         // Set before the repeat check, so even a wait that prints nothing makes
                         // the next stored line immediate.
                         m_waited = true;
                         // libpq's reasons run over lines, and a journal line is one.
                         const QByteArray reason = why.simplified().toUtf8();
                         if (reason == m_lastWhy)
                             return;
                         m_lastWhy = reason;
                         printLine(m_err,
                                   QStringLiteral("cannot store: %1; %2 frame%3 waiting, trying "
                                                  "again every few seconds (next in %4 s)")
                                       .arg(why.simplified())
                                       .arg(frames)
                                       .arg(frames == 1 ? "" : "s")
                                       .arg(retryIn)
                                       .toUtf8());
                     });
    QObject::connect(&feed, &ArchiveFeed::stored, [this](std::uint64_t frames, std::uint64_t n) {
        m_frames += frames;
        m_new += n;
        // The timer is invalid until the first line, so the first batch is reported at once. With
        // batches of 10 at 0, 20 and 61 seconds, the lines say 10 and then 20.
        sayStored(m_waited || !m_sinceSaid.isValid(), m_waited);
        m_waited = false;
    });
}

void FeedReport::sayStored(bool now, bool afterWait)
{
    // With now set, the timer is not consulted, so it need not have been started.
    if (m_frames == 0 || (!now && m_sinceSaid.elapsed() < 60'000))
        return;
    printLine(m_err,
              QStringLiteral("stored %1 reception%2 (%3 new)%4")
                  .arg(m_frames)
                  .arg(m_frames == 1 ? QString() : QStringLiteral("s"))
                  .arg(m_new)
                  .arg(afterWait ? QStringLiteral(", all that waited") : QString())
                  .toUtf8());
    m_frames = m_new = 0;
    m_sinceSaid.start();
}

void FeedReport::finished(bool allStored, const QString &recording, std::uint64_t recordedBeacons)
{
    // Flushes what the once-a-minute limit still holds back, before the totals.
    sayStored(true, false);
    const std::uint64_t total = m_feed.storedFrames();
    QString line = QStringLiteral("%1 receptions stored into %2; ").arg(total).arg(m_feed.name());
    if (allStored) {
        line += QStringLiteral("none waiting");
    } else {
        // The frames that wait are the newest taken; those past what the recording holds
        // are in memory only, and go with the program.
        const std::uint64_t waiting = m_feed.waitingFrames();
        const std::uint64_t taken = m_feed.takenFrames();
        // With 100 taken, 90 recorded and 15 waiting, 10 are lost and 5 wait for the next run.
        // With only 4 waiting, all 4 are lost. The comparison keeps the unsigned subtraction from
        // wrapping when the recording holds at least as many as were taken.
        const std::uint64_t lost
            = taken > recordedBeacons ? std::min(waiting, taken - recordedBeacons) : 0;
        QStringList parts;
        if (waiting > lost)
            parts << QStringLiteral("%1 frames wait in %2 for the next run")
                         .arg(waiting - lost)
                         .arg(QFileInfo(recording).fileName());
        if (lost > 0)
            parts << QStringLiteral("%1 frames were neither recorded nor stored (the recording "
                                    "stopped)")
                         .arg(lost);
        line += parts.join(QStringLiteral("; "));
        if (const QString why = m_feed.lastProblem().simplified(); !why.isEmpty())
            line += QStringLiteral(" (%1)").arg(why);
    }
    printLine(m_err, line.toUtf8());
    // Printed even when everything was stored, since closing can fail on its own.
    if (const QString problem = m_feed.closeProblem(); !problem.isEmpty())
        printLine(m_err, problem.toUtf8());
}
