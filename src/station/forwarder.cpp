/*
 * Posts each received frame as a form to every configured server, and keeps on disk, in a mark per
 * recording and server, which frames are settled so that a later run can post the rest. Frames
 * enter through takeNew or takeFrames, wait in a queue per server, go out through sendNext and
 * come back through done, which settles them or leaves them for a retry after a pause.
 * startRecording ties the frames that follow to a recording, so it comes before them; finish ends
 * the run. The queues, journals and counts are shared by all these steps without a lock, so calls
 * must not overlap across threads.
 */
#include "forwarder.h"

#include "frametable.h"
#include "kisslogreader.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>

namespace {

// Posts under way to one server at a time: enough to keep up with any pass over a slow
// link, few enough not to flood a community server.
constexpr int InFlight = 4;
constexpr int LongestPause = 60; // seconds between attempts at a server that stays away
// Also how much a killed run can repeat: frames settled since the last save are still open in the
// mark and are posted again.
constexpr int MarksEveryMs = 1000;
// In bytes. resume does not load a larger file, and treats it like one it cannot parse.
constexpr qint64 LargestMark = 64 * 1024 * 1024;

// A recorded frame's reception time: the second the recording gives it.
QDateTime recordedTime(const QString &rxTime, const QDateTime &otherwise)
{
    // Seconds count from the start of 2000 in UTC, so 86400 gives 2000-01-02 00:00. A time that
    // does not parse falls back to otherwise, for which resume passes the file's modification
    // time.
    const auto seconds = receptionSeconds(rxTime);
    if (!seconds)
        return otherwise;
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(*seconds);
}

QString plural(std::uint64_t n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

// What a server has settled of one recording's beacons, and how many of them still wait in
// the queue.
struct Forwarder::Journal
{
    QString recording;
    QString mark;
    ForwardProgress progress;
    // Equals the number of posts in the server's queue that point here. Whatever queues a post
    // raises it and settle lowers it; saveMarks frees an earlier run's journal at zero, so a count
    // too low would leave posts with a dangling pointer.
    std::size_t queued = 0;
    bool current = false; // this run's recording, which grows
    // The progress differs from the mark on disk. It stays set when a write fails, so the next
    // save tries again.
    bool changed = false;
};

struct Forwarder::Post
{
    // Finds the post again when its answer comes. A pointer or index would not do, as the queue
    // loses entries from the front and the middle meanwhile.
    std::uint64_t id = 0;
    QByteArray form;
    bool underWay = false;
    Journal *journal = nullptr; // none: no recording keeps it
    // One-based place of the frame in its recording, the number under which the mark settles it.
    std::uint64_t beacon = 0;
};

// Held by pointer and never moved, since the pause timer and the answer callbacks keep its
// address.
struct Forwarder::Server
{
    QUrl url;
    QString shown;
    QString key;
    // Oldest first. A post under way stays in it until its answer settles it, so a failed one
    // keeps its place.
    std::deque<Post> queue;
    std::vector<std::unique_ptr<Journal>> journals; // earlier runs' first, this run's last
    Journal *current = nullptr;
    std::uint64_t lastId = 0;
    int inFlight = 0;
    // Failed posts since the last one sent; sets the length of the next pause. A refusal leaves it
    // as it is.
    int failures = 0;
    QTimer pause;
    Counts counts;
    bool movedSaid = false;
    bool markProblemSaid = false;
};

Forwarder::Forwarder(const QList<QUrl> &servers, const ForwardIdentity &identity,
                     const QString &version, QObject *parent)
    : QObject(parent), m_identity(identity), m_version(version),
      // "corvex-decoder/1.2", as HTTP names a product.
      m_userAgent(QString(version).replace(QLatin1Char(' '), QLatin1Char('/')).toUtf8())
{
    for (const QUrl &url : servers) {
        auto server = std::make_unique<Server>();
        server->url = url;
        server->shown = shownServer(url);
        server->key = forwardServerKey(url);
        server->pause.setSingleShot(true);
        Server *s = server.get();
        connect(&server->pause, &QTimer::timeout, this, [this, s] { sendNext(*s); });
        m_servers.push_back(std::move(server));
    }
    m_saveMarks.setInterval(MarksEveryMs);
    connect(&m_saveMarks, &QTimer::timeout, this, &Forwarder::saveMarks);
    // Only a recording that cannot be opened gives no value; one that opens gives the frames that
    // were read from it, possibly none. The bytes are copied because the table they lie in ends
    // with this call.
    m_recordingFrames = [](const QString &recording, QString &error) {
        FrameTable table;
        KissLogReader reader;
        const FileReadResult read = reader.read(recording, table);
        if (!read.opened) {
            error = read.errorText;
            return std::optional<std::vector<RecordedFrame>>();
        }
        std::vector<RecordedFrame> frames;
        frames.reserve(table.count());
        for (std::size_t n = 1; n <= table.count(); ++n) {
            const FrameTable::RawFrame raw = table.frame(n);
            frames.push_back(
                {QByteArray(reinterpret_cast<const char *>(raw.data()), qsizetype(raw.size())),
                 table.rxTime(n)});
        }
        return std::optional(std::move(frames));
    };
}

Forwarder::~Forwarder()
{
    // Posts still under way would call back into servers that are gone.
    m_network.abortAll();
}

// Applies to posts sent from now on; those under way keep the limits they were given.
void Forwarder::setTimeouts(int noAnswerMs, int deadlineMs)
{
    m_noAnswerMs = noAnswerMs;
    m_deadlineMs = deadlineMs;
}

// Earlier recordings are queued before this run's frames, so they go out first. Nothing is posted
// until every server has its mark: when one cannot be written the call returns false without
// sending, although servers before it already have their journal.
bool Forwarder::startRecording(const QString &recording, QString &error)
{
    const QString folder = QFileInfo(recording).absolutePath();
    for (auto &server : m_servers) {
        for (const QString &earlier : markedForForwarding(folder, server->key))
            if (QFileInfo(earlier).absoluteFilePath() != QFileInfo(recording).absoluteFilePath())
                resume(*server, earlier);
        auto journal = std::make_unique<Journal>();
        journal->recording = recording;
        journal->mark = forwardMarkPath(recording, server->key);
        journal->current = true;
        // Made before anything is posted: a run killed at any point leaves it to the next.
        if (!writeForwardMark(journal->mark, journal->progress, server->shown, error))
            return false;
        server->current = journal.get();
        server->journals.push_back(std::move(journal));
    }
    m_saveMarks.start();
    for (auto &server : m_servers)
        sendNext(*server);
    return true;
}

// Queues what the mark of an earlier recording leaves open. A mark that cannot be read and a
// recording that cannot be opened both leave the mark in place, while a recording that no longer
// exists takes its mark with it, as nothing is left to post.
void Forwarder::resume(Server &server, const QString &recording)
{
    const QString mark = forwardMarkPath(recording, server.key);
    const QString name = QFileInfo(recording).fileName();
    QFile file(mark);
    const auto progress = file.open(QIODevice::ReadOnly) && file.size() <= LargestMark
        ? ForwardProgress::fromMark(file.readAll())
        : std::nullopt;
    if (!progress) {
        emit said(QStringLiteral("%1: not a mark this program reads; left as it is").arg(mark));
        return;
    }
    if (!QFileInfo(recording).isFile()) {
        emit said(QStringLiteral("%1 is gone: what it held for %2 cannot be posted")
                      .arg(name, server.shown));
        removeForwardMark(mark);
        return;
    }
    QString error;
    const auto frames = m_recordingFrames(recording, error);
    if (!frames) {
        emit said(
            QStringLiteral("%1: %2; what it holds for %3 waits").arg(name, error, server.shown));
        return;
    }
    auto journal = std::make_unique<Journal>();
    journal->recording = recording;
    journal->mark = mark;
    journal->progress = *progress;
    const QDateTime recorded = QFileInfo(recording).lastModified().toUTC();
    std::uint64_t queued = 0;
    const std::uint64_t droppedBefore = server.counts.dropped;
    // Numbers are one-based and frame n lies at index n - 1, so doneBelow() must be at least 1.
    // With 5 frames, doneBelow() 3 and frame 4 settled, frames 3 and 5 are queued.
    for (std::size_t n = progress->doneBelow(); n <= frames->size(); ++n) {
        if (progress->isSettled(n))
            continue;
        const RecordedFrame &frame = (*frames)[n - 1];
        if (server.queue.size() >= QueueLimit)
            dropOldest(server);
        server.queue.push_back(
            {++server.lastId,
             forwardForm(m_identity, frame.raw, recordedTime(frame.rxTime, recorded), m_version),
             false, journal.get(), n});
        ++journal->queued;
        ++queued;
    }
    // Taken as a difference because the oldest posts go first: those dropped here may belong to a
    // recording resumed before this one, or to this one when it alone exceeds the limit.
    const std::uint64_t dropped = server.counts.dropped - droppedBefore;
    if (queued > 0)
        emit said(QStringLiteral("%1: %2 an earlier run left for %3 go first%4")
                      .arg(name, plural(queued, "frame", "frames"), server.shown,
                           dropped > 0 ? QStringLiteral(" (%1 dropped, beyond the queue's %2)")
                                             .arg(dropped)
                                             .arg(QueueLimit)
                                       : QString()));
    // Has the mark rewritten at the next save. If nothing was queued, that save removes the mark
    // instead.
    journal->changed = true;
    server.journals.push_back(std::move(journal));
}

// Makes room for one post, so a queue never grows past QueueLimit. The post is copied before it is
// popped because settle still needs it, and settling it means no later run posts it either. It may
// be under way; done then finds no entry for its answer.
void Forwarder::dropOldest(Server &server)
{
    const Post oldest = server.queue.front();
    server.queue.pop_front();
    ++server.counts.dropped;
    settle(oldest);
}

void Forwarder::takeNew(const FrameTable &table)
{
    if (m_finished)
        return;
    // m_taken is how many frames of the table were already handed on. With 10 taken and 12 in the
    // table, frames 11 and 12 go; a table of 4 is read from frame 1.
    if (table.count() < m_taken)
        m_taken = 0; // a new load
    std::vector<QByteArray> frames;
    for (std::size_t n = m_taken + 1; n <= table.count(); ++n) {
        const FrameTable::RawFrame raw = table.frame(n);
        frames.emplace_back(reinterpret_cast<const char *>(raw.data()), qsizetype(raw.size()));
    }
    // takeFrames advances m_taken itself, so it must not be advanced here as well.
    takeFrames(frames);
}

void Forwarder::takeFrames(const std::vector<QByteArray> &frames)
{
    if (m_finished)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QByteArray &raw : frames) {
        // Doubles as the beacon number in the mark. resume looks frames up in the recording by
        // that number, so frames must be given in the order the recording holds them.
        const std::size_t n = ++m_taken;
        const QByteArray form = forwardForm(m_identity, raw, now, m_version);
        for (auto &server : m_servers) {
            if (server->queue.size() >= QueueLimit)
                dropOldest(*server);
            // Before startRecording there is no current journal: such a post goes out like the
            // others but no mark keeps it.
            server->queue.push_back({++server->lastId, form, false, server->current, n});
            if (server->current)
                ++server->current->queued;
        }
    }
    for (auto &server : m_servers)
        sendNext(*server);
}

void Forwarder::sendNext(Server &server)
{
    // Walks from the oldest post and starts idle ones until InFlight are under way. It does
    // nothing during a pause, so it can be called after any change.
    for (auto &post : server.queue) {
        if (m_finished || server.pause.isActive() || server.inFlight >= InFlight)
            return;
        if (post.underWay)
            continue;
        post.underWay = true;
        ++server.inFlight;
        m_network.post(
            {server.url, post.form, m_userAgent, m_noAnswerMs, m_deadlineMs},
            [this, &server, id = post.id](const PostAnswer &answer) { done(server, id, answer); });
    }
}

// Closes a post for good, whether it was sent, refused or dropped. The caller removes it from the
// queue, and must call this first or keep a copy.
void Forwarder::settle(const Post &post)
{
    if (!post.journal)
        return;
    post.journal->progress.settle(post.beacon);
    --post.journal->queued;
    post.journal->changed = true;
}

void Forwarder::done(Server &server, std::uint64_t id, const PostAnswer &answer)
{
    // Comes before the lookup, since a post dropped from the queue while under way still held one
    // of the InFlight places.
    --server.inFlight;
    // Gone when the queue was full and dropped it meanwhile.
    const auto it = std::find_if(server.queue.begin(), server.queue.end(),
                                 [id](const Post &p) { return p.id == id; });
    const int status = answer.status;
    // Whatever became of the rest of it (cut, late, the connection lost), an answer whose
    // status came says what the server made of the post.
    const bool answered = status >= 200;
    const bool sent = answered && status < 300;
    const bool moved = answered && status >= 300 && status < 400;
    // A server that refuses the form itself (400, 403, 404 …) refuses it again: dropped.
    // One that is away, busy or failing (5xx, 408, 429, no answer) may take it later.
    const bool refused
        = moved || (answered && status >= 400 && status < 500 && status != 408 && status != 429);
    if (sent || refused) {
        if (it != server.queue.end()) {
            ++(sent ? server.counts.sent : server.counts.dropped);
            settle(*it);
            server.queue.erase(it);
        }
        if (sent) {
            server.failures = 0;
        } else if (moved) {
            // Not followed: the station's frames go where its operator sent them, nowhere
            // else. Said once; every frame is refused alike.
            if (!std::exchange(server.movedSaid, true)) {
                // A location that is only a path takes its host from the server's own address.
                const QUrl to = server.url.resolved(QUrl::fromEncoded(answer.location));
                emit said(QStringLiteral("%1 moved (HTTP %2) to %3: frames are not posted "
                                         "there unless the station is told to (dropped)")
                              .arg(server.shown)
                              .arg(status)
                              .arg(answer.location.isEmpty() ? QStringLiteral("an address not "
                                                                              "given")
                                                             : shownServer(to)));
            }
        } else {
            emit problem(
                QStringLiteral("%1 refused a frame (%2): dropped").arg(server.shown).arg(status));
        }
        sendNext(server);
        return;
    }
    // The post is idle again at its old place, so it is among the first to go once the pause ends.
    if (it != server.queue.end())
        it->underWay = false;
    if (m_finished)
        return;
    // Starting from no failures, the pauses are 1, 2, 4, 8, 16 and 32 s, then 64 cut to 60; the
    // inner limit keeps the shift small however long a server stays away. Posts failing while a
    // pause runs raise the count without restarting the timer.
    const int pause = std::min(LongestPause, 1 << std::min(server.failures++, 6));
    if (!server.pause.isActive()) {
        server.pause.start(pause * 1000);
        QString why;
        if (status > 0)
            why = QStringLiteral("HTTP %1").arg(status);
        else if (answer.end == PostAnswer::End::Late)
            why = QStringLiteral("no whole answer in %1 s").arg(m_deadlineMs / 1000.0);
        else if (answer.end == PostAnswer::End::Stalled)
            why = QStringLiteral("no answer in %1 s").arg(m_noAnswerMs / 1000.0);
        else
            why = answer.error;
        emit problem(QStringLiteral("%1: %2; %3 waiting, trying again in %4 s")
                         .arg(server.shown, why, plural(server.queue.size(), "frame", "frames"))
                         .arg(pause));
    }
}

void Forwarder::saveMarks()
{
    for (auto &server : m_servers) {
        for (auto it = server->journals.begin(); it != server->journals.end();) {
            Journal &journal = **it;
            if (!journal.current && journal.queued == 0) {
                // An earlier run's recording that this server has all of.
                removeForwardMark(journal.mark);
                // No queued post points to this journal any more, so it can be freed.
                it = server->journals.erase(it);
                continue;
            }
            QString error;
            if (journal.changed
                && !writeForwardMark(journal.mark, journal.progress, server->shown, error)) {
                // The mark on disk is older, so it may post a frame twice, never lose one.
                if (!std::exchange(server->markProblemSaid, true))
                    emit problem(error);
            } else {
                journal.changed = false;
            }
            ++it;
        }
    }
}

// Without a count every post of the current recording is taken to be in it. With recordedBeacons
// 10, waiting beacons 9 and 10 stay for the next run and 11 is dropped.
QStringList Forwarder::finish(std::optional<std::uint64_t> recordedBeacons)
{
    // Set first: takeFrames must no longer use the current journal, which may be freed below.
    m_finished = true;
    m_saveMarks.stop();
    QStringList lines;
    for (auto &server : m_servers) {
        server->pause.stop();
        // What the recording does not hold cannot wait in it.
        std::uint64_t unrecorded = 0;
        for (auto it = server->queue.begin(); it != server->queue.end();) {
            const bool kept = it->journal
                && (!it->journal->current || !recordedBeacons || it->beacon <= *recordedBeacons);
            if (kept) {
                ++it;
                continue;
            }
            ++unrecorded;
            ++server->counts.dropped;
            settle(*it);
            it = server->queue.erase(it);
        }
        if (server->current && server->current->queued == 0)
            server->current->current = false; // nothing of it waits: its mark goes
        // Saved before the posts under way are aborted. These still count as waiting, so the next
        // run posts them again even if the server had already received them.
        saveMarks();
        QStringList keptIn;
        for (const auto &journal : server->journals)
            if (journal->queued > 0)
                keptIn << QFileInfo(journal->recording).fileName();
        QString line = QStringLiteral("forwarding to %1: %2 sent")
                           .arg(server->shown)
                           .arg(server->counts.sent);
        if (!server->queue.empty())
            line += QStringLiteral(", %1 wait%2 in %3 for the next run")
                        .arg(plural(server->queue.size(), "frame", "frames"),
                             server->queue.size() == 1 ? QStringLiteral("s") : QString(),
                             keptIn.join(QStringLiteral(", ")));
        line += QStringLiteral(", %1 dropped").arg(server->counts.dropped);
        if (unrecorded > 0)
            line += QStringLiteral(" (%1 not in a recording to wait in)").arg(unrecorded);
        lines << line;
    }
    m_network.abortAll();
    return lines;
}

// Sums over servers: one frame waiting for three servers counts as three. Posts under way count as
// waiting.
Forwarder::Counts Forwarder::counts() const
{
    Counts total;
    for (const auto &server : m_servers) {
        total.sent += server->counts.sent;
        total.dropped += server->counts.dropped;
        total.waiting += server->queue.size();
    }
    return total;
}

QString Forwarder::statusText() const
{
    const Counts c = counts();
    return QStringLiteral("forwarded: %1 sent, %2 waiting, %3 dropped")
        .arg(c.sent)
        .arg(c.waiting)
        .arg(c.dropped);
}
