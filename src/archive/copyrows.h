#pragma once

#include "archivestore.h"

#include <QByteArrayView>

#include <functional>

// The frames a binary COPY out sends, read chunk by chunk as libpq hands them over (the
// server sends a row per chunk, the header before the first): id, obc_seconds, raw,
// first_rx_time and first_source. Kept apart from the connection so that what the server
// sends is read by one piece of code the tests and the fuzz target can reach without one.
//
// A row of the wrong shape (not five fields, an id or seconds not eight bytes, no raw or no
// source) is handed on as damaged; bytes that cannot be rows at all (no header, a length
// past the chunk's end) break the stream, and nothing more is read.
class CopyRows
{
public:
    using RowSink = std::function<bool(const StoredRow &)>;

    // Reads one chunk's rows, handing each to row, which returns false to stop. True while
    // more chunks are wanted; once it returns false it has nothing more to do.
    bool feed(QByteArrayView chunk, const RowSink &row);

    bool broken() const { return m_broken; }
    // Whether the rows handed on asked for more.
    bool wanted() const { return m_wanted; }
    bool taking() const { return m_wanted && !m_broken; }

private:
    bool m_header = false;
    bool m_wanted = true;
    bool m_broken = false;
    StoredRow m_row;
};
