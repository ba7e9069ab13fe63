#pragma once

#include "fieldlimits.h"
#include "textbox.h"

#include <QPointer>

class QAbstractButton;

// A field's value box, which always shows its whole text. A text that fits the designed
// box is shown as designed. One that does not is drawn in a smaller font, down to a
// floor; if that is not enough the box grows to the left into the room its caption leaves
// free, and only then does the font shrink further. Nothing is cut or elided.
class ValueBox : public TextBox
{
    Q_OBJECT
public:
    explicit ValueBox(QWidget *parent = nullptr);

    // The box as designed, its font, and the caption button to its left whose free room the
    // box may take.
    void setDesign(const QRect &geometry, const QFont &font, QAbstractButton *caption);
    void showText(const QString &text);
    // The unit, which with the limit state is the box's accessible description.
    void setUnit(const QString &unit);
    // A value beyond its limits: coloured text and a frame (amber for a caution, red for an
    // alarm) that stay clear of the selected box's yellow; the tooltip names the bound.
    void showLimit(const LimitCheck &check);
    LimitState limitState() const { return m_limit; }

    static const QColor CautionColor;
    static const QColor AlarmColor;

    // Below this share of the designed font size the box grows before it shrinks further.
    static constexpr double FontFloor = 0.8;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fit();
    void describe();
    QFont sized(double pointSize) const;
    int leftmostX() const;

    QRect m_designed;
    QFont m_font;
    QPointer<QAbstractButton> m_caption;
    bool m_fitting = false;
    LimitState m_limit = LimitState::Normal;
    QString m_unit;
    QString m_crossed;
};
