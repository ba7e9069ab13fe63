#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "tnctarget.h"

#include <memory>
#include <optional>

class QIODevice;
class QTimer;

// The longest wait between two attempts: a TNC switched on or a pass starting is found
// within seconds, and an attempt every five seconds costs a host nothing.
inline constexpr int MaxRetryDelaySeconds = 5;
// Seconds before the given retry (from 0): 1, 2, 4, then 5 for every one after.
int retryDelaySeconds(int attempt);

// One connection to a TNC. Bytes are handed on as they arrive; nothing here waits. With
// retrying on, a connection that cannot be made, the first one too, and one that drops are
// tried again after 1, 2, 4, 5, 5 ... seconds until close(): the operator may connect before
// the TNC runs. With it off (a script, which wants its answer), a first connection that
// cannot be made is reported once and a drop ends the link.
class TncLink : public QObject
{
    Q_OBJECT
public:
    explicit TncLink(QObject *parent = nullptr);
    ~TncLink() override;

    void open(const TncTarget &target, bool retry = true);
    void close();
    bool isConnected() const { return m_connected; }
    bool isActive() const { return m_device != nullptr || m_retrying; }
    const TncTarget &target() const { return m_target; }
    // How long a TCP connection may take to be made before it counts as failed: a host that
    // drops the attempt would otherwise keep the operator waiting for the system's own
    // timeout, minutes.
    static constexpr int DefaultConnectTimeoutMs = 10000;
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }

signals:
    void connected();
    void bytesArrived(const QByteArray &bytes);
    // The first connection could not be made and retrying is off; nothing more is tried.
    void failed(const QString &why);
    // A connection dropped, or with retrying on one could not be made; retryInSeconds is 0
    // when no retry follows.
    void dropped(const QString &why, int retryInSeconds);

private:
    void start();
    void readAll();
    void endConnection(const QString &why);

    TncTarget m_target;
    bool m_retry = true;
    bool m_connected = false;
    bool m_everConnected = false;
    bool m_retrying = false;
    int m_attempt = 0;
    int m_connectTimeoutMs = DefaultConnectTimeoutMs;
    std::unique_ptr<QIODevice> m_device;
    QTimer *m_retryTimer;
    QTimer *m_connectTimer;
};
