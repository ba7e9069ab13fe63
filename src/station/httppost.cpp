#include "httppost.h"

#include <QSocketNotifier>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// libcurl's global state, set up before the first post and never torn down while the
// program runs: curl_global_cleanup would pull it from under another poster.
void curlReady()
{
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(ready);
}

} // namespace

struct HttpPoster::Transfer
{
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    QByteArray url;
    QByteArray form;
    QByteArray userAgent;
    Done done;
    PostAnswer answer;
    std::int64_t body = 0;
    // Restarted by every piece of the answer: a server silent this long has not answered.
    QTimer stall;
    char error[CURL_ERROR_SIZE] = {};

    ~Transfer()
    {
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }

    static size_t onBody(char *, size_t size, size_t count, void *self)
    {
        auto *t = static_cast<Transfer *>(self);
        t->stall.start();
        t->body += std::int64_t(size * count);
        if (t->body <= LargestAnswer)
            return size * count;
        // Anything else makes libcurl end the transfer here.
        t->answer.end = PostAnswer::End::Cut;
        return 0;
    }

    static size_t onHeader(char *line, size_t size, size_t count, void *self)
    {
        auto *t = static_cast<Transfer *>(self);
        t->stall.start();
        const QByteArray header = QByteArray(line, qsizetype(size * count)).trimmed();
        // Each answer (an interim "100 Continue" before the last) starts afresh.
        if (header.startsWith("HTTP/"))
            t->answer.location.clear();
        else if (header.toLower().startsWith("location:"))
            t->answer.location = header.mid(9).trimmed();
        return size * count;
    }
};

struct HttpPoster::Watch
{
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

HttpPoster::HttpPoster(QObject *parent) : QObject(parent)
{
    curlReady();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &HttpPoster::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &HttpPoster::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

HttpPoster::~HttpPoster()
{
    abortAll();
    curl_multi_cleanup(m_multi);
}

void HttpPoster::post(const Request &request, Done done)
{
    auto t = std::make_shared<Transfer>();
    t->easy = curl_easy_init();
    t->url = request.url.toEncoded();
    t->form = request.form;
    t->userAgent = request.userAgent;
    t->done = std::move(done);
    t->headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    // A form of a few hundred bytes goes at once, without waiting for leave to send it.
    t->headers = curl_slist_append(t->headers, "Expect:");
    CURL *e = t->easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_URL, t->url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->form.constData());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->form.size()));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    curl_easy_setopt(e, CURLOPT_USERAGENT, t->userAgent.constData());
    // A station's data goes to the server its operator named and to no other.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(request.deadlineMs));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
    t->stall.setSingleShot(true);
    t->stall.setInterval(request.stallMs);
    connect(&t->stall, &QTimer::timeout, this, [this, e] {
        const auto stalled = m_transfers.take(e);
        if (!stalled)
            return;
        curl_multi_remove_handle(m_multi, e);
        stalled->answer.end = PostAnswer::End::Stalled;
        stalled->done(stalled->answer);
        // Its timer is the one whose signal this is: it goes once that is over.
        QTimer::singleShot(0, this, [stalled] {});
    });
    t->stall.start();
    m_transfers.insert(e, t);
    if (curl_multi_add_handle(m_multi, e) != CURLM_OK) {
        m_transfers.remove(e);
        t->answer.end = PostAnswer::End::Failed;
        t->answer.error = QStringLiteral("the post could not be started");
        // Called back on the event loop, as every other ending is.
        QTimer::singleShot(0, this, [t] { t->done(t->answer); });
    }
}

void HttpPoster::abortAll()
{
    // libcurl closes each one's connection and says which sockets to stop watching.
    const auto transfers = std::exchange(m_transfers, {});
    for (const auto &t : transfers)
        curl_multi_remove_handle(m_multi, t->easy);
}

int HttpPoster::onSocket(void *, int fd, int what, void *poster, void *)
{
    auto *self = static_cast<HttpPoster *>(poster);
    if (what == CURL_POLL_REMOVE) {
        self->unwatch(fd);
        return 0;
    }
    auto &watch = self->m_watches[fd];
    if (!watch)
        watch = std::make_shared<Watch>();
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    auto arm = [self, fd](std::unique_ptr<QSocketNotifier> &notifier, QSocketNotifier::Type type,
                          bool wanted, int event) {
        if (!wanted) {
            if (notifier)
                notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = std::make_unique<QSocketNotifier>(fd, type, self);
            connect(notifier.get(), &QSocketNotifier::activated, self,
                    [self, fd, event] { self->act(fd, event); });
        }
        notifier->setEnabled(true);
    };
    arm(watch->read, QSocketNotifier::Read, wantRead, CURL_CSELECT_IN);
    arm(watch->write, QSocketNotifier::Write, wantWrite, CURL_CSELECT_OUT);
    return 0;
}

int HttpPoster::onTimer(void *, long timeoutMs, void *poster)
{
    auto *self = static_cast<HttpPoster *>(poster);
    if (timeoutMs < 0)
        self->m_timer.stop();
    else
        self->m_timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void HttpPoster::unwatch(int fd)
{
    const auto watch = m_watches.take(fd);
    if (!watch)
        return;
    // Its notifier may be the one whose signal is being delivered now.
    for (auto *n : {watch->read.release(), watch->write.release()}) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
}

void HttpPoster::act(int fd, int events)
{
    int running = 0;
    curl_multi_socket_action(m_multi, fd, events, &running);
    collectDone();
}

void HttpPoster::collectDone()
{
    std::vector<std::shared_ptr<Transfer>> ended;
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const auto t = m_transfers.take(message->easy_handle);
        if (!t)
            continue;
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        t->answer.status = int(status);
        const CURLcode result = message->data.result;
        t->stall.stop();
        if (result == CURLE_OPERATION_TIMEDOUT) {
            t->answer.end = PostAnswer::End::Late;
        } else if (result != CURLE_OK && t->answer.end != PostAnswer::End::Cut) {
            t->answer.end = PostAnswer::End::Failed;
            t->answer.error
                = QString::fromUtf8(t->error[0] ? t->error : curl_easy_strerror(result));
        }
        curl_multi_remove_handle(m_multi, t->easy);
        ended.push_back(t);
    }
    // Called once libcurl is done with this round: a Done may post again.
    for (const auto &t : ended)
        t->done(t->answer);
}
