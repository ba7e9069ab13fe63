/*
 * Runs a live link from a TNC to the window. A LiveController receives and records the bytes;
 * takeRecorded feeds what was recorded to a reader, which hands each frame both to the station and
 * to a batch for the window. connectTo builds a new session, controller and reader each time,
 * while the one station lasts as long as the link object. Ending the link stops the controller
 * first and then lets the station finish with the count of recorded frames.
 */
#include "satellitelink.h"

#include "decodersession.h"
#include "livecontroller.h"
#include "livestation.h"
#include "satellite.h"
#include "satellitelog.h"

SatelliteLink::SatelliteLink(const Satellite &satellite, QObject *parent)
    : QObject(parent), m_satellite(satellite),
      m_station(new LiveStation([this](const QString &text) { emit news(text); }, this))
{
    m_station->setSatellite(&m_satellite);
    connect(m_station, &LiveStation::changed, this, &SatelliteLink::stateChanged);
}

SatelliteLink::~SatelliteLink()
{
    if (m_live)
        m_live->stop();
    m_station->finish(std::chrono::seconds(5), recordedFrames());
}

void SatelliteLink::setStationSettings(const Settings &settings)
{
    m_station->setSettings(settings);
}

bool SatelliteLink::prepare(const Dialogs::ConnectRequest &request, QString &error)
{
    return m_station->prepare(request, error);
}

bool SatelliteLink::isActive() const
{
    return m_live && m_live->isActive();
}

std::optional<std::uint64_t> SatelliteLink::recordedFrames() const
{
    if (!m_reader)
        return std::nullopt;
    // If the recording failed at 120 frames and the reader has since reached 150, the answer is
    // 120.
    return m_recorded.value_or(m_reader->frames());
}

bool SatelliteLink::connectTo(const TncTarget &target, const QString &recordPath, QString &error)
{
    // This is the class's own disconnect, not QObject's. It must run while m_reader is still the
    // old one, since the station finishes with that reader's count.
    disconnect();
    m_session = std::make_unique<DecoderSession>();
    m_live = std::make_unique<LiveController>(*m_session);
    // Every frame stamped, so the recording read again gives each frame its time.
    m_live->setStampEveryFrame(true);
    m_reader = std::make_unique<SatelliteLogReader>(m_satellite);
    m_recorded.reset();
    LiveController *live = m_live.get();
    // Frames read after the recording stopped (a full disk) are not in it.
    connect(live, &LiveController::recordingFailed, this, [this] {
        if (!m_recorded)
            m_recorded = m_reader->frames();
    });
    connect(live, &LiveController::loadStarting, this, [this] {
        emit loadStarting(m_live->recording().shownPath());
        // A station that cannot start does not end the link; the reason is only passed on as news.
        QString why;
        if (!m_station->start(m_live->recording().path(), why))
            emit news(QStringLiteral("frames are not stored: ") + why);
    });
    connect(live, &LiveController::recorded, this, &SatelliteLink::takeRecorded);
    connect(live, &LiveController::stateChanged, this, &SatelliteLink::stateChanged);
    // recordingFailed has two slots, run in the order connected, so m_recorded is set before the
    // news goes out. The news follows stateChanged because the window writes both to one status
    // line and the last stays.
    for (const auto said : {&LiveController::retrying, &LiveController::failed,
                            &LiveController::ended, &LiveController::recordingFailed})
        connect(live, said, this, [this](const QString &why) {
            emit stateChanged();
            emit news(why);
        });
    // Started last, so that signals raised during start find their slots. On failure m_live goes,
    // and isActive and stateText then answer as before a Connect.
    if (!live->start(target, m_recordFolder, recordPath, true, error)) {
        m_live.reset();
        return false;
    }
    return true;
}

QString SatelliteLink::disconnect()
{
    if (m_live)
        m_live->stop();
    // What waits to be stored has a moment; the rest goes in at the next Connect.
    return m_station->finish(std::chrono::seconds(1), recordedFrames());
}

void SatelliteLink::takeRecorded(const QByteArray &bytes)
{
    std::vector<SatelliteLoad::Frame> frames;
    m_reader->feed(std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                             static_cast<std::size_t>(bytes.size())),
                   m_live->recording().shownPath(), [this, &frames](const SatelliteFrame &f) {
                       frames.push_back({f.raw, f.rxTime, 0});
                       m_station->takeFrame(f);
                       return true;
                   });
    // Five frames in one piece of the recording make one signal; a piece that completes none makes
    // no signal.
    if (!frames.empty())
        emit framesArrived(std::move(frames));
}

QString SatelliteLink::stateText(std::size_t frames) const
{
    if (!m_live)
        return {};
    // The link counts Corvex's beacons; this window counts the satellite's frames.
    QString text = m_live->stateText();
    if (m_live->hasStarted()) {
        text += QStringLiteral(" · %1 frames of %2").arg(frames).arg(m_satellite.title());
        if (const std::size_t other = m_reader->fed().file.otherBlocks)
            text += QStringLiteral(" · %1 other blocks").arg(other);
        text += m_station->statusText();
    }
    return text;
}
