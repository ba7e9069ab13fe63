#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

// Where the main window goes on a screen. The window is designed at a fixed size; on a
// screen too small for it, the window takes what the screen has and its panel scrolls, so
// the title bar and the menu never leave the screen and every control stays reachable.
struct WindowPlacement
{
    QRect geometry; // of the window without its frame, in screen coordinates
    bool fitsAsDesigned = true; // false: the panel scrolls inside a smaller window
    QSize minimum; // the least the operator may shrink it to: the menu bar and a little panel
};

// content: the menu bar and the panel as designed, menuHeight the menu bar's part of it,
// which never scrolls; frame: the decorations the window manager adds; scrollBar: the
// extent of a scroll bar. The window is centred on the available area unless outerTopLeft
// says where its frame stands now; either way it is kept inside the available area.
WindowPlacement placeWindow(QSize content, int menuHeight, QMargins frame, QRect available,
                            int scrollBar, std::optional<QPoint> outerTopLeft = std::nullopt);

// The available area as far as it surely lies on the screen. At a fractional scale (150 %
// of 1024 is 682.67) the platform rounds the size, maybe up, and a window of that height
// would hang a device pixel off the screen; one logical pixel less is always on it.
QRect surelyOnScreen(QRect available, double devicePixelRatio);
