#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

// What came back for one post, as far as a station cares: the status, where a server that
// moved went, and how the answer ended.
struct PostAnswer
{
    enum class End {
        Whole, // the answer came and ended
        Cut, // its body ran past HttpPoster::LargestAnswer and was not read further
        Stalled, // nothing came for the stall time (no connection, or no answer)
        Late, // it had not ended by the deadline
        Failed, // the connection failed: error says how
    };
    int status = 0; // 0 when no status came
    QByteArray location;
    End end = End::Whole;
    QString error;
};

// Posts forms over HTTP(S) on the event loop, with libcurl, and bounds what an answer may
// cost: its status is read, no more than LargestAnswer of its body, nothing after the
// deadline, and no redirect is followed. Qt's own network access reads an answer that never
// ends on its network thread for as long as it comes, holding up every other post and the
// post's own abort; libcurl reads where it is told to and stops when told.
class HttpPoster : public QObject
{
public:
    static constexpr std::int64_t LargestAnswer = 64 * 1024;

    struct Request
    {
        QUrl url;
        QByteArray form; // application/x-www-form-urlencoded
        QByteArray userAgent;
        int stallMs = 15000; // nothing of the answer for this long: given up
        int deadlineMs = 30000; // not ended by then: given up
    };
    using Done = std::function<void(const PostAnswer &)>;

    explicit HttpPoster(QObject *parent = nullptr);
    // Ends every post under way; no Done is called.
    ~HttpPoster() override;

    // done is called on the event loop once the post has ended, however it ended.
    void post(const Request &request, Done done);
    // Ends every post under way; no Done is called.
    void abortAll();

private:
    struct Transfer;
    struct Watch;
    static int onSocket(void *easy, int fd, int what, void *poster, void *watch);
    static int onTimer(void *multi, long timeoutMs, void *poster);
    void act(int fd, int events);
    void collectDone();
    void unwatch(int fd);

    void *m_multi = nullptr;
    QHash<void *, std::shared_ptr<Transfer>> m_transfers; // by curl's easy handle
    QHash<int, std::shared_ptr<Watch>> m_watches; // by socket
    QTimer m_timer;
};
