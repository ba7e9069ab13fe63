#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

// Batches handed from a thread that makes them to one that uses them, at most a few
// waiting: the maker waits while the user is behind, so memory stays bounded. Either side
// may stop the other.
template<class Batch, std::size_t MostWaiting> class BatchQueue
{
public:
    // Waits for room; false once stopped, the batch not taken.
    bool push(Batch batch)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ready.size() < MostWaiting || m_stopped; });
        if (m_stopped)
            return false;
        m_ready.push_back(std::move(batch));
        m_changed.notify_all();
        return true;
    }
    // The maker has no more.
    void finish()
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
        m_changed.notify_all();
    }
    // The next batch; nothing once the maker has finished and none is left.
    std::optional<Batch> next()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
        if (m_ready.empty())
            return std::nullopt;
        Batch batch = std::move(m_ready.front());
        m_ready.pop_front();
        m_changed.notify_all();
        return batch;
    }
    void stop()
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }
    bool stopped() const { return m_stopped; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_ready;
    bool m_done = false;
    std::atomic<bool> m_stopped = false;
};
