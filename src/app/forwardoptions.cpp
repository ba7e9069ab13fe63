/*
 * Builds the forwarder from the command line and settings, and gives it a bounded time to empty at
 * the end. Each identity value is picked by precedence and checked together by forwardIdentity,
 * with sources naming where the values come from. A refused identity is printed here and returned
 * as null, so a caller only has to stop.
 */
#include "cli.h"

#include "commandio.h"
#include "forwarder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>

std::unique_ptr<Forwarder> makeForwarder(const CommandLine &cl, const Settings &settings,
                                         std::FILE *err, std::optional<int> satelliteNorad)
{
    // An empty option counts as not given; a key absent from the settings becomes an empty string.
    const auto given = [](const QString &option, const std::optional<QString> &key) {
        return option.isEmpty() ? key.value_or(QString()) : option;
    };
    // Latitude and longitude come from the same place: a given position replaces both settings.
    // "48.1,11.5" splits into 48.1 and 11.5; without a comma the longitude is empty.
    const QString latitude = cl.position.isEmpty() ? settings.latitude.value_or(QString())
                                                   : cl.position.section(QLatin1Char(','), 0, 0);
    const QString longitude = cl.position.isEmpty() ? settings.longitude.value_or(QString())
                                                    : cl.position.section(QLatin1Char(','), 1);
    // A station service gives every value from its own file, and names that file.
    const QString receiverFile = qEnvironmentVariable("CORVEX_RECEIVER_FILE");
    ForwardSources sources
        = receiverFile.isEmpty() ? ForwardSources() : ForwardSources::receiverFile(receiverFile);
    // conf.ini's NORAD_ID is most likely Corvex's: a definition's own number comes first.
    QString norad = given(cl.noradId, settings.noradId);
    // The order is the option, the satellite's number, then the settings. The second branch leaves
    // the number alone and changes only the text that names its sources.
    if (cl.noradId.isEmpty() && satelliteNorad)
        norad = QString::number(*satelliteNorad);
    else if (cl.noradId.isEmpty() && !cl.definition.isEmpty() && receiverFile.isEmpty())
        sources.noradId = QStringLiteral("--norad-id, the definition's meta/-norad-id or "
                                         "NORAD_ID in conf.ini");
    QString error;
    const auto identity = forwardIdentity(given(cl.callSign, settings.callSign), norad, latitude,
                                          longitude, sources, error);
    if (!identity) {
        printLine(err, error.toUtf8());
        return nullptr;
    }
    auto forwarder = std::make_unique<Forwarder>(cl.forward, *identity,
                                                 QStringLiteral("corvex-decoder " CORVEX_VERSION));
    QObject::connect(forwarder.get(), &Forwarder::said,
                     [err](const QString &text) { printLine(err, text.toUtf8()); });
    // Once per server and reason: a server away for hours is not a line a minute.
    QObject::connect(forwarder.get(), &Forwarder::problem,
                     [err, last = QString()](const QString &text) mutable {
                         // Only the part before the first "; " is compared, so a change in what
                         // follows does not print the line again.
                         const QString reason = text.section(QStringLiteral("; "), 0, 0);
                         if (reason != last)
                             printLine(err, text.toUtf8());
                         last = reason;
                     });
    for (const QUrl &server : cl.forward)
        printLine(err, "forwarding to " + shownServer(server).toUtf8());
    return forwarder;
}

void finishForwarding(Forwarder &forwarder, std::optional<std::uint64_t> recordedFrames,
                      std::FILE *err)
{
    // The time a stop leaves for frames still to be posted to telemetry servers.
    constexpr std::chrono::seconds ForwardOnStop {2};
    const QDeadlineTimer deadline(ForwardOnStop);
    // Ends as soon as nothing waits. Events are run here because the caller's main loop has
    // already returned, and posts under way depend on them.
    while (forwarder.counts().waiting > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    // Called after the wait, so its lines reflect what was still posted during it.
    for (const QString &line : forwarder.finish(recordedFrames))
        printLine(err, line.toUtf8());
}
