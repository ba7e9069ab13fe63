#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// A log still arriving: writes the bytes into a FIFO as soon as the program under test opens
// it, then holds the pipe open, so no end of file comes, until stop() or the feeder goes.
class PipeFeeder
{
public:
    PipeFeeder(const QString &pipe, QByteArray bytes)
        : m_thread([this, path = QFile::encodeName(pipe), bytes = std::move(bytes)] {
              int fd = -1;
              while (fd < 0 && !m_done) // until the reader opens the pipe
                  fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
              if (fd < 0)
                  return;
              if (::write(fd, bytes.constData(), std::size_t(bytes.size())) != bytes.size())
                  qWarning("the feeder could not write the frames");
              while (!m_done)
                  std::this_thread::yield();
              ::close(fd);
          })
    {
    }
    PipeFeeder(const PipeFeeder &) = delete;
    PipeFeeder &operator=(const PipeFeeder &) = delete;
    ~PipeFeeder() { stop(); }

    void stop()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_done = false;
    std::thread m_thread;
};
