/*
 * Builds a fixed-size information window out of labels at absolute positions, with a picture
 * painted at run time. The constructor sets the window's palette and base font, then places the
 * labels through one helper that converts twips to pixels. Labels that differ in font or colour
 * start from a copy of the base font or the window's palette, so those two have to be ready first.
 */
#include "aboutwindow.h"

#include "panelstyle.h"
#include "programicon.h"
#include "windowlayout.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

QLabel *label(QWidget *parent, layout::TwipRect rect, const QString &text)
{
    // The parent owns the label and deletes it; the rectangle is relative to that parent, which
    // need not be the window.
    auto *l = new QLabel(text, parent);
    l->setGeometry(layout::toPixels(rect));
    return l;
}

// A small drawing of a cube satellite with its antenna, in the window's own colours.
QPixmap satellitePicture(QSize size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    p.setPen(QPen(QColor(40, 90, 160), 2));
    // Three arcs with radii 30, 70 and 110. Qt counts angles in sixteenths of a degree,
    // counter-clockwise from three o'clock, so each runs from 20 to 70 degrees, to the upper
    // right.
    for (int r = 30; r <= 110; r += 40)
        p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 20 * 16, 50 * 16);
    p.setBrush(QColor(200, 205, 215));
    p.setPen(QPen(QColor(60, 60, 70), 1.5));
    p.drawRect(QRectF(c.x() - 28, c.y() - 28, 56, 56));
    p.setBrush(QColor(40, 70, 140));
    // Each side panel is 64 wide and ends 34 from the centre, which leaves a gap of 6 to the
    // body's edge at 28.
    p.drawRect(QRectF(c.x() - 98, c.y() - 14, 64, 28));
    p.drawRect(QRectF(c.x() + 34, c.y() - 14, 64, 28));
    p.drawLine(QPointF(c.x() + 20, c.y() - 28), QPointF(c.x() + 45, c.y() - 70));
    return pixmap;
}

} // namespace

QString AboutWindow::versionText()
{
    // Both macros must expand to string literals, because QStringLiteral builds its data at
    // compile time.
    return QStringLiteral("Version ") + QStringLiteral(CORVEX_VERSION) + QStringLiteral("    (")
        + QStringLiteral(CORVEX_RELEASE_DATE) + QStringLiteral(")");
}

QString AboutWindow::disclaimerText()
{
    return QStringLiteral(
        "This program is free software and comes with ABSOLUTELY NO WARRANTY, to the extent "
        "permitted by law: without even the implied warranty of MERCHANTABILITY or FITNESS "
        "FOR A PARTICULAR PURPOSE. The decoded values are provided as they are; check them "
        "against the satellite's own documentation before you rely on them. See the GNU "
        "General Public License, version 3 or later, for details.");
}

AboutWindow::AboutWindow(QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("Info"));
    setWindowIcon(programIcon());
    // Nothing here reflows: the labels have fixed rectangles, so the window may not be resized.
    setFixedSize(layout::px(8865), layout::px(4245));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    QFont base = QApplication::font();
    base.setPointSizeF(8.25);
    base.setStretch(QFont::Condensed); // as in the main window: the labels are narrow
    setFont(base);

    QLabel *title = label(this, {120, 120, 3975, 375}, QStringLiteral("Corvex Telemetry Decoder"));
    QFont big = base;
    big.setPointSizeF(13.5);
    title->setFont(big);
    label(this, {120, 600, 3255, 255}, QStringLiteral("\u00a9 Corvex Telemetry Decoder project"));
    QLabel *call = label(this, {120, 1080, 735, 255}, QStringLiteral("QX7RV"));
    QFont bold = base;
    bold.setBold(true);
    call->setFont(bold);

    auto *box = new QGroupBox(this);
    // Drawn in the panel's style, a line round the version on the window's white.
    auto *style = new PanelStyle;
    // setStyle() does not take ownership, so the box is made the style's parent and deletes it.
    style->setParent(box);
    box->setStyle(style);
    box->setGeometry(layout::toPixels({120, 1440, 3375, 615}));
    QLabel *version = label(box, {120, 240, 3135, 255}, versionText());
    version->setObjectName(QStringLiteral("versionLabel"));
    version->setAlignment(Qt::AlignCenter);

    label(this, {120, 2280, 855, 255}, QStringLiteral("Homepage:"));
    label(this, {120, 2520, 615, 255}, QStringLiteral("e-mail:"));
    QFont link = base;
    link.setUnderline(true);
    // Copied after the white was set, so just the text colour differs.
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    for (const auto &[rect, text] : {std::pair {layout::TwipRect {1080, 2280, 1815, 255},
                                                QStringLiteral("corvex.example.org")},
                                     std::pair {layout::TwipRect {1080, 2520, 1815, 255},
                                                QStringLiteral("corvex@example.org")}}) {
        QLabel *l = label(this, rect, text);
        l->setFont(link);
        l->setPalette(blue);
    }

    QLabel *picture = label(this, {4320, 120, 4455, 2385}, {});
    // The label already has its geometry from label(), so its size is the size to paint.
    picture->setPixmap(satellitePicture(picture->size()));

    QLabel *disclaimer = label(this, {120, 2880, 8535, 1215}, disclaimerText());
    disclaimer->setObjectName(QStringLiteral("disclaimerLabel"));
    disclaimer->setWordWrap(true);
    // QLabel centres text vertically by default, which would let a short text float in the middle
    // of this tall rectangle.
    disclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette grey = palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    disclaimer->setPalette(grey);
}
