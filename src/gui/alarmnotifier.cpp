#include "alarmnotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

bool AlarmNotifier::notify(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    // Critical: the service keeps it on screen until the operator dismisses it.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
    if (!QGuiApplication::desktopFileName().isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    // The body may hold markup for services that read it; ours is plain text.
    call << QStringLiteral("Corvex Telemetry Decoder") << uint(0)
         << QStringLiteral("corvex-decoder") << summary << body.toHtmlEscaped() << QStringList()
         << hints << -1;
    return bus.send(call); // the answer, or an error for a missing service, is not awaited
}
