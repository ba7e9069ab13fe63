/*
 * Passes live frames on to an archive, a telemetry server or both, each optional. prepare turns
 * the operator's request into a checked location and identity, start builds the feed and forwarder
 * from them, and finish ends both and words the outcome. What prepare checked outlives finish, so
 * a later start without a new prepare uses the same destinations. Beacons are read from the frame
 * table, a satellite's frames come one by one through takeFrame.
 */
#include "livestation.h"

#include "archivefeed.h"
#include "forwardserver.h"
#include "satellite.h"
#include "satellitelog.h"
#include "satelliterecording.h"

#include <QFileInfo>
#include <QSysInfo>

LiveStation::LiveStation(Say say, QObject *parent) : QObject(parent), m_say(std::move(say)) { }

// Defined here because the header only declares ArchiveFeed, and unique_ptr needs the complete
// type to delete it.
LiveStation::~LiveStation() = default;

bool LiveStation::prepare(const Dialogs::ConnectRequest &request, QString &error)
{
    // A feed or forwarder still running ends without waiting before its destination is replaced.
    // The resets that follow make an empty field in the request switch that destination off.
    finish(std::chrono::milliseconds(0), std::nullopt);
    m_archive.reset();
    m_identity.reset();
    m_forward.clear();
    if (!request.archive.isEmpty()) {
        m_archive = parseArchiveLocation(request.archive, error);
        if (!m_archive)
            return false;
        // The name typed in the request wins, then the one from the settings, then the computer's
        // host name.
        m_station = !request.station.isEmpty() ? request.station
            : m_settings.station               ? *m_settings.station
                                               : QSysInfo::machineHostName();
    }
    if (!request.forward.isEmpty()) {
        const auto server = forwardServer(request.forward, QStringLiteral("forwarding"), error);
        if (!server)
            return false;
        m_forward = *server;
        const auto value = [](const std::optional<QString> &v) {
            return v.value_or(QString());
        };
        // A satellite's own number first: conf.ini's is most likely Corvex's.
        const std::optional<int> own
            = m_satellite ? m_satellite->definition().noradId : std::nullopt;
        m_identity = forwardIdentity(
            value(m_settings.callSign), own ? QString::number(*own) : value(m_settings.noradId),
            value(m_settings.latitude), value(m_settings.longitude), ForwardSources(), error);
        if (!m_identity)
            return false;
    }
    return true;
}

bool LiveStation::start(const FrameTable &table, const QString &recording, QString &error)
{
    return begin(&table, recording, error);
}

bool LiveStation::start(const QString &recording, QString &error)
{
    return begin(nullptr, recording, error);
}

bool LiveStation::begin(const FrameTable *table, const QString &recording, QString &error)
{
    m_recording = recording;
    if (m_identity) {
        // Forwarding is started first: if it fails, begin returns before a feed is made, so
        // nothing is stored either.
        m_forwarder = std::make_unique<Forwarder>(QList<QUrl> {m_forward}, *m_identity,
                                                  QStringLiteral("corvex-decoder " CORVEX_VERSION));
        connect(m_forwarder.get(), &Forwarder::problem, this,
                [this](const QString &text) { m_say(text); });
        connect(m_forwarder.get(), &Forwarder::said, this,
                [this](const QString &text) { m_say(text); });
        if (m_satellite)
            m_forwarder->setRecordingFrames(satelliteRecordingFrames(*m_satellite));
        if (!m_forwarder->startRecording(recording, error)) {
            m_forwarder.reset();
            return false;
        }
    }
    if (!m_archive)
        return true;
    m_feed = std::make_unique<ArchiveFeed>(*m_archive, m_station);
    connect(m_feed.get(), &ArchiveFeed::waiting, this,
            [this](std::uint64_t frames, const QString &why, int retryIn) {
                m_say(QStringLiteral("cannot store: %1; %2 frames waiting, trying again in %3 s")
                          .arg(why.simplified())
                          .arg(frames)
                          .arg(retryIn));
            });
    connect(m_feed.get(), &ArchiveFeed::stored, this, &LiveStation::changed);
    // A satellite's definition goes in before the recording starts. Without a satellite the feed
    // needs the table, so a null one counts as not started.
    const bool started = m_satellite
        ? m_feed->setSatellite(*m_satellite, error) && m_feed->startRecording(recording, error)
        : table && m_feed->startRecording(*table, recording, error);
    if (started)
        return true;
    // Only the feed is dropped; a forwarder started above keeps running and still gets frames.
    m_feed.reset();
    return false;
}

void LiveStation::framesAdded(const FrameTable &table)
{
    // The feed already got the table in begin, so only the forwarder is told. With a satellite
    // set, takeFrame supplies the forwarder instead.
    if (m_forwarder && !m_satellite)
        m_forwarder->takeNew(table);
}

void LiveStation::takeFrame(const SatelliteFrame &frame)
{
    if (m_feed)
        m_feed->takeFrame(frame);
    if (m_forwarder)
        m_forwarder->takeFrames({frame.raw});
}

QString LiveStation::finish(std::chrono::milliseconds timeout,
                            std::optional<std::uint64_t> recordedBeacons)
{
    QString said;
    if (m_feed) {
        // The timeout bounds only the feed's wait. Its counts and name are read before the reset
        // destroys it.
        if (m_feed->finishRecording(timeout)) {
            said = QStringLiteral("%1 frames stored into %2")
                       .arg(m_feed->storedFrames())
                       .arg(m_feed->name());
        } else {
            said = QStringLiteral("%1 frames wait in %2 to be stored at the next Connect")
                       .arg(m_feed->waitingFrames())
                       .arg(QFileInfo(m_recording).fileName());
        }
        m_feed.reset();
    }
    if (m_forwarder) {
        const QStringList lines = m_forwarder->finish(recordedBeacons);
        // With both running, the parts join into one line: "120 frames stored into A" and one
        // forwarder line B give "120 frames stored into A; B".
        said += (said.isEmpty() ? QString() : QStringLiteral("; "))
            + lines.join(QStringLiteral("; "));
        m_forwarder.reset();
    }
    return said;
}

QString LiveStation::statusText() const
{
    // Each part brings its own leading separator, as the caller appends this to its own text. A
    // running feed shows even at 0 stored; after finish the text is empty.
    QString text;
    if (m_feed)
        text += QStringLiteral(" · %1 stored").arg(m_feed->storedFrames());
    if (m_forwarder)
        text += QStringLiteral(" · ") + m_forwarder->statusText();
    return text;
}
