#include "windowplacer.h"

#include "windowplacement.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QWindow>

WindowPlacer::WindowPlacer(QMainWindow &window, QScrollArea &panelArea, std::function<int()> above,
                           std::function<QSize()> designedSize,
                           std::function<void(QSize room)> arrange)
    : QObject(&window), m_window(window), m_panelArea(panelArea), m_above(std::move(above)),
      m_designedSize(std::move(designedSize)), m_arrange(std::move(arrange))
{
}

void WindowPlacer::windowShown()
{
    if (m_placed)
        return;
    m_placed = true;
    place(true);
    // The window manager tells the size of its decorations only once the window is up,
    // and without an event for it; the window is placed again when they are known, so that
    // its title bar stays on the screen.
    auto *watch = new QTimer(this);
    watch->setInterval(50);
    connect(watch, &QTimer::timeout, this, [this, watch, checks = 0]() mutable {
        const QMargins frame
            = m_window.windowHandle() ? m_window.windowHandle()->frameMargins() : QMargins();
        if (frame != m_placedWithFrame)
            place(true);
        if (!frame.isNull() || ++checks >= 40)
            watch->deleteLater();
    });
    watch->start();
    if (QWindow *window = m_window.windowHandle()) {
        connect(window, &QWindow::screenChanged, this, [this] {
            place(false);
            followScreen();
        });
    }
    followScreen();
}

// A screen whose usable area changes (a panel added, the resolution changed) may no longer
// hold the window.
void WindowPlacer::followScreen()
{
    disconnect(m_screenConnection);
    if (QScreen *s = m_window.screen())
        m_screenConnection
            = connect(s, &QScreen::availableGeometryChanged, this, [this] { place(false); });
}

void WindowPlacer::place(bool centre)
{
    QScreen *s = m_window.screen();
    if (!s)
        return;
    // Everything above the panel counts as the menu bar does: it never scrolls away.
    const int menu = m_window.menuBar()->sizeHint().height() + m_above();
    const QMargins frame
        = m_window.windowHandle() ? m_window.windowHandle()->frameMargins() : QMargins();
    m_placedWithFrame = frame;
    // The panel's scroll bars are drawn in the panel's style.
    const int scrollBar = m_panelArea.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QRect available = surelyOnScreen(s->availableGeometry(), s->devicePixelRatio());
    m_arrange(QSize(available.width() - frame.left() - frame.right(),
                    available.height() - frame.top() - frame.bottom() - menu));
    const QSize designed = m_designedSize();
    const WindowPlacement placement = placeWindow(
        designed, menu, frame, available, scrollBar,
        centre ? std::nullopt : std::optional<QPoint>(m_window.frameGeometry().topLeft()));
    if (placement.fitsAsDesigned) {
        m_window.setFixedSize(placement.geometry.size());
    } else {
        // Too small a screen: the operator may resize, up to the designed size.
        m_window.setMinimumSize(placement.minimum);
        m_window.setMaximumSize(designed + QSize(scrollBar, scrollBar));
        m_window.resize(placement.geometry.size());
    }
    m_window.move(placement.geometry.topLeft() - QPoint(frame.left(), frame.top()));
}
