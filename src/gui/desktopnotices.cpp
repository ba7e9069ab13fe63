/*
 * Shows, replaces and withdraws desktop notices through D-Bus calls that do not block. send()
 * shows a notice through notify() or withdraws it by its key; the answer to Notify arrives later
 * on the event loop with the id that replacing and closing need. The key sets bridge that gap, so
 * a withdrawal that overtakes the answer is carried out when the id comes.
 */
#include "desktopnotices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

DesktopNotices::DesktopNotices(QObject *parent) : QObject(parent) { }

bool DesktopNotices::send(const std::vector<AlarmNotices::Notice> &notices, bool sound)
{
    if (!QDBusConnection::sessionBus().isConnected())
        return false;
    for (const AlarmNotices::Notice &n : notices) {
        if (!n.close) {
            notify(n, sound);
            continue;
        }
        // A withdrawal closes a known id at once, waits for one still being asked for, and does
        // nothing for a key with neither.
        if (const auto it = m_ids.constFind(n.key); it != m_ids.constEnd()) {
            close(*it);
            m_ids.erase(it);
        } else if (m_asked.contains(n.key)) {
            m_closeWhenKnown.insert(n.key);
        }
    }
    return true;
}

void DesktopNotices::notify(const AlarmNotices::Notice &notice, bool sound)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
    // The uchar makes the urgency travel as a D-Bus byte, the type the service expects; an int
    // would go out as a 32-bit integer.
    QVariantMap hints;
    // Critical: the service keeps it on screen until someone dismisses it.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.critical ? 2 : 1)));
    if (!QGuiApplication::desktopFileName().isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    if (sound && notice.critical)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("dialog-warning"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    // A new notice overrides a withdrawal still waiting for its id; otherwise the answer would
    // close what has just been shown. In the call, id 0 asks for a new notice and -1 leaves the
    // display time to the service.
    m_closeWhenKnown.remove(notice.key);
    // The body may hold markup for services that read it; ours is plain text.
    call << QStringLiteral("Corvex Telemetry Decoder") << m_ids.value(notice.key, 0)
         << QStringLiteral("corvex-decoder") << notice.summary << notice.body.toHtmlEscaped()
         << QStringList() << hints << -1;
    m_asked.insert(notice.key);
    auto *watcher
        = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    // Copied, because the notice is only a reference and may be gone when the answer comes.
    const int key = notice.key;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                m_asked.remove(key);
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    // With the id forgotten, the key's next notice goes out as a new one, with id
                    // 0.
                    m_ids.remove(key);
                    emit unavailable();
                    return;
                }
                if (m_closeWhenKnown.remove(key)) {
                    close(reply.value());
                    return;
                }
                m_ids.insert(key, reply.value());
            });
}

void DesktopNotices::close(uint id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Service,
                                                       QStringLiteral("CloseNotification"));
    call << id;
    QDBusConnection::sessionBus().send(call);
}
