#pragma once

#include "archivestore.h"

#include <QString>

#include <vector>

// The archive's frames as they are read, in whatever order the database gives them, into a
// frame table that finish() puts in on-board time order: a server sorting a million rows
// needs memory or disk it may not have, and a sort here takes a tenth of a second. An archive
// mostly reads back in order already; then the rows stay where they went.
class StoredFrames
{
public:
    explicit StoredFrames(FrameTable &into) : m_into(into) { m_into.clear(); }

    // False for a damaged row, which is passed by.
    bool add(const StoredRow &row);
    // Earliest first; frames of one second in the order the archive got them.
    void finish();

private:
    struct Key
    {
        std::int64_t seconds;
        std::int64_t id;
        std::uint32_t row; // in the table, from 1
    };
    // Neighbouring rows mostly share their texts: one is made only when it changes.
    struct Text
    {
        QByteArray bytes;
        QString text;
        bool set = false;
    };

    FrameTable &m_into;
    std::vector<Key> m_keys;
    Text m_source;
    Text m_rxTime;
};
