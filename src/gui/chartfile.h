#pragma once

#include <QSize>
#include <QString>

class QCustomPlot;

// The chart as a file of its own: PNG, SVG or PDF, chosen by the name's ending. The file is
// written whole or not at all, so a failed save leaves any earlier file as it was.
// Returns the reason it could not be written; empty when it was.
QString saveChart(QCustomPlot &plot, const QString &path);

// The formats offered, as a file dialog's filter.
QString chartFileFilter();
