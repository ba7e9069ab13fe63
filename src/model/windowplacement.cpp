/*
 * Arithmetic for fitting a window and its panel to a screen. It keeps no state and touches no
 * window. placeWindow() turns the designed content into a size and a position, arrangePanel()
 * chooses what the panel gives up when height is short, and surelyOnScreen() trims an area whose
 * size may have been rounded up.
 */
#include "windowplacement.h"

#include <algorithm>
#include <cmath>

WindowPlacement placeWindow(QSize content, int menuHeight, QMargins frame, QRect available,
                            int scrollBar, std::optional<QPoint> outerTopLeft)
{
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    WindowPlacement placement;
    placement.minimum = QSize(scrollBar * 4, menuHeight + scrollBar * 3);
    QSize size = content;
    if (size.width() > room.width() || size.height() > room.height()) {
        placement.fitsAsDesigned = false;
        // A cut dimension brings a scroll bar, which takes room from the other one.
        bool vertical = size.height() > room.height();
        // Both tests come before any bar is added. With a room of 1000 x 600, a content of 990 x
        // 700 and bars of 16, only the height is cut at first; the vertical bar makes the width
        // 1006, so a horizontal bar follows and the size ends at 1000 x 600.
        bool horizontal = size.width() > room.width();
        if (vertical)
            size.rwidth() += scrollBar;
        if (!horizontal && size.width() > room.width())
            horizontal = true;
        if (horizontal)
            size.rheight() += scrollBar;
        if (!vertical && size.height() > room.height()) {
            vertical = true;
            size.rwidth() += scrollBar;
        }
        // The minimum is applied last, so it wins over a room smaller than itself.
        size = size.boundedTo(room).expandedTo(placement.minimum);
    }

    // Centred, then pushed back inside the screen, the top-left corner winning: the title
    // bar and the menu are what must never be lost.
    const QSize outer = size.grownBy(frame);
    QPoint topLeft
        = outerTopLeft.value_or(QPoint(available.x() + (available.width() - outer.width()) / 2,
                                       available.y() + (available.height() - outer.height()) / 2));
    // QRect::right() is left + width - 1, hence the + 1 here and for bottom().
    topLeft.setX(
        std::max(available.left(), std::min(topLeft.x(), available.right() + 1 - outer.width())));
    topLeft.setY(
        std::max(available.top(), std::min(topLeft.y(), available.bottom() + 1 - outer.height())));
    placement.geometry = QRect(topLeft + QPoint(frame.left(), frame.top()), size);
    return placement;
}

PanelArrangement arrangePanel(QSize room, const PanelSizes &sizes)
{
    const int missing = sizes.designed.height() - room.height();
    if (missing <= 0)
        return {};
    if (sizes.beside.width() <= room.width() && sizes.beside.height() <= room.height())
        return {PanelArrangement::Kind::ChartBeside, 0};
    // With 100 missing and a chart of 200, the chart gives up 80 and stands at its floor of 120;
    // the other 20 stay missing.
    const int shrink = std::min(missing, sizes.chartHeight - PanelSizes::MinimumChartHeight);
    if (shrink <= 0)
        return {};
    return {PanelArrangement::Kind::ChartShortened, shrink};
}

QRect surelyOnScreen(QRect available, double devicePixelRatio)
{
    if (devicePixelRatio == std::round(devicePixelRatio))
        return available;
    return available.adjusted(0, 0, -1, -1);
}
