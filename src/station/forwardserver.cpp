/*
 * Turns an address given as text into a URL, or says in error why it is refused.
 */
#include "forwardserver.h"

std::optional<QUrl> forwardServer(const QString &text, const QString &what, QString &error)
{
    const QUrl server(text, QUrl::StrictMode);
    if (!server.isValid() || server.host().isEmpty()
        || (server.scheme() != QLatin1String("http")
            && server.scheme() != QLatin1String("https"))) {
        error = QStringLiteral("%1 needs an http:// or https:// URL").arg(what);
        return std::nullopt;
    }
    if (!server.password().isEmpty()) {
        error = QStringLiteral("no password in a %1 URL").arg(what);
        return std::nullopt;
    }
    return server;
}
