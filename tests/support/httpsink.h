#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A small HTTP server on a loopback port that keeps the body of every POST and answers each
// with the status the test chooses, over kept-alive connections as clients use them.
class HttpSink : public QObject
{
public:
    // The status for the nth request (from 0); 200 unless set.
    std::function<int(int)> statusFor = [](int) {
        return 200;
    };
    QList<QByteArray> bodies; // of the requests answered 2xx
    int requests = 0;

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/telemetry").arg(m_server.serverPort());
    }

    HttpSink()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

private:
    void read(QTcpSocket *s)
    {
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            qsizetype length = 0;
            for (const QByteArray &line : buffer.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            const QByteArray body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            const int status = statusFor(requests++);
            if (status >= 200 && status < 300)
                bodies << body;
            s->write(QByteArray("HTTP/1.1 ") + QByteArray::number(status)
                     + " X\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
