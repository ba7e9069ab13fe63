/*
 * Reads an archive's rows on a second thread and passes them to the caller in batches of up to
 * 8192 through a bounded queue. The store's views are copied into the batch's bytes as offsets and
 * become views again once those bytes are complete.
 */
#include "rowbatches.h"

namespace {

constexpr std::size_t RowsPerBatch = 8192;

// Where a view of a row lies in its batch's bytes, until the bytes stop growing.
struct Span
{
    qsizetype at = 0;
    qsizetype size = -1; // -1: no value
};

Span keep(QByteArray &bytes, QByteArrayView v)
{
    // A null view, a missing value, stays distinct from an empty one, which is kept with size 0.
    if (v.data() == nullptr)
        return {};
    const Span s {bytes.size(), v.size()};
    bytes.append(v.data(), v.size());
    return s;
}

QByteArrayView viewOf(const QByteArray &bytes, Span s)
{
    return s.size < 0 ? QByteArrayView() : QByteArrayView(bytes.constData() + s.at, s.size);
}

} // namespace

RowBatches::RowBatches(ArchiveStore &store, const TimeRange &range)
    : m_reader([this, &store, range] { read(store, range); })
{
}

RowBatches::~RowBatches()
{
    // The reader checks for the stop at each row, so the join does not wait for the whole range.
    stop();
    m_reader.join();
}

void RowBatches::read(ArchiveStore &store, const TimeRange &range)
{
    QByteArray bytes;
    std::vector<StoredRow> rows;
    std::vector<std::array<Span, 3>> spans;
    const auto handOn = [&] {
        Batch batch;
        batch.bytes = std::move(bytes);
        batch.rows = std::move(rows);
        // Made only now: an append may move the bytes, which would leave earlier views dangling.
        for (std::size_t i = 0; i < batch.rows.size(); ++i) {
            batch.rows[i].raw = viewOf(batch.bytes, spans[i][0]);
            batch.rows[i].rxTime = viewOf(batch.bytes, spans[i][1]);
            batch.rows[i].source = viewOf(batch.bytes, spans[i][2]);
        }
        bytes = QByteArray();
        bytes.reserve(static_cast<qsizetype>(RowsPerBatch * 200));
        rows = {};
        spans.clear();
        return m_batches.push(std::move(batch));
    };
    bytes.reserve(static_cast<qsizetype>(RowsPerBatch * 200));
    QString error;
    const bool read = store.readFrames(
        range,
        [&](const StoredRow &row) {
            if (m_batches.stopped())
                return false;
            rows.push_back(row);
            spans.push_back(
                {keep(bytes, row.raw), keep(bytes, row.rxTime), keep(bytes, row.source)});
            return rows.size() < RowsPerBatch || handOn();
        },
        error);
    if (read && !rows.empty() && !m_batches.stopped())
        handOn();
    // Set before finish(), which lets the caller read them.
    m_failed = !read;
    m_error = error;
    m_batches.finish();
}
