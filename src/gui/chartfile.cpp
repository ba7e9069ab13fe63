#include "chartfile.h"

#include <QFileInfo>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <qcustomplot.h>

QString chartFileFilter()
{
    return QStringLiteral("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)");
}

QString saveChart(QCustomPlot &plot, const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")
        && suffix != QLatin1String("pdf"))
        return QStringLiteral("%1: choose a name ending in .png, .svg or .pdf").arg(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    const int width = plot.width();
    const int height = plot.height();
    bool drawn = true;
    if (suffix == QLatin1String("png")) {
        // At the screen's density, so a chart on a scaled desktop stays sharp.
        drawn = plot.toPixmap(width, height, plot.devicePixelRatioF()).save(&file, "PNG");
    } else if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(QSize(width, height));
        svg.setViewBox(QRect(0, 0, width, height));
        svg.setTitle(QStringLiteral("Corvex telemetry chart"));
        QCPPainter painter(&svg);
        plot.toPainter(&painter, width, height);
        drawn = painter.end();
    } else {
        QPdfWriter pdf(&file);
        pdf.setCreator(QStringLiteral("Corvex Telemetry Decoder"));
        pdf.setResolution(96);
        pdf.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point));
        pdf.setPageMargins(QMarginsF());
        QCPPainter painter(&pdf);
        // The page was sized in points; the chart is drawn in pixels across it.
        const double scale = painter.device()->width() / double(width);
        painter.scale(scale, scale);
        plot.toPainter(&painter, width, height);
        drawn = painter.end();
    }
    if (!drawn) {
        file.cancelWriting();
        return QStringLiteral("%1: the chart could not be drawn into the file").arg(path);
    }
    if (!file.commit())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return {};
}
