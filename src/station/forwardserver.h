#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// A telemetry server's address, as an option or a dialog names it (what, in messages): an
// http:// or https:// URL with a host, and no password, which process lists and remembered
// settings would show. Nothing, with error, otherwise.
std::optional<QUrl> forwardServer(const QString &text, const QString &what, QString &error);
