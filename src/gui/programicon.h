#pragma once

#include <QIcon>

// The program's own icon (data/corvex-decoder.svg), built into the program; the desktop
// entry installs the same file.
inline QIcon programIcon()
{
    return QIcon(QStringLiteral(":/icons/corvex-decoder.svg"));
}
