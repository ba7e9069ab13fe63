#pragma once

#include <QMargins>
#include <QObject>
#include <QSize>

#include <functional>

class QMainWindow;
class QScrollArea;

// Keeps the main window on its screen: placed (centred) once it is first shown, placed again
// when the window manager makes its decorations known, when the window moves to another
// screen and when the screen's usable area changes. placeWindow decides; this applies it.
class WindowPlacer : public QObject
{
    Q_OBJECT
public:
    // designedSize: the window's size as designed, menu bar included. arrange: told the room
    // the screen leaves the panel before the window is placed, it fits the panel to it.
    // above: the height of what stands between the menu bar and the panel.
    WindowPlacer(QMainWindow &window, QScrollArea &panelArea, std::function<int()> above,
                 std::function<QSize()> designedSize, std::function<void(QSize room)> arrange);

    // The window is shown; the first time, it is placed.
    void windowShown();

private:
    void place(bool centre);
    void followScreen();

    QMainWindow &m_window;
    QScrollArea &m_panelArea;
    std::function<int()> m_above;
    std::function<QSize()> m_designedSize;
    std::function<void(QSize)> m_arrange;
    bool m_placed = false;
    QMargins m_placedWithFrame; // the decorations known when the window was placed
    QMetaObject::Connection m_screenConnection;
};
