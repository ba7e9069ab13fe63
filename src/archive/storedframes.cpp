#include "storedframes.h"

#include "frametimes.h"
#include "storedname.h"

#include <algorithm>

bool StoredFrames::add(const StoredRow &row)
{
    if (row.damaged || row.raw.size() != static_cast<qsizetype>(BeaconFrameSize))
        return false;
    if (!m_source.set || row.source != m_source.bytes) {
        m_source = {row.source.toByteArray(), nameFromStored(QString::fromUtf8(row.source)), true};
        m_into.beginSource(m_source.text);
    }
    if (!m_rxTime.set || row.rxTime != m_rxTime.bytes)
        m_rxTime = {row.rxTime.toByteArray(), QString::fromUtf8(row.rxTime), true};
    m_into.append(
        BeaconFrame(reinterpret_cast<const std::uint8_t *>(row.raw.data()), BeaconFrameSize),
        m_rxTime.text);
    // The frame's own on-board time, not the row's obc_seconds: a row whose column says
    // otherwise (an archive edited by hand) would leave the table out of the order that
    // everything after the load, a followed load's merge first, relies on.
    m_keys.push_back({obcSecondsOf(m_into, m_into.count()), row.id,
                      static_cast<std::uint32_t>(m_keys.size() + 1)});
    return true;
}

void StoredFrames::finish()
{
    const auto earlier = [](const Key &a, const Key &b) {
        return a.seconds != b.seconds ? a.seconds < b.seconds : a.id < b.id;
    };
    if (std::is_sorted(m_keys.begin(), m_keys.end(), earlier))
        return;
    std::sort(m_keys.begin(), m_keys.end(), earlier);
    FrameTable sorted;
    const QString *source = nullptr;
    for (const Key &key : m_keys) {
        const QString &rowSource = m_into.sourcePath(key.row);
        if (&rowSource != source) { // one list of sources: the same one, the same place
            source = &rowSource;
            sorted.beginSource(rowSource);
        }
        const FrameTable::RawFrame raw = m_into.frame(key.row);
        sorted.append(BeaconFrame(raw.data(), raw.size()), m_into.rxTime(key.row));
    }
    m_into = std::move(sorted);
}
