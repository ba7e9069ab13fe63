#pragma once

#include "crossingstable.h"

#include <QWidget>

class QLabel;
class QTableView;
class QTableWidget;

// View > Out of Limits: above, the fields of the frame on show beyond a yellow or red bound;
// below, every crossing of the load, a click on one showing its frame. Modeless, and kept
// up to date only while it is open.
class OutOfLimitsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit OutOfLimitsWindow(const QLocale &locale, QWidget *parent = nullptr);

    void setLimits(const LimitTable &limits);
    // A new load is coming: what was examined belongs to the old one.
    void resetLoad();
    // The frame on show (0 for none) and the load it belongs to; live puts the newest
    // crossings first.
    void showFrame(const FrameTable &frames, std::size_t frame, bool live);

    QTableWidget *frameTable() const { return m_frameTable; }
    QTableView *crossingView() const { return m_crossingView; }
    const CrossingsTable &crossings() const { return m_crossings; }

signals:
    void frameChosen(std::size_t frame);

private:
    CrossingsTable m_crossings;
    QLabel *m_frameTitle;
    QTableWidget *m_frameTable;
    QLabel *m_crossingTitle;
    QTableView *m_crossingView;
    std::size_t m_frame = 0;
};
