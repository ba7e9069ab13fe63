/*
 * Turns SIGINT and SIGTERM into a call of the stop function from the event loop, by blocking both
 * and watching a signalfd.
 */
#include "stopsignals.h"

#include <csignal>

#include <sys/signalfd.h>
#include <unistd.h>

StopSignals::StopSignals(std::function<void()> stop)
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Unblocked, a signal would still take its default action and end the process before the
    // signalfd is read.
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    m_fd = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this, stop] {
        signalfd_siginfo info {};
        while (::read(m_fd, &info, sizeof info) > 0) { }
        stop();
    });
}

StopSignals::~StopSignals()
{
    disable();
}

void StopSignals::disable()
{
    if (m_notifier)
        m_notifier->setEnabled(false);
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
