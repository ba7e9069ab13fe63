#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

// SIGINT and SIGTERM, while it lives, end a run through the event loop like the TNC closing,
// so a recording is complete: taken from a signalfd, not a handler.
class StopSignals
{
public:
    explicit StopSignals(std::function<void()> stop);
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;
    // No more stops are taken (the run is ending anyway).
    void disable();

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
