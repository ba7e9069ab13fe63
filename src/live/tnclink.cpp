#include "tnclink.h"

#include <QHostAddress>
#include <QLocale>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

int retryDelaySeconds(int attempt)
{
    return std::min(MaxRetryDelaySeconds, 1 << std::clamp(attempt, 0, 3));
}

TncLink::TncLink(QObject *parent)
    : QObject(parent), m_retryTimer(new QTimer(this)), m_connectTimer(new QTimer(this))
{
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &TncLink::start);
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, &QTimer::timeout, this, [this] {
        if (!m_connected)
            endConnection(QStringLiteral("no answer within %1 s")
                              .arg(QLocale::c().toString(m_connectTimeoutMs / 1000.0)));
    });
}

TncLink::~TncLink()
{
    close();
}

void TncLink::open(const TncTarget &target, bool retry)
{
    close();
    m_target = target;
    m_retry = retry;
    m_everConnected = false;
    m_attempt = 0;
    start();
}

void TncLink::close()
{
    m_retryTimer->stop();
    m_connectTimer->stop();
    m_retrying = false;
    m_connected = false;
    if (m_device) {
        // Whatever it still says is of no interest once the operator disconnected.
        m_device->disconnect(this);
        m_device->close();
        m_device.reset();
    }
}

void TncLink::start()
{
    m_retrying = false;
    if (m_target.kind == TncTarget::Kind::Serial) {
        auto port = std::make_unique<QSerialPort>(m_target.device);
        port->setBaudRate(m_target.baud);
        QSerialPort *p = port.get();
        m_device = std::move(port);
        if (!p->open(QIODevice::ReadOnly)) {
            // Reported from the event loop, as a refused TCP connection is: whoever
            // started the link has its answer in hand before the failure comes.
            QMetaObject::invokeMethod(
                this, [this, why = p->errorString()] { endConnection(why); }, Qt::QueuedConnection);
            return;
        }
        connect(p, &QSerialPort::readyRead, this, &TncLink::readAll);
        connect(p, &QSerialPort::errorOccurred, this, [this, p](QSerialPort::SerialPortError e) {
            if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError)
                endConnection(p->errorString());
        });
        m_connected = m_everConnected = true;
        m_attempt = 0;
        emit connected();
        return;
    }
    auto socket = std::make_unique<QTcpSocket>();
    QTcpSocket *s = socket.get();
    m_device = std::move(socket);
    // What arrives is handed on at once; the socket never holds more than a read's worth.
    s->setReadBufferSize(1 << 20);
    connect(s, &QTcpSocket::connected, this, [this] {
        m_connectTimer->stop();
        m_connected = m_everConnected = true;
        m_attempt = 0;
        emit connected();
    });
    connect(s, &QTcpSocket::readyRead, this, &TncLink::readAll);
    connect(s, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError) {
        readAll(); // what came before the end still counts
        endConnection(s->error() == QAbstractSocket::RemoteHostClosedError
                          ? QStringLiteral("the TNC closed the connection")
                          : s->errorString());
    });
    m_connectTimer->start(m_connectTimeoutMs);
    s->connectToHost(m_target.host, m_target.port, QIODevice::ReadOnly);
}

void TncLink::readAll()
{
    if (!m_device)
        return;
    const QByteArray bytes = m_device->readAll();
    if (!bytes.isEmpty())
        emit bytesArrived(bytes);
}

void TncLink::endConnection(const QString &why)
{
    m_connectTimer->stop();
    if (!m_device)
        return; // ended already: a failed open reports its error first
    const bool wasConnected = m_everConnected;
    m_device->disconnect(this);
    m_device->close();
    m_device.release()->deleteLater(); // we may be inside one of its signals
    m_connected = false;
    if (!wasConnected && !m_retry) {
        emit failed(why);
        return;
    }
    if (!m_retry) {
        emit dropped(why, 0);
        return;
    }
    const int delay = retryDelaySeconds(m_attempt++);
    m_retrying = true;
    m_retryTimer->start(delay * 1000);
    emit dropped(why, delay);
}
