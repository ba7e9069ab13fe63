#include "forwarder.h"

#include "frametable.h"

#include <QNetworkReply>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace {

// Posts under way to one server at a time: enough to keep up with any pass over a slow
// link, few enough not to flood a community server.
constexpr int InFlight = 4;
constexpr int LongestPause = 60; // seconds between attempts at a server that stays away

// "13.40E", "52.52N": two decimals, as the convention writes a place.
QString coordinate(double degrees, char positive, char negative)
{
    return QString::number(std::fabs(degrees), 'f', 2)
        + QLatin1Char(degrees < 0 ? negative : positive);
}

} // namespace

std::optional<ForwardIdentity> forwardIdentity(const QString &callSign, const QString &noradId,
                                               const QString &latitude, const QString &longitude,
                                               QString &error)
{
    ForwardIdentity id;
    id.callSign = callSign.trimmed();
    bool ok = false;
    id.noradId = noradId.trimmed().toInt(&ok);
    if (id.callSign.isEmpty()) {
        error = QStringLiteral("forwarding needs the station's call sign (--callsign or "
                               "CALLSIGN in conf.ini)");
        return std::nullopt;
    }
    if (!ok || id.noradId <= 0) {
        error = QStringLiteral("forwarding needs the satellite's NORAD catalogue number "
                               "(--norad-id or NORAD_ID in conf.ini)");
        return std::nullopt;
    }
    bool latOk = false;
    bool lonOk = false;
    id.latitude = latitude.trimmed().toDouble(&latOk);
    id.longitude = longitude.trimmed().toDouble(&lonOk);
    if (!latOk || !lonOk || std::fabs(id.latitude) > 90 || std::fabs(id.longitude) > 180) {
        error = QStringLiteral("forwarding needs the station's place in degrees, latitude "
                               "-90 to 90 and longitude -180 to 180 (--position LAT,LON or "
                               "LATITUDE and LONGITUDE in conf.ini)");
        return std::nullopt;
    }
    return id;
}

QByteArray forwardForm(const ForwardIdentity &identity, const QByteArray &frame,
                       const QDateTime &received, const QString &version)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("noradID"), QString::number(identity.noradId));
    form.addQueryItem(QStringLiteral("source"), identity.callSign);
    form.addQueryItem(QStringLiteral("timestamp"),
                      received.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
    form.addQueryItem(QStringLiteral("frame"), QString::fromLatin1(frame.toHex().toUpper()));
    form.addQueryItem(QStringLiteral("locator"), QStringLiteral("longLat"));
    form.addQueryItem(QStringLiteral("longitude"), coordinate(identity.longitude, 'E', 'W'));
    form.addQueryItem(QStringLiteral("latitude"), coordinate(identity.latitude, 'N', 'S'));
    form.addQueryItem(QStringLiteral("version"), version);
    // Fully encoded, "+" too: a form decoder reads a bare "+" as a space.
    return form.toString(QUrl::FullyEncoded).replace('+', "%2B").toLatin1();
}

struct Forwarder::Server
{
    struct Post
    {
        std::uint64_t id = 0;
        QByteArray form;
        bool underWay = false;
    };
    QUrl url;
    std::deque<Post> queue;
    std::uint64_t lastId = 0;
    int inFlight = 0;
    int failures = 0;
    QTimer pause;
    Counts counts;
};

Forwarder::Forwarder(const QList<QUrl> &servers, const ForwardIdentity &identity,
                     const QString &version, QObject *parent)
    : QObject(parent), m_identity(identity), m_version(version)
{
    for (const QUrl &url : servers) {
        auto server = std::make_unique<Server>();
        server->url = url;
        server->pause.setSingleShot(true);
        Server *s = server.get();
        connect(&server->pause, &QTimer::timeout, this, [this, s] { sendNext(*s); });
        m_servers.push_back(std::move(server));
    }
}

Forwarder::~Forwarder()
{
    // Replies still under way would call back into servers that are gone.
    for (QNetworkReply *reply : m_network.findChildren<QNetworkReply *>()) {
        reply->disconnect(this);
        reply->abort();
    }
}

void Forwarder::takeNew(const FrameTable &table)
{
    if (table.count() < m_taken)
        m_taken = 0; // a new load
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (std::size_t n = m_taken + 1; n <= table.count(); ++n) {
        const FrameTable::RawFrame raw = table.frame(n);
        const QByteArray form = forwardForm(
            m_identity,
            QByteArray(reinterpret_cast<const char *>(raw.data()), qsizetype(raw.size())), now,
            m_version);
        for (auto &server : m_servers) {
            if (server->queue.size() >= QueueLimit) {
                server->queue.pop_front();
                ++server->counts.dropped;
            }
            server->queue.push_back({++server->lastId, form, false});
        }
    }
    m_taken = table.count();
    for (auto &server : m_servers)
        sendNext(*server);
}

void Forwarder::sendNext(Server &server)
{
    for (auto &post : server.queue) {
        if (server.pause.isActive() || server.inFlight >= InFlight)
            return;
        if (post.underWay)
            continue;
        QNetworkRequest request(server.url);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        request.setTransferTimeout(15000);
        QNetworkReply *reply = m_network.post(request, post.form);
        post.underWay = true;
        ++server.inFlight;
        connect(reply, &QNetworkReply::finished, this,
                [this, &server, reply, id = post.id] { done(server, reply, id); });
    }
}

void Forwarder::done(Server &server, QNetworkReply *reply, std::uint64_t id)
{
    reply->deleteLater();
    --server.inFlight;
    // Gone when the queue was full and dropped it meanwhile.
    const auto it = std::find_if(server.queue.begin(), server.queue.end(),
                                 [id](const Server::Post &p) { return p.id == id; });
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool sent = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    // A server that refuses the form itself (400, 403, 404 …) refuses it again: dropped.
    // One that is away, busy or failing (5xx, 408, 429, no answer) may take it later.
    const bool refused = status >= 400 && status < 500 && status != 408 && status != 429;
    if (sent || refused) {
        if (it != server.queue.end())
            server.queue.erase(it);
        ++(sent ? server.counts.sent : server.counts.dropped);
        if (sent)
            server.failures = 0;
        else
            emit problem(QStringLiteral("%1 refused a frame (%2): dropped")
                             .arg(server.url.toDisplayString(QUrl::RemoveUserInfo))
                             .arg(status));
        sendNext(server);
        return;
    }
    if (it != server.queue.end())
        it->underWay = false;
    const int pause = std::min(LongestPause, 1 << std::min(server.failures++, 6));
    if (!server.pause.isActive()) {
        server.pause.start(pause * 1000);
        emit problem(QStringLiteral("%1: %2; %3 frames waiting, trying again in %4 s")
                         .arg(server.url.toDisplayString(QUrl::RemoveUserInfo),
                              status ? QStringLiteral("HTTP %1").arg(status) : reply->errorString())
                         .arg(server.queue.size())
                         .arg(pause));
    }
}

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
