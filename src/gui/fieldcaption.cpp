#include "fieldcaption.h"

#include "textbox.h"

#include <QEvent>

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
    const double size = largestFittingSize(m_font.pointSizeF(), 1, [&](double candidate) {
        f.setPointSizeF(candidate);
        setFont(f);
        return sizeHint().width() <= width();
    });
    f.setPointSizeF(size);
    setFont(f);
    m_fitting = false;
}
