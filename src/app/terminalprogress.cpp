/*
 * Formats progress as text and redraws it in place on one terminal line, dropping calls that come
 * too early or too soon after the last drawing.
 */
#include "terminalprogress.h"

#include <unistd.h>

QByteArray progressText(const QByteArray &what, std::uint64_t done, std::uint64_t total)
{
    // Whole units of 1048576 bytes, rounded down: 5000000 bytes show as 4 MB.
    if (total == 0)
        return what + ' ' + QByteArray::number(static_cast<qulonglong>(done >> 20)) + " MB";
    // Capped, so 150 done of 100 shows 100%.
    const auto percent = static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
    return what + ' ' + QByteArray::number(percent) + '%';
}

TerminalProgress::TerminalProgress(std::FILE *err)
    : TerminalProgress(err, ::isatty(::fileno(err)) == 1, 1000)
{
}

TerminalProgress::TerminalProgress(std::FILE *err, bool terminal, int afterMs)
    : m_err(err), m_terminal(terminal), m_afterMs(afterMs)
{
    m_started.start();
}

void TerminalProgress::show(const QByteArray &what, std::uint64_t done, std::uint64_t total)
{
    if (!m_terminal)
        return;
    const qint64 now = m_started.elapsed();
    // m_drawnAt is -1 until the first drawing, which therefore has no 100 ms to wait.
    if (now < m_afterMs || (m_drawnAt >= 0 && now - m_drawnAt < 100))
        return;
    m_drawnAt = now;
    m_drawn = true;
    // Back to the start of the line, the text, and the rest of the line cleared.
    const QByteArray line = "\rcorvex-decoder: " + progressText(what, done, total) + "\033[K";
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), m_err);
    std::fflush(m_err);
}

void TerminalProgress::finish()
{
    if (!m_drawn)
        return;
    m_drawn = false;
    std::fputs("\r\033[K", m_err);
    std::fflush(m_err);
}
