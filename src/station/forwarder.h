#pragma once

#include "forwardform.h"
#include "forwardmarks.h"
#include "httppost.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FrameTable;

// Posts each live frame to telemetry servers. Every server has a bounded queue of its own:
// a post that fails is tried again after a growing pause, and when a server stays away so
// long that its queue is full, the oldest post is dropped. Nothing here waits, so
// reception never does. With a recording on disk, what no server has taken yet is kept
// known beside it (see forwardmarks.h), so a stop, a crash or an upgrade loses nothing: the
// next run in that folder posts it first.
class Forwarder : public QObject
{
    Q_OBJECT
public:
    static constexpr std::size_t QueueLimit = 10000;
    // A server that sends nothing for this long has not answered; one whose answer has not
    // ended by the deadline has said all it is going to.
    static constexpr int NoAnswerSeconds = 15;
    static constexpr int AnswerDeadlineSeconds = 30;
    // An answer's status is all that counts: no more of its body than this is read.
    static constexpr qint64 LargestAnswer = HttpPoster::LargestAnswer;

    // version names the program in each post and as the User-Agent: "corvex-decoder 1.2".
    Forwarder(const QList<QUrl> &servers, const ForwardIdentity &identity, const QString &version,
              QObject *parent = nullptr);
    ~Forwarder() override;
    // Other times than NoAnswerSeconds and AnswerDeadlineSeconds, as a test needs.
    void setTimeouts(int noAnswerMs, int deadlineMs);

    // The run records to recording: what an earlier run in its folder left unposted goes
    // first, and a mark per server beside it keeps what waits known from now on. False,
    // with error, when a mark cannot be written.
    bool startRecording(const QString &recording, QString &error);
    // Posts the frames the table gained since the last call, received now.
    void takeNew(const FrameTable &table);
    // Posts frames received now that follow those taken before, in order: a satellite's
    // frames other than Corvex's beacons.
    void takeFrames(const std::vector<QByteArray> &frames);

    // One frame a recording holds, as a frame source reads it.
    struct RecordedFrame
    {
        QByteArray raw;
        QString rxTime;
    };
    // The frames a recording holds, in order, numbered from 1 as this run takes them; no
    // value, with error, when it cannot be read. Corvex's beacons by default.
    using RecordingFrames
        = std::function<std::optional<std::vector<RecordedFrame>>(const QString &, QString &)>;
    // Before startRecording: what an earlier run's recording is read as.
    void setRecordingFrames(RecordingFrames read) { m_recordingFrames = std::move(read); }
    // The run ends: nothing more is posted, and what waits stays marked for the next run,
    // but for frames the recording does not hold (it stopped after recordedBeacons, or there
    // is none on disk), which are dropped. A line per server says what became of its frames.
    QStringList finish(std::optional<std::uint64_t> recordedBeacons);

    struct Counts
    {
        std::uint64_t sent = 0;
        std::uint64_t waiting = 0;
        std::uint64_t dropped = 0;
    };
    Counts counts() const;
    // "forwarded: 12 sent, 0 waiting, 0 dropped"
    QString statusText() const;

signals:
    // A post failed and is tried again (or was dropped): for the status line or the log.
    void problem(const QString &text);
    // News said once: frames an earlier run left, a server that moved.
    void said(const QString &text);

private:
    struct Journal;
    struct Post;
    struct Server;
    void resume(Server &server, const QString &recording);
    void sendNext(Server &server);
    void done(Server &server, std::uint64_t id, const PostAnswer &answer);
    static void settle(const Post &post);
    void saveMarks();
    void dropOldest(Server &server);

    HttpPoster m_network;
    ForwardIdentity m_identity;
    QString m_version;
    QByteArray m_userAgent;
    std::vector<std::unique_ptr<Server>> m_servers;
    std::size_t m_taken = 0;
    QTimer m_saveMarks;
    int m_noAnswerMs = NoAnswerSeconds * 1000;
    int m_deadlineMs = AnswerDeadlineSeconds * 1000;
    bool m_finished = false;
    RecordingFrames m_recordingFrames;
};
