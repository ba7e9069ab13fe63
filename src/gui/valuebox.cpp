/*
 * Shows a value's whole text by fitting font and box to it, and marks a value beyond its limits.
 * Fitting starts from the design kept by setDesign, not from the current look, so a short text
 * after a long one brings the designed box back. A new text, a new design and a style change lead
 * to fit(). The limit state and the unit take a separate path, to the colours, tooltip and
 * accessible description.
 */
#include "valuebox.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>

#include <cmath>

namespace {

constexpr double SmallestSize = 1; // points
constexpr int CaptionGap = 4; // pixels left between a caption's text and a grown box

} // namespace

const QColor ValueBox::CautionColor(214, 120, 0);
const QColor ValueBox::AlarmColor(210, 0, 0);

ValueBox::ValueBox(QWidget *parent) : TextBox(parent) { }

void ValueBox::setUnit(const QString &unit)
{
    m_unit = unit;
    describe();
}

// "V", "V, alarm: above red high 9.0 V": what a sighted operator reads from the unit label,
// the colour and the tooltip.
void ValueBox::describe()
{
    QStringList parts;
    if (!m_unit.isEmpty())
        parts << m_unit;
    if (m_limit != LimitState::Normal)
        parts << (m_limit == LimitState::Alarm ? QStringLiteral("alarm: ")
                                               : QStringLiteral("caution: "))
                + m_crossed;
    const QString description = parts.join(QStringLiteral(", "));
    if (description != accessibleDescription())
        setAccessibleDescription(description);
}

void ValueBox::showLimit(const LimitCheck &check)
{
    // The state alone picks the colours, so going from one red bound to the other needs a new
    // tooltip and description, but no new palette or repaint.
    setToolTip(check.crossed);
    if (check.state == m_limit && check.crossed == m_crossed)
        return;
    m_crossed = check.crossed;
    if (check.state == m_limit) {
        describe();
        return;
    }
    m_limit = check.state;
    QPalette p = palette();
    const QColor text = m_limit == LimitState::Alarm ? AlarmColor.darker(120)
        : m_limit == LimitState::Caution             ? CautionColor.darker(140)
                                                     : QColor(Qt::black);
    p.setColor(QPalette::Text, text);
    setPalette(p);
    describe();
    update();
}

void ValueBox::paintEvent(QPaintEvent *event)
{
    TextBox::paintEvent(event);
    if (m_limit == LimitState::Normal)
        return;
    QPainter painter(this);
    painter.setPen(QPen(m_limit == LimitState::Alarm ? AlarmColor : CautionColor, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void ValueBox::setDesign(const QRect &geometry, const QFont &font, QAbstractButton *caption)
{
    m_designed = geometry;
    m_font = font;
    m_caption = caption;
    fit();
}

void ValueBox::showText(const QString &text)
{
    if (text == this->text())
        return;
    setText(text);
    setCursorPosition(0);
    fit();
}

void ValueBox::changeEvent(QEvent *event)
{
    TextBox::changeEvent(event);
    // A new style brings other frames and margins.
    if (event->type() == QEvent::StyleChange)
        fit();
}

QFont ValueBox::sized(double pointSize) const
{
    // What the box will draw with: what the design leaves open comes from the container.
    QFont f = parentWidget() ? m_font.resolve(parentWidget()->font()) : m_font;
    f.setPointSizeF(pointSize);
    return f;
}

int ValueBox::leftmostX() const
{
    if (!m_caption)
        return m_designed.x();
    const int captionEnd = m_caption->x() + m_caption->sizeHint().width() + CaptionGap;
    // With a caption at x 8 whose size hint is 60 wide, the box may start at 8 + 60 + 4 = 72. The
    // outer min keeps the designed x when the caption reaches past it, so the room is never less
    // than the designed width.
    return std::min(m_designed.x(), std::max(captionEnd, m_caption->x()));
}

void ValueBox::fit()
{
    // Before setDesign there is nothing to fit to. m_fitting keeps a style change during
    // setGeometry or setFont from starting a second fit inside this one.
    if (m_fitting || m_designed.isNull())
        return;
    m_fitting = true;
    const QString shown = text();
    const double designedSize = m_font.pointSizeF();
    const double floorSize = designedSize * FontFloor;
    auto fitsIn = [&](double size, int width) {
        return widthFor(shown, sized(size)) <= width;
    };
    auto largestFitting = [&](double from, double to, int width) {
        return largestFittingSize(from, to, [&](double size) { return fitsIn(size, width); });
    };

    QRect geometry = m_designed;
    double size = designedSize;
    if (!fitsIn(size, geometry.width())) {
        size = largestFitting(designedSize, floorSize, geometry.width());
        if (!fitsIn(size, geometry.width())) {
            // Grow to the left as far as the floor size needs, if the caption leaves room.
            const int wanted = widthFor(shown, sized(floorSize));
            const int room = m_designed.right() + 1 - leftmostX();
            // The right edge stays put; right() is x + width - 1, hence the + 1. A box at x 136,
            // 49 wide, ends at 185: with room from 72 and 70 wanted, its left becomes 115.
            geometry.setLeft(m_designed.right() + 1 - std::min(wanted, room));
            // Where the room is too small even for the floor size, this search may go below it.
            size = largestFitting(designedSize, SmallestSize, geometry.width());
        }
    }
    if (geometry != this->geometry())
        setGeometry(geometry);
    if (font() != sized(size))
        setFont(sized(size));
    m_fitting = false;
}
