#pragma once

#include <QSize>
#include <QString>

#include <functional>

class QCustomPlot;

// The chart as a file of its own: PNG, SVG or PDF, chosen by the name's ending. The file is
// written whole or not at all, so a failed save leaves any earlier file as it was.
// Returns the reason it could not be written; empty when it was.
QString saveChart(QCustomPlot &plot, const QString &path);

struct ChartSaveResult
{
    QString error; // empty when saved or cancelled
    bool cancelled = false;
};
// The same, asking keepGoing before the chart is drawn, after it was drawn (into memory) and
// before the file takes its place; false leaves no new file and an earlier one as it was.
// Drawing cannot be interrupted: it runs on the window's thread, as QCustomPlot does.
ChartSaveResult saveChart(QCustomPlot &plot, const QString &path,
                          const std::function<bool()> &keepGoing);

// The formats offered, as a file dialog's filter.
QString chartFileFilter();
