/*
 * Shrinks a radio button's caption to its designed width and turns Ctrl+click and Ctrl+Space into
 * ctrlClicked. A new design, caption or style leads to fit(), which measures from the designed
 * font again. Ctrl presses are kept from the base class, which then has no press to complete into
 * a toggle.
 */
#include "fieldcaption.h"

#include "textbox.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

FieldCaption::FieldCaption(QWidget *parent) : QRadioButton(parent) { }

void FieldCaption::setDesign(const QRect &geometry, const QFont &font)
{
    setGeometry(geometry);
    // Kept apart from font(), which fit() changes: a shorter caption can grow back to this size.
    m_font = font;
    fit();
}

void FieldCaption::setCaption(const QString &caption)
{
    if (caption == text())
        return;
    setText(caption);
    fit();
}

void FieldCaption::changeEvent(QEvent *event)
{
    QRadioButton::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        fit();
}

void FieldCaption::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)
        && hitButton(event->position().toPoint())) {
        m_ctrlPress = true;
        event->accept();
        return;
    }
    QRadioButton::mousePressEvent(event);
}

void FieldCaption::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag decides, not the modifier: Ctrl may be let go before the mouse button.
    if (m_ctrlPress && event->button() == Qt::LeftButton) {
        m_ctrlPress = false;
        event->accept();
        // Released elsewhere, it was no click, as for any button.
        if (hitButton(event->position().toPoint()))
            emit ctrlClicked();
        return;
    }
    QRadioButton::mouseReleaseEvent(event);
}

// Ctrl+Space is the keyboard's Ctrl+click: a field is added to the chart without the mouse.
void FieldCaption::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && (event->modifiers() & Qt::ControlModifier)) {
        event->accept();
        // A held key repeats its press; one signal is enough for the whole hold.
        if (!event->isAutoRepeat())
            emit ctrlClicked();
        return;
    }
    QRadioButton::keyPressEvent(event);
}

void FieldCaption::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && (event->modifiers() & Qt::ControlModifier)) {
        event->accept(); // the press was taken; no release may check the button
        return;
    }
    QRadioButton::keyReleaseEvent(event);
}

void FieldCaption::fit()
{
    if (m_fitting || text().isEmpty())
        return;
    // The measuring sets fonts on the widget itself; a StyleChange arriving meanwhile must not
    // start a second fit.
    m_fitting = true;
    QFont f = m_font;
    const double size = largestFittingSize(m_font.pointSizeF(), 1, [&](double candidate) {
        f.setPointSizeF(candidate);
        setFont(f);
        return sizeHint().width() <= width();
    });
    // The last size tried need not be the one chosen, so the result is set once more.
    f.setPointSizeF(size);
    setFont(f);
    m_fitting = false;
}
