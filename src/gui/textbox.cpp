/*
 * Sizes text for a read-only line edit. The room for text comes from the style's own contents
 * rectangle, and both the width needed and the check for a whole text build on that one measure,
 * so they agree. The font search knows nothing of boxes; its caller supplies the test.
 */
#include "textbox.h"

#include <QFontMetricsF>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>

namespace {

// QLineEdit keeps this margin inside its contents on either side, and one pixel for the
// cursor; a text that needs more is scrolled and cut.
constexpr int LineEditMargin = 2;
constexpr int CursorWidth = 1;

int advance(const QString &text, const QFont &font)
{
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

} // namespace

TextBox::TextBox(QWidget *parent) : QLineEdit(parent)
{
    setReadOnly(true);
}

int TextBox::textRoom(int width) const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    if (width >= 0)
        option.rect.setWidth(width);
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                               .marginsRemoved(textMargins());
    return contents.width() - 2 * LineEditMargin - CursorWidth;
}

int TextBox::widthFor(const QString &text, const QFont &font) const
{
    // What frame, margins and cursor take at the current width is assumed to be the same at the
    // width returned.
    const int frame = width() - textRoom();
    return advance(text, font) + frame;
}

bool TextBox::showsWhole() const
{
    return advance(text(), font()) <= textRoom();
}

double largestFittingSize(double from, double floor, const std::function<bool(double)> &fits)
{
    constexpr double Step = 0.25;
    double size = from;
    // The floor itself is returned untested: from 9 to 8.5, fits is asked about 9 and 8.75 only.
    while (size - Step >= floor - 1e-9 && !fits(size))
        size -= Step;
    return size;
}
