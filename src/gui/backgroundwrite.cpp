#include "backgroundwrite.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <memory>

BackgroundWrite::Outcome BackgroundWrite::run(QWidget *parent, const QString &title,
                                              const QString &text, const Job &job)
{
    m_running = true;
    m_cancel = false;
    std::atomic<std::size_t> done = 0;
    std::atomic<std::size_t> total = 0;
    const ExportProgress progress = [&](std::size_t d, std::size_t t) {
        done = d;
        total = t;
        return !m_cancel;
    };
    Outcome outcome;
    QEventLoop wait;
    const std::unique_ptr<QThread> worker(QThread::create([&] { outcome.result = job(progress); }));
    QObject::connect(worker.get(), &QThread::finished, &wait, &QEventLoop::quit);

    constexpr int Steps = 1000;
    QProgressDialog dialog(text, QStringLiteral("Cancel"), 0, Steps, parent);
    dialog.setObjectName(QStringLiteral("ExportProgress"));
    dialog.setWindowTitle(title);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setMinimumDuration(m_delayMs);
    dialog.setValue(0); // from here the dialog shows after the delay
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [this] { m_cancel = true; });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &dialog, [&] {
        const std::size_t t = total;
        if (t > 0 && !dialog.wasCanceled())
            dialog.setValue(static_cast<int>(std::min(t, done.load()) * Steps / t));
    });
    tick.start(50);

    if (m_delayMs == 0) {
        // Shown at once is shown before the write starts: a Cancel given now writes nothing.
        dialog.show();
        QCoreApplication::processEvents();
    }
    worker->start();
    wait.exec();
    // The wait also ends when the program quits: the write is then cancelled, and waited for
    // in any case, since it reads what the window owns.
    if (!worker->isFinished())
        m_cancel = true;
    worker->wait();
    tick.stop();
    m_running = false;
    // A cancel that came after the last report is too late: the file was written.
    outcome.cancelled = m_cancel && !outcome.result.ok();
    return outcome;
}
