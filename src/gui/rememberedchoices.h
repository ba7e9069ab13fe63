#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// The window's remembered choices (the TNC, the archive) live in files of their own in the
// user's config folder, apart from the operator's conf.ini. Anything there but a file (a FIFO
// left in its place) is neither read nor written: opening it could wait for a writer
// forever, so there is no settings object for it.
std::unique_ptr<QSettings> rememberedChoices(const QString &name);
