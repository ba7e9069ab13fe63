#include "orderedblocks.h"

#include <algorithm>
#include <future>

bool formatInOrder(std::size_t first, std::size_t last, std::size_t blockFrames,
                   const std::function<void(std::size_t, std::size_t, QByteArray &)> &format,
                   const std::function<bool(const QByteArray &)> &write,
                   const ExportProgress &progress)
{
    QByteArray a;
    QByteArray b;
    for (std::size_t n = first; n <= last;) {
        const std::size_t aLast = std::min(last, n + blockFrames - 1);
        // Emptied, not freed: fresh megabytes for every block cost page faults.
        a.resize(0);
        b.resize(0);
        if (aLast == last) {
            format(n, aLast, a);
            return write(a) && (!progress || progress(last - first + 1, last - first + 1));
        }
        const std::size_t bLast = std::min(last, aLast + blockFrames);
        auto other = std::async(std::launch::async, [&] { format(n, aLast, a); });
        format(aLast + 1, bLast, b);
        other.get();
        if (!write(a) || !write(b))
            return false;
        if (progress && !progress(bLast - first + 1, last - first + 1))
            return false;
        n = bLast + 1;
    }
    return true;
}
