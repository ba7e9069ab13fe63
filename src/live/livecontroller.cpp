/*
 * Runs one live load from connecting to the end of the link. The constructor wires the link's
 * signals to handlers, start() opens the recording and then the link, and the first connection
 * creates the receiver. From then on received() passes each read through the receiver, which fills
 * the session's table, and writes the bytes it hands back to the recording. m_receiver is null
 * until that first connection, and other methods test it to tell whether the load has begun.
 */
#include "livecontroller.h"

#include "decodersession.h"
#include "kisslogreader.h"

#include <QFileInfo>

LiveController::LiveController(DecoderSession &session, QObject *parent)
    : QObject(parent), m_session(session)
{
    connect(&m_link, &TncLink::bytesArrived, this, &LiveController::received);
    // Comes again after each successful retry. The receiver is made only the first time, so a
    // reconnect goes on with the same table, counts and recording.
    connect(&m_link, &TncLink::connected, this, [this] {
        if (!m_receiver)
            startLoad();
        m_state = QStringLiteral("connected to %1").arg(m_link.target().text());
        emit stateChanged();
    });
    connect(&m_link, &TncLink::failed, this, [this](const QString &why) {
        m_active = false;
        m_recording.discardIfEmpty();
        m_state = QStringLiteral("could not connect to %1: %2").arg(m_link.target().text(), why);
        emit stateChanged();
        emit failed(m_state);
    });
    connect(&m_link, &TncLink::dropped, this, [this](const QString &why, int retryIn) {
        // With retrying on, this signal also reports a first connection that could not be made,
        // and then there is no receiver yet.
        if (m_receiver)
            m_receiver->connectionLost();
        // While a retry is pending m_active stays true and the recording stays open, so stop() can
        // still cancel the wait and the next connection writes to the same recording.
        if (retryIn > 0) {
            m_state = QStringLiteral("%1: %2; retrying in %3 s")
                          .arg(m_link.target().text(), why)
                          .arg(retryIn);
            emit stateChanged();
            emit retrying(m_state);
            return;
        }
        m_active = false;
        m_recording.discardIfEmpty(); // a TNC that sent nothing leaves no empty log
        m_state = QStringLiteral("%1: %2").arg(m_link.target().text(), why);
        emit stateChanged();
        emit ended(why);
    });
}

LiveController::~LiveController() = default;

bool LiveController::start(const TncTarget &target, const QString &recordFolder,
                           const QString &recordPath, bool retry, QString &error)
{
    stop();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A folder named as the recording is where a new one goes, as a service names the
    // folder its recordings collect in.
    const bool made = recordPath.isEmpty() ? m_recording.createIn(recordFolder, now)
        : QFileInfo(recordPath).isDir()    ? m_recording.createIn(recordPath, now)
                                           : m_recording.create(recordPath);
    if (!made) {
        error = QStringLiteral("cannot record to %1: %2")
                    .arg(m_recording.path(), m_recording.errorText());
        return false;
    }
    // All of this must be set before open(): a serial port that opens emits connected from inside
    // that call, and a later reset would throw away the receiver just made and put "connecting"
    // over "connected".
    m_receiver.reset();
    m_recordingOk = true;
    m_recordedBeacons = 0;
    m_lastFrame.reset();
    m_active = true;
    m_state = QStringLiteral("connecting to %1").arg(target.text());
    m_link.open(target, retry);
    emit stateChanged();
    return true;
}

void LiveController::startLoad()
{
    emit loadStarting();
    m_session.startLive(m_recording.path());
    // The receiver keeps a reference to this table, so the table has to outlive it.
    m_receiver = std::make_unique<LiveReceiver>(m_session.liveFrames());
    // The setting is handed over only here, so a change made during a load counts from the next
    // one.
    m_receiver->setStampEveryFrame(m_stampEveryFrame);
}

void LiveController::stop()
{
    // After a failure or a final drop the handlers have already closed the recording, and
    // returning here keeps their reason in m_state.
    if (!m_active)
        return;
    m_link.close();
    m_active = false;
    m_recording.discardIfEmpty();
    m_state = QStringLiteral("disconnected from %1").arg(m_link.target().text());
    emit stateChanged();
}

const LiveCounts &LiveController::counts() const
{
    // The reference into the receiver is good only until the next start(), which destroys it.
    return m_receiver ? m_receiver->counts() : m_noCounts;
}

QString LiveController::statusText(const QDateTime &now) const
{
    QString text = m_state;
    if (!m_receiver)
        return text;
    text += QStringLiteral(" · %1 frames").arg(m_receiver->counts().beacons);
    if (const auto other = m_receiver->counts().otherBlocks)
        text += QStringLiteral(" · %1 other blocks").arg(other);
    if (m_lastFrame)
        text += QStringLiteral(" · last %1 s ago").arg(m_lastFrame->secsTo(now));
    return text;
}

void LiveController::received(const QByteArray &bytes)
{
    if (!m_receiver)
        return;
    const std::size_t added
        = m_receiver->feed(std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                     static_cast<std::size_t>(bytes.size())));
    // Written after every read: a crash loses at most what is still in flight.
    const QByteArray record = m_receiver->takeRecording();
    if (!record.isEmpty())
        emit recorded(record);
    if (m_recordingOk && !record.isEmpty()) {
        // Read before write(), which sets the flag itself; asked afterwards, it would never show
        // the first write.
        const bool first = !m_recording.wasWritten();
        if (m_recording.write(record)) {
            // The receiver's total already includes this read, so it replaces the old number
            // instead of being added to it.
            m_recordedBeacons = m_receiver->counts().beacons;
            if (first)
                emit recordingBegun();
        } else {
            // Of a write the disk took only part of, the frames in its whole blocks count.
            FrameTable kept;
            const QByteArray whole = record.left(m_recording.keptOfFailedWrite());
            KissLogReader().readBytes(
                std::span(reinterpret_cast<const std::uint8_t *>(whole.constData()),
                          static_cast<std::size_t>(whole.size())),
                kept);
            // The total still stands at the last full write, so only the frames found in the kept
            // part are added: 10 recorded before and 2 found in the kept blocks give 12.
            m_recordedBeacons += kept.count();
            // No write follows a failed one, so the recording keeps its end on a whole block and
            // recordingFailed comes once per load.
            m_recordingOk = false;
            emit recordingFailed(
                QStringLiteral("%1: %2").arg(m_recording.path(), m_recording.errorText()));
        }
    }
    if (added > 0) {
        m_lastFrame = QDateTime::currentDateTimeUtc();
        emit framesAdded();
    }
}
