#include "fieldcaption.h"

#include <QEvent>

namespace {

constexpr double SizeStep = 0.25; // points
constexpr double SmallestSize = 1;

} // namespace

FieldCaption::FieldCaption(QWidget *parent) : QRadioButton(parent) { }

void FieldCaption::setDesign(const QRect &geometry, const QFont &font)
{
    setGeometry(geometry);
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

void FieldCaption::fit()
{
    if (m_fitting || text().isEmpty())
        return;
    m_fitting = true;
    QFont f = m_font;
    setFont(f);
    while (sizeHint().width() > width() && f.pointSizeF() - SizeStep >= SmallestSize) {
        f.setPointSizeF(f.pointSizeF() - SizeStep);
        setFont(f);
    }
    m_fitting = false;
}
