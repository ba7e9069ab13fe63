#pragma once

#include "forwardserver.h"

#include <QByteArray>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class FrameTable;

// Who forwards, as community telemetry servers want to know: the station's call sign and
// place, and the satellite's NORAD catalogue number.
struct ForwardIdentity
{
    QString callSign;
    int noradId = 0;
    double latitude = 0; // degrees north
    double longitude = 0; // degrees east
};

// The identity from texts (options or conf.ini); nothing, with error, when one is missing
// or not a number in its range.
std::optional<ForwardIdentity> forwardIdentity(const QString &callSign, const QString &noradId,
                                               const QString &latitude, const QString &longitude,
                                               QString &error);

// The form one frame is posted in (the Simple Downlink Share Convention): noradID, source,
// timestamp (UTC, ISO 8601 with milliseconds and Z), frame (hex), locator, longitude and
// latitude ("13.40E", "52.52N") and version, form-encoded.
QByteArray forwardForm(const ForwardIdentity &identity, const QByteArray &frame,
                       const QDateTime &received, const QString &version);

// Posts each live frame to telemetry servers. Every server has a bounded queue of its own:
// a post that fails is tried again after a growing pause, and when a server stays away so
// long that its queue is full, the oldest post is dropped. Nothing here waits, so
// reception never does.
class Forwarder : public QObject
{
    Q_OBJECT
public:
    static constexpr std::size_t QueueLimit = 10000;

    Forwarder(const QList<QUrl> &servers, const ForwardIdentity &identity, const QString &version,
              QObject *parent = nullptr);
    ~Forwarder() override;

    // Posts the frames the table gained since the last call, received now.
    void takeNew(const FrameTable &table);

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

private:
    struct Server;
    void sendNext(Server &server);
    void done(Server &server, QNetworkReply *reply, std::uint64_t id);

    QNetworkAccessManager m_network;
    ForwardIdentity m_identity;
    QString m_version;
    std::vector<std::unique_ptr<Server>> m_servers;
    std::size_t m_taken = 0;
};
