#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <type_traits>

// A small HTTP server on a loopback port that keeps the body of every POST and answers each
// with the status the test chooses, over kept-alive connections as clients use them. It
// can misbehave as servers do: never answer, answer without end, or answer a byte at a
// time.
class HttpSink : public QObject
{
public:
    enum class Manner {
        Answer, // the status, no body
        Silent, // reads the post and says nothing
        Endless, // the status, then a body that never ends
        Trickle, // the status, then a byte of body now and then, never done
    };
    // The status for the nth request (from 0); 200 unless set.
    std::function<int(int)> statusFor = [](int) {
        return 200;
    };
    std::function<Manner(int)> mannerFor = [](int) {
        return Manner::Answer;
    };
    QByteArray extraHeaders; // "Location: ...\r\n" and such, in every answer
    QList<QByteArray> bodies; // of the requests answered 2xx
    QList<QByteArray> userAgents; // of every request
    int requests = 0;
    qint64 endlessBytes = 0; // body bytes sent without end so far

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
                // A later socket may come at the same address.
                connect(s, &QObject::destroyed, this, [this, s] { m_buffers.remove(s); });
            }
        });
        m_trickle.setInterval(500);
        connect(&m_trickle, &QTimer::timeout, this, [this] {
            for (QTcpSocket *s : std::as_const(m_trickling))
                s->write("x");
        });
    }

    ~HttpSink() override
    {
        // Before the members their signals reach go.
        qDeleteAll(m_server.findChildren<QTcpSocket *>());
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
            for (const QByteArray &line : buffer.left(end).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
                if (line.toLower().startsWith("user-agent:"))
                    userAgents << line.mid(11).trimmed();
            }
            if (buffer.size() < end + 4 + length)
                return;
            const QByteArray body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            const int n = requests++;
            const int status = statusFor(n);
            const QByteArray statusLine
                = QByteArray("HTTP/1.1 ") + QByteArray::number(status) + " X\r\n";
            switch (mannerFor(n)) {
            case Manner::Answer:
                if (status >= 200 && status < 300)
                    bodies << body;
                s->write(statusLine + extraHeaders
                         + "Content-Length: 0\r\nConnection: keep-alive\r\n\r\n");
                break;
            case Manner::Silent:
                break;
            case Manner::Endless:
                if (status >= 200 && status < 300)
                    bodies << body;
                s->write(statusLine + extraHeaders + "Connection: close\r\n\r\n");
                // More whenever the last went out, as fast as the client takes it; the
                // server itself holds no more than a piece.
                connect(s, &QTcpSocket::bytesWritten, s, [this, s] {
                    if (s->bytesToWrite() == 0) {
                        s->write(QByteArray(1 << 14, 'x'));
                        endlessBytes += 1 << 14;
                    }
                });
                s->write(QByteArray(1 << 14, 'x'));
                return;
            case Manner::Trickle:
                if (status >= 200 && status < 300)
                    bodies << body;
                s->write(statusLine + extraHeaders + "Connection: close\r\n\r\n");
                m_trickling << s;
                connect(s, &QObject::destroyed, this, [this, s] { m_trickling.removeAll(s); });
                m_trickle.start();
                return;
            }
        }
    }

    // Children, so that the sink moves to another thread whole.
    QTcpServer m_server {this};
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QTcpSocket *> m_trickling;
    QTimer m_trickle {this};
};

// A sink with a thread of its own, as a real server is a program of its own: what it does
// takes no time from the test's thread, where the program under test runs. The sink is
// reached through call(), which runs in its thread and waits.
class HttpSinkElsewhere
{
public:
    HttpSinkElsewhere()
    {
        m_thread.start();
        m_sink->moveToThread(&m_thread);
    }
    template<typename F> auto call(F f)
    {
        using Result = decltype(f(*m_sink));
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(
                m_sink.get(), [&] { f(*m_sink); }, Qt::BlockingQueuedConnection);
        } else {
            Result result {};
            QMetaObject::invokeMethod(
                m_sink.get(), [&] { result = f(*m_sink); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }
    ~HttpSinkElsewhere()
    {
        // Home again, to go with its sockets where it was made.
        QThread *here = QThread::currentThread();
        call([here](HttpSink &sink) { sink.moveToThread(here); });
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
    std::unique_ptr<HttpSink> m_sink = std::make_unique<HttpSink>();
};
