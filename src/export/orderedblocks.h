#pragma once

#include "exportfile.h"

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Formats the frames first..last in blocks of blockFrames on two threads and hands each
// block's text to write in frame order, so the output is byte for byte what one thread would
// make; writing a block overlaps with formatting the next ones. format(a, b, out) appends
// the text of frames a..b to out; it must only read shared state. Stops at the first write
// that fails, or when progress (told the frames written after each block) cancels, and
// returns false.
bool formatInOrder(std::size_t first, std::size_t last, std::size_t blockFrames,
                   const std::function<void(std::size_t, std::size_t, QByteArray &)> &format,
                   const std::function<bool(const QByteArray &)> &write,
                   const ExportProgress &progress = {});

// Working memory the formatting threads hand each other from block to block: made once per
// thread instead of once per block, it keeps what it learnt (texts already made) and its
// pages.
template<class T> class ScratchPool
{
public:
    class Lease
    {
    public:
        Lease(ScratchPool &pool, std::unique_ptr<T> item)
            : m_pool(pool), m_item(std::move(item)) { }
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease() { m_pool.give(std::move(m_item)); }
        T &operator*() const { return *m_item; }
        T *operator->() const { return m_item.get(); }

    private:
        ScratchPool &m_pool;
        std::unique_ptr<T> m_item;
    };

    explicit ScratchPool(std::function<std::unique_ptr<T>()> make) : m_make(std::move(make)) { }

    Lease lease()
    {
        {
            const std::lock_guard lock(m_lock);
            if (!m_idle.empty()) {
                auto item = std::move(m_idle.back());
                m_idle.pop_back();
                return Lease(*this, std::move(item));
            }
        }
        return Lease(*this, m_make());
    }

private:
    void give(std::unique_ptr<T> item)
    {
        const std::lock_guard lock(m_lock);
        m_idle.push_back(std::move(item));
    }

    std::function<std::unique_ptr<T>()> m_make;
    std::mutex m_lock;
    std::vector<std::unique_ptr<T>> m_idle;
};
