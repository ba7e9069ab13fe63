#pragma once

#include "exportfile.h"

#include <QString>

#include <atomic>
#include <functional>

class QWidget;

// Writes an export on a thread of its own while the window goes on: the calling thread
// waits in an event loop, so the window repaints, and a window-modal progress dialog with
// Cancel says how far the write is (after a moment, so a quick export does not flash one).
// What the write reads must stay as it is until it returns: the window's commands that
// would change it ask isRunning() and refuse.
class BackgroundWrite
{
public:
    struct Outcome
    {
        ExportResult result;
        bool cancelled = false; // the write stopped at the operator's word: no file changed
    };
    using Job = std::function<ExportResult(const ExportProgress &progress)>;

    // title: the dialog's caption; text: what is being written.
    Outcome run(QWidget *parent, const QString &title, const QString &text, const Job &job);
    bool isRunning() const { return m_running; }
    // The write under way stops at its next report (the window closes).
    void cancel() { m_cancel = true; }
    // How long a write runs before the dialog shows.
    void setDelay(int ms) { m_delayMs = ms; }
    int delay() const { return m_delayMs; }

private:
    bool m_running = false;
    std::atomic<bool> m_cancel = false;
    int m_delayMs = 500;
};
