#include "feedreport.h"

#include "archivefeed.h"
#include "commandio.h"

#include <QFileInfo>

FeedReport::FeedReport(ArchiveFeed &feed, std::FILE *err) : m_feed(feed), m_err(err)
{
    QObject::connect(&feed, &ArchiveFeed::connected, [this] {
        printLine(m_err, "archive " + m_feed.name().toUtf8() + ": connected");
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
                         m_waited = true;
                         // libpq's reasons run over lines, and a journal line is one.
                         const QByteArray reason = why.simplified().toUtf8();
                         if (reason == m_lastWhy)
                             return;
                         m_lastWhy = reason;
                         printLine(m_err,
                                   QStringLiteral("cannot store: %1; %2 frames waiting, trying "
                                                  "again every few seconds (next in %3 s)")
                                       .arg(why.simplified())
                                       .arg(frames)
                                       .arg(retryIn)
                                       .toUtf8());
                     });
    QObject::connect(&feed, &ArchiveFeed::stored, [this](std::uint64_t frames, std::uint64_t n) {
        m_frames += frames;
        m_new += n;
        sayStored(m_waited || !m_sinceSaid.isValid(), m_waited);
        m_waited = false;
    });
}

void FeedReport::sayStored(bool now, bool afterWait)
{
    if (m_frames == 0 || (!now && m_sinceSaid.elapsed() < 60'000))
        return;
    printLine(m_err,
              QStringLiteral("stored %1 frame%2 (%3 new)%4")
                  .arg(m_frames)
                  .arg(m_frames == 1 ? QString() : QStringLiteral("s"))
                  .arg(m_new)
                  .arg(afterWait ? QStringLiteral(", all that waited") : QString())
                  .toUtf8());
    m_frames = m_new = 0;
    m_sinceSaid.start();
}

void FeedReport::finished(bool allStored, const QString &recording)
{
    sayStored(true, false);
    const std::uint64_t total = m_feed.storedFrames();
    if (allStored)
        printLine(m_err,
                  QStringLiteral("%1 frames stored into %2; none waiting")
                      .arg(total)
                      .arg(m_feed.name())
                      .toUtf8());
    else
        printLine(m_err,
                  QStringLiteral("%1 frames stored into %2; %3 frames wait in %4 for "
                                 "the next run")
                      .arg(total)
                      .arg(m_feed.name())
                      .arg(m_feed.waitingFrames())
                      .arg(QFileInfo(recording).fileName())
                      .toUtf8());
}
