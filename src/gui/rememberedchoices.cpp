/*
 * Opens the INI settings file of the given name; a path where nothing exists yet passes too, and
 * the first write creates it.
 */
#include "rememberedchoices.h"

#include <QFileInfo>
#include <QStandardPaths>

std::unique_ptr<QSettings> rememberedChoices(const QString &name)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/corvex-decoder/") + name;
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return nullptr;
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}
