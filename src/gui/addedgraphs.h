#pragma once

#include "chartfields.h"
#include "chartseries.h"
#include "frametable.h"

#include <cstddef>
#include <vector>

class QCustomPlot;
class QCPAbstractPlottable;
class QCPAxis;
class QCPGraph;

// The fields charted beside the selected one, for the trend chart: for each its series over
// the load, a line in its colour and a value axis of its own at the right edge; and the
// legend, which names every charted field once there is more than one. The plot owns the
// graphs and axes made here; this keeps track of which are whose.
class AddedGraphs
{
public:
    explicit AddedGraphs(QCustomPlot *plot);

    // The fields to chart now. A field charted already keeps its series unless the load
    // grew, so toggling the chart type or adding a field decodes no other field again.
    void set(const FrameTable &frames, const std::vector<AddedField> &fields, ChartAxis axis);
    // The keys of every series for the other axis; the values stay.
    void setAxis(const FrameTable &frames, ChartAxis axis);
    // Before a new load: no added fields, no legend.
    void clear();
    // Each line thinned to the pixel columns of the visible range, as the main series is,
    // and its axis fitted to what it shows. main is the plottable that stands for the
    // selected field in the legend.
    void draw(const KeyRange &visible, std::size_t columns, QCPAbstractPlottable *main,
              int mainField);

    std::size_t count() const { return m_graphs.size(); }
    int field(std::size_t i) const { return m_graphs[i].field.field; }
    QCPGraph *graph(std::size_t i) const { return m_graphs[i].graph; }
    QCPAxis *axis(std::size_t i) const { return m_graphs[i].axis; }

private:
    struct Graph
    {
        AddedField field;
        ChartSeries series;
        QCPGraph *graph = nullptr;
        QCPAxis *axis = nullptr;
    };
    void remove(Graph &g);

    QCustomPlot *m_plot;
    std::vector<Graph> m_graphs;
    std::vector<double> m_spare; // the values of a field taken off, for the next one added
};
