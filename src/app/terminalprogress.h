#pragma once

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdint>
#include <cstdio>

// The line a headless command shows on a terminal while long work runs: "reading b.kss 42%"
// (or the megabytes so far when the size is unknown, as from a pipe).
QByteArray progressText(const QByteArray &what, std::uint64_t done, std::uint64_t total);

// A progress line on standard error for long headless work. Only on a terminal, so scripts
// and pipes never see it; only once the work has taken a second, so short commands print
// nothing; redrawn at most ten times a second; wiped when the work ends, so what is said
// next starts on a clean line.
class TerminalProgress
{
public:
    explicit TerminalProgress(std::FILE *err);
    TerminalProgress(std::FILE *err, bool terminal, int afterMs);
    TerminalProgress(const TerminalProgress &) = delete;
    TerminalProgress &operator=(const TerminalProgress &) = delete;
    ~TerminalProgress() { finish(); }

    void show(const QByteArray &what, std::uint64_t done, std::uint64_t total);
    // Wipes the line, if one was drawn.
    void finish();

private:
    std::FILE *m_err;
    bool m_terminal;
    int m_afterMs;
    QElapsedTimer m_started;
    qint64 m_drawnAt = -1;
    bool m_drawn = false;
};
