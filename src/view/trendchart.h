#pragma once

#include "fieldlimits.h"
#include "frametable.h"

#include <QWidget>

#include <vector>

class QCustomPlot;
class QCPBars;
class QCPGraph;
class QCPItemStraightLine;

// One field charted over every frame of the load, as bars or as a line, each point labelled
// with its time of reception. Bars are drawn as a min/max envelope per pixel column once
// there are more frames than pixels, so any number of frames draws quickly.
class TrendChart : public QWidget
{
    Q_OBJECT
public:
    explicit TrendChart(QWidget *parent = nullptr);

    void draw(const FrameTable &frames, int field, bool bars);
    void clear();
    // Dashed lines at the charted field's limits (amber yellow bounds, red red bounds).
    void setLimits(const std::optional<FieldLimits> &limits);

    std::size_t pointCount() const { return m_values.size(); }
    bool showsBars() const { return m_bars; }
    std::size_t limitLineCount() const { return m_limitLines.size(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();

    QCustomPlot *m_plot;
    QCPGraph *m_line;
    QCPBars *m_barsHigh;
    QCPBars *m_barsLow;
    std::vector<double> m_values;
    std::vector<QString> m_labels; // one per labelled category
    std::vector<double> m_labelKeys;
    bool m_bars = true;
    std::vector<QCPItemStraightLine *> m_limitLines;
};
