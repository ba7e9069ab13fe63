/*
 * Draws in Fusion through a proxy, with a fixed light palette and its own group box look.
 * panelPalette mixes its colours in one palette, then copies them role by role into the one it
 * returns. The two draw overrides work together: drawComplexControl at most changes the caption's
 * colours and hands the group box on to Fusion, which asks the proxy for the frame, so
 * drawPrimitive still draws the outline.
 */
#include "panelstyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QVariant>
#include <QWidget>

PanelStyle::PanelStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) { }

QPalette PanelStyle::panelPalette()
{
    // Fusion's light colours on the designed grey; fixed here because Fusion's own standard
    // palette follows a dark desktop.
    const QColor window(240, 240, 240);
    // 240 raised by half passes 255, so this comes out white; mid lands near 185 and dark at 160.
    const QColor light = window.lighter(150);
    const QColor mid = window.darker(130);
    const QColor dark = window.darker(150);
    const QColor disabledText(190, 190, 190);
    QPalette p(Qt::black, window, light, dark, mid, Qt::black, Qt::white);
    p.setColor(QPalette::Midlight, mid.lighter(110));
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::Shadow, dark.darker(135));
    p.setColor(QPalette::AlternateBase, QColor(247, 247, 247));
    p.setColor(QPalette::Highlight, QColor(48, 140, 198));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::Link, QColor(0, 0, 255));
    p.setColor(QPalette::LinkVisited, QColor(255, 0, 255));
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    // Setting a role without a group sets it for all groups, so the disabled colours have to come
    // after the general ones.
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(145, 145, 145));

    // QPalette tracks which roles were set explicitly; setting each again here marks also those p
    // only holds from its constructor.
    QPalette all;
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        const auto group = static_cast<QPalette::ColorGroup>(g);
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto role = static_cast<QPalette::ColorRole>(r);
            all.setBrush(group, role, p.brush(group, role));
        }
    }
    return all;
}

void PanelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                               QPainter *painter, const QWidget *widget) const
{
    // Fusion fills a group box a shade darker than what surrounds it, which would set the
    // option buttons and unit labels on a grey of their own and keep the boxes opaque in a
    // snapshot whose margins turn transparent.
    if (element == PE_FrameGroupBox) {
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size. In a box 100
        // wide the grey line runs from 0 to 98 and the white one from 1 to 99, just inside the
        // edge.
        const QRect r = option->rect.adjusted(0, 0, -2, -2);
        painter->save();
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QColor(160, 160, 160));
        painter->drawRect(r);
        painter->setPen(Qt::white);
        painter->drawRect(r.translated(1, 1));
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void PanelStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                    QPainter *painter, const QWidget *widget) const
{
    if (control == CC_GroupBox && widget && widget->property(GreyTitle).toBool()) {
        if (const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option)) {
            // The option is const and belongs to the caller, so a copy is changed. The colour goes
            // into both places a style may take a caption's from.
            QStyleOptionGroupBox grey = *box;
            grey.palette.setColor(QPalette::WindowText, QColor(128, 128, 128));
            grey.textColor = QColor(128, 128, 128);
            QProxyStyle::drawComplexControl(control, &grey, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}
