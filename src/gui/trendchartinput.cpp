/*
 * Turns pointer, wheel and key events on the plot into zooms, pans and frame clicks. A press is
 * kept until its release, and the movement in between decides whether it ends as a click, a menu,
 * a pan or a band zoom. Changes along the time axis go to the zoom first, then the redraw, and
 * last the check whether the newest frame is still in view, which reads the new range.
 */
#include "trendchart.h"

#include <qcustomplot.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRubberBand>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

// What the operator does to the chart with the pointer and the keys.

namespace {

// Pixels the pointer may wander while a press still counts as a click.
constexpr int ClickSlack = 4;
// One wheel notch shows this share of the range.
constexpr double WheelZoom = 0.8;

} // namespace

void TrendChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_plot->setGeometry(rect());
    // Thinning and time labels depend on the plot's width, so a new size needs new points, not
    // just a repaint.
    rebuild();
}

bool TrendChart::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_plot && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Home:
            resetZoom();
            return true;
        case Qt::Key_Backspace:
            previousZoom();
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_End:
            // Without a key target the event goes on to the plot itself.
            if (m_keyTarget) {
                QCoreApplication::sendEvent(m_keyTarget, event);
                return true;
            }
            break;
        default:
            break;
        }
    }
    if (watched == m_plot && event->type() == QEvent::Leave)
        QToolTip::hideText();
    if (watched == m_plot && event->type() == QEvent::ToolTip) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), toolTipText(), m_plot);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString TrendChart::toolTipText() const
{
    // The chart's own tooltip wherever the read-out has nothing to say.
    return m_lastReadout.isEmpty() ? QStringLiteral("graphical value") : m_lastReadout;
}

double TrendChart::keyAtPixel(double x) const
{
    return m_plot->xAxis->pixelToCoord(x);
}

std::size_t TrendChart::frameAtPixel(const QPoint &pos) const
{
    if (!m_plot->axisRect()->rect().contains(pos))
        return 0;
    const double key = keyAtPixel(pos.x());
    const KeyRange &v = m_zoom.visible();
    if (key < v.lo || key > v.hi)
        return 0;
    return m_series.frameAt(key);
}

void TrendChart::pressed(QMouseEvent *event)
{
    const bool band = event->button() == Qt::RightButton
        || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    // Keeps the range as it was at the press, so a pan is measured from there and rounding doesn't
    // add up over many moves.
    m_press = Press {event->pos(), event->button(), band, false, m_zoom.visible()};
}

void TrendChart::moved(QMouseEvent *event)
{
    if (!m_press) {
        const std::size_t n = frameAtPixel(event->pos());
        m_lastReadout = n && m_readout ? m_readout(n) : QString();
        QToolTip::showText(event->globalPosition().toPoint(), toolTipText(), m_plot);
        return;
    }
    Press &p = *m_press;
    // Slack counts only until the first real move; a drag that returns to its start remains a drag
    // and doesn't end as a click.
    if (!p.moved && (event->pos() - p.at).manhattanLength() <= ClickSlack)
        return;
    p.moved = true;
    const QRect plotArea = m_plot->axisRect()->rect();
    if (p.band) {
        if (!m_rubberBand)
            m_rubberBand = new QRubberBand(QRubberBand::Rectangle, m_plot);
        // Full plot height, as only the horizontal extent selects; normalized because the band may
        // be drawn leftwards.
        m_rubberBand->setGeometry(
            QRect(QPoint(p.at.x(), plotArea.top()), QPoint(event->pos().x(), plotArea.bottom()))
                .normalized());
        m_rubberBand->show();
        return;
    }
    // Dragging: the frames follow the pointer.
    const double keysPerPixel = p.visible.width() / std::max(1, plotArea.width());
    // With 200 keys over 400 pixels, dragging 40 pixels right shifts the range by -20, bringing
    // earlier frames in.
    const double shift = -(event->pos().x() - p.at.x()) * keysPerPixel;
    m_zoom.zoomTo(p.visible.lo + shift, p.visible.hi + shift);
    rebuild();
    operatorMoved();
}

void TrendChart::released(QMouseEvent *event)
{
    if (!m_press)
        return;
    // Copied and cleared before anything is emitted, so slots called below find no press pending.
    const Press p = *m_press;
    m_press.reset();
    delete m_rubberBand;
    m_rubberBand = nullptr;
    if (p.band && p.moved) {
        m_zoom.remember();
        m_zoom.zoomTo(keyAtPixel(p.at.x()), keyAtPixel(event->pos().x()));
        rebuild();
        operatorMoved();
    } else if (p.button == Qt::RightButton && !p.moved) {
        m_menu->popup(event->globalPosition().toPoint());
    } else if (p.button == Qt::LeftButton && !p.moved) {
        if (const std::size_t n = frameAtPixel(event->pos())) {
            // Taken before the signal, whose receivers may move the marker; a double click uses it
            // to bring the earlier frame back.
            m_click = Click {m_markerFrame, {}};
            m_click->since.start();
            emit frameClicked(n);
        }
    }
}

void TrendChart::wheeled(QWheelEvent *event)
{
    // A notch is 120 units; finer devices give fractions, and through the power two half notches
    // zoom as far as one.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0 || m_series.count() == 0)
        return;
    if (event->modifiers() & Qt::ControlModifier) {
        const QCPRange now = m_plot->yAxis->range();
        const double at = m_plot->yAxis->pixelToCoord(event->position().y());
        const double factor = std::pow(WheelZoom, notches);
        // The value under the pointer stays put: for 0 to 10 with the pointer at 4, one notch in
        // gives 0.8 to 8.8. rebuild() then uses this range instead of fitting the data.
        m_valueZoom = std::pair {at - (at - now.lower) * factor, at + (now.upper - at) * factor};
        rebuild();
        event->accept();
        return;
    }
    zoomAround(keyAtPixel(event->position().x()), std::pow(WheelZoom, notches));
    event->accept();
}
