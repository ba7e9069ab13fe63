#pragma once

#include <QPalette>
#include <QProxyStyle>

// The style and colours the panel draws in, whatever the desktop's. The panel is laid out
// in twips for compact controls and painted in fixed colours: a desktop style with wide
// paddings would cut its texts, and a dark one would put light text on the grey panel.
// So the panel draws in Fusion with a light palette of its own; the menus and dialogs
// follow the desktop. A group box with the GreyTitle property draws its caption in grey; every
// group box is an etched line round its controls, its inside the colour of what is behind.
class PanelStyle : public QProxyStyle
{
    Q_OBJECT
public:
    PanelStyle();

    static constexpr const char *GreyTitle = "greyTitle";
    // Light grey panel, black text, white boxes: every role of every group set, so that
    // nothing falls back to the desktop's palette.
    static QPalette panelPalette();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;
};
