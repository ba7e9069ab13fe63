#include "cli.h"

#include "commandio.h"
#include "forwarder.h"

std::unique_ptr<Forwarder> makeForwarder(const CommandLine &cl, const Settings &settings,
                                         std::FILE *err)
{
    const auto given = [](const QString &option, const std::optional<QString> &key) {
        return option.isEmpty() ? key.value_or(QString()) : option;
    };
    const QString latitude = cl.position.isEmpty() ? settings.latitude.value_or(QString())
                                                   : cl.position.section(QLatin1Char(','), 0, 0);
    const QString longitude = cl.position.isEmpty() ? settings.longitude.value_or(QString())
                                                    : cl.position.section(QLatin1Char(','), 1);
    QString error;
    const auto identity
        = forwardIdentity(given(cl.callSign, settings.callSign),
                          given(cl.noradId, settings.noradId), latitude, longitude, error);
    if (!identity) {
        printLine(err, error.toUtf8());
        return nullptr;
    }
    auto forwarder = std::make_unique<Forwarder>(cl.forward, *identity,
                                                 QStringLiteral("corvex-decoder " CORVEX_VERSION));
    // Once per server and reason: a server away for hours is not a line a minute.
    QObject::connect(forwarder.get(), &Forwarder::problem,
                     [err, last = QString()](const QString &text) mutable {
                         const QString reason = text.section(QStringLiteral("; "), 0, 0);
                         if (reason != last)
                             printLine(err, text.toUtf8());
                         last = reason;
                     });
    for (const QUrl &server : cl.forward)
        printLine(err, "forwarding to " + server.toDisplayString(QUrl::RemoveUserInfo).toUtf8());
    return forwarder;
}
