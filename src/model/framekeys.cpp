#include "framekeys.h"

#include <Qt>

#include <algorithm>

std::optional<int> frameForKey(int key, int shown, int minimum, int maximum)
{
    int target = shown;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        target = shown - 1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        target = shown + 1;
        break;
    case Qt::Key_PageUp:
        target = shown - PageFrames;
        break;
    case Qt::Key_PageDown:
        target = shown + PageFrames;
        break;
    case Qt::Key_Home:
        target = minimum;
        break;
    case Qt::Key_End:
        target = maximum;
        break;
    default:
        return std::nullopt;
    }
    return std::clamp(target, minimum, maximum);
}
