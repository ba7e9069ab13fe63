/*
 * Turns a log into batches on a thread the constructor starts, hashing the bytes in the same pass.
 * Frames gather in one table, and a full table goes through the queue with its occurrence counts.
 * The result and the hash are written before the queue finishes, so they hold once next() has
 * given nothing.
 */
#include "logbatches.h"

#include "importrows.h"
#include "systemfile.h"

#include <QCryptographicHash>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

QByteArray contentHashText(const QCryptographicHash &hash)
{
    return QByteArrayLiteral("blake2b-256:") + hash.result().toHex();
}

QByteArray contentHashOf(const QString &path)
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QCryptographicHash hash(ContentHashAlgorithm);
    std::vector<char> buffer(1 << 20);
    ssize_t n = 0;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            hash.addData(QByteArrayView(buffer.data(), n));
    ::close(fd);
    // Only a loop that ended on a read of zero bytes gives a hash; a failed read leaves n
    // negative, and the hash of part of a file is not given out.
    return n < 0 ? QByteArray() : contentHashText(hash);
}

LogBatches::LogBatches(const QString &path, std::size_t batchFrames)
    : m_reader([this, path, batchFrames] { read(path, batchFrames); })
{
}

LogBatches::~LogBatches()
{
    // A reader waiting for room in a full queue would keep join() waiting too, so the stop has to
    // come first.
    stop();
    m_reader.join();
}

void LogBatches::read(const QString &path, std::size_t batchFrames)
{
    FrameTable table;
    KissLogReader reader;
    OccurrenceCounter counter;
    QCryptographicHash hash(ContentHashAlgorithm);
    // Hands the frames read so far on, waiting while the importer is two batches behind.
    const auto handOn = [&] {
        Batch batch;
        batch.occurrences.reserve(table.count());
        // Frames count from 1, so occurrences[0] is frame 1's; they are counted before the table
        // is moved away.
        for (std::size_t n = 1; n <= table.count(); ++n)
            batch.occurrences.push_back(counter.next(table.frame(n), table.rxTime(n)));
        batch.frames = std::move(table);
        table.clear();
        table.beginSource(path);
        return m_batches.push(std::move(batch));
    };
    const FileReadResult result = reader.read(
        path, table, [&] { return table.count() < batchFrames || handOn(); },
        [&](std::span<const std::uint8_t> bytes) {
            hash.addData(QByteArrayView(reinterpret_cast<const char *>(bytes.data()),
                                        static_cast<qsizetype>(bytes.size())));
        });
    if (table.count() > 0 && !result.cancelled)
        handOn();
    m_result = result;
    m_hash = contentHashText(hash);
    m_batches.finish();
}
