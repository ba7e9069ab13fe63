/*
 * Draws extra fields over a chart's main curve, each against a coloured value axis of its own on
 * the right. set() brings the curves in line with the wanted list and decodes values where needed;
 * draw() then hands the plot the points for the visible range, rescales those axes and refills the
 * legend. A removed curve leaves its value buffer in m_spare for the next new one.
 */
#include "addedgraphs.h"

#include "telemetryview.h"
#include "trendseries.h"

#include <qcustomplot.h>

#include <algorithm>
#include <utility>

namespace {

QColor qColor(ChartColor c)
{
    return {c.red, c.green, c.blue};
}

} // namespace

AddedGraphs::AddedGraphs(QCustomPlot *plot) : m_plot(plot)
{
    m_plot->legend->setIconSize(16, 8);
    m_plot->legend->setBrush(QColor(255, 255, 255, 220));
    m_plot->legend->setBorderPen(QPen(QColor(160, 160, 160)));
    // The earliest frames are to the left; a legend over the right end would hide the
    // newest ones, which a live load is watched for.
    m_plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
}

// Leaves null pointers behind, by which set() finds the entries to erase. The plot deletes the
// graph and the axis rect deletes the axis; m_spare keeps just the latest buffer taken.
void AddedGraphs::remove(Graph &g)
{
    // The graph first: it must not outlive the axis it is drawn against.
    m_spare = g.series.takeValues();
    m_plot->removeGraph(g.graph);
    m_plot->axisRect()->removeAxis(g.axis);
    g.graph = nullptr;
    g.axis = nullptr;
}

void AddedGraphs::set(const FrameTable &frames, const std::vector<AddedField> &fields,
                      ChartAxis axis)
{
    // Removal comes first so that a field added in the same call can reuse the freed buffer.
    for (Graph &g : m_graphs) {
        if (std::ranges::find(fields, g.field) == fields.end())
            remove(g);
    }
    std::erase_if(m_graphs, [](const Graph &g) { return g.graph == nullptr; });

    for (const AddedField &f : fields) {
        auto it = std::ranges::find_if(m_graphs, [&f](const Graph &g) { return g.field == f; });
        if (it == m_graphs.end()) {
            const QColor color = qColor(f.color);
            Graph g {f, {}, nullptr, m_plot->axisRect()->addAxis(QCPAxis::atRight)};
            g.axis->setTickLabelFont(m_plot->yAxis->tickLabelFont());
            g.axis->setBasePen(QPen(color));
            g.axis->setTickPen(QPen(color));
            g.axis->setSubTickPen(QPen(color));
            g.axis->setTickLabelColor(color);
            g.axis->grid()->setVisible(false);
            g.graph = m_plot->addGraph(m_plot->xAxis, g.axis);
            g.graph->setPen(QPen(color, 1));
            m_graphs.push_back(std::move(g));
            // push_back may move the vector's storage, so the iterator is fetched anew.
            it = m_graphs.end() - 1;
        }
        // Frame count and axis are the whole test: when both match, the series is kept and nothing
        // is decoded.
        if (it->series.count() != frames.count() || it->series.axis() != axis) {
            std::vector<double> values
                = it->series.count() > 0 ? it->series.takeValues() : std::exchange(m_spare, {});
            trendColumn(frames, f.field, values);
            it->series.build(frames, std::move(values), axis);
        }
    }
}

void AddedGraphs::setAxis(const FrameTable &frames, ChartAxis axis)
{
    for (Graph &g : m_graphs) {
        // The decoded values do not depend on the axis, so they are copied from the series and not
        // decoded again.
        std::vector<double> values = g.series.values();
        g.series.build(frames, std::move(values), axis);
    }
}

void AddedGraphs::clear()
{
    for (Graph &g : m_graphs)
        remove(g);
    m_graphs.clear();
    m_plot->legend->setVisible(false);
}

void AddedGraphs::draw(const KeyRange &visible, std::size_t columns, QCPAbstractPlottable *main,
                       int mainField)
{
    for (Graph &g : m_graphs) {
        const ChartPoints points = g.series.points(visible, columns, false);
        // The last argument tells QCustomPlot that the keys are already in ascending order, so it
        // does not sort them; points() has to keep that order.
        g.graph->setData(QVector<double>(points.keys.begin(), points.keys.end()),
                         QVector<double>(points.highs.begin(), points.highs.end()), true);
        auto [lo, hi] = points.valueRange;
        // A flat curve would give an axis of zero height: a constant 5 becomes 4 to 6, and with
        // the 5% margin 3.9 to 6.1.
        if (hi == lo) {
            lo -= 1;
            hi += 1;
        }
        const double margin = (hi - lo) * 0.05;
        g.axis->setRange(lo - margin, hi + margin);
    }

    // One field needs no legend: the group box's title names it, and the chart looks as
    // it always did.
    QCPLegend *legend = m_plot->legend;
    legend->setVisible(!m_graphs.empty());
    legend->clearItems();
    if (m_graphs.empty())
        return;
    // The axes' small font, which the chart sets after this was made.
    legend->setFont(m_plot->yAxis->tickLabelFont());
    main->setName(TelemetryView::chartTitleFor(mainField));
    main->addToLegend(legend);
    for (const Graph &g : m_graphs) {
        g.graph->setName(TelemetryView::chartTitleFor(g.field.field));
        g.graph->addToLegend(legend);
    }
}
