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

// How the panel meets a screen shorter than it was designed for. The chart gives up height
// first, down to a floor, so the grid, the times and the bottom line stay on the screen; a
// screen that is short but wide takes the chart beside the grid instead. Only when neither
// is enough does the panel scroll.
struct PanelArrangement
{
    enum class Kind { Designed, ChartShortened, ChartBeside };
    Kind kind = Kind::Designed;
    int chartShrink = 0; // pixels the chart gives up (ChartShortened)
    bool operator==(const PanelArrangement &) const = default;
};

// The panel's sizes a choice is made from, in pixels.
struct PanelSizes
{
    QSize designed; // as designed
    int chartHeight = 0; // the chart's designed height
    QSize beside; // with the chart beside the grid
    static constexpr int MinimumChartHeight = 120;
};

// room: what the screen leaves the panel (its usable area less the window's frame and menu
// bar).
PanelArrangement arrangePanel(QSize room, const PanelSizes &sizes);

// The available area as far as it surely lies on the screen. At a fractional scale (150 %
// of 1024 is 682.67) the platform rounds the size, maybe up, and a window of that height
// would hang a device pixel off the screen; one logical pixel less is always on it.
QRect surelyOnScreen(QRect available, double devicePixelRatio);
