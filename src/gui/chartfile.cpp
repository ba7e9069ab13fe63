#include "chartfile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <qcustomplot.h>

QString chartFileFilter()
{
    return QStringLiteral("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)");
}

namespace {

// The chart drawn as the file's bytes; false when it could not be drawn.
bool drawChart(QCustomPlot &plot, const QString &suffix, QIODevice &out)
{
    const int width = plot.width();
    const int height = plot.height();
    if (suffix == QLatin1String("png")) {
        // At the screen's density, so a chart on a scaled desktop stays sharp.
        return plot.toPixmap(width, height, plot.devicePixelRatioF()).save(&out, "PNG");
    }
    if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&out);
        svg.setSize(QSize(width, height));
        svg.setViewBox(QRect(0, 0, width, height));
        svg.setTitle(QStringLiteral("Corvex telemetry chart"));
        QCPPainter painter(&svg);
        plot.toPainter(&painter, width, height);
        return painter.end();
    }
    QPdfWriter pdf(&out);
    pdf.setCreator(QStringLiteral("Corvex Telemetry Decoder"));
    pdf.setResolution(96);
    pdf.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point));
    pdf.setPageMargins(QMarginsF());
    QCPPainter painter(&pdf);
    // The page was sized in points; the chart is drawn in pixels across it.
    const double scale = painter.device()->width() / double(width);
    painter.scale(scale, scale);
    plot.toPainter(&painter, width, height);
    return painter.end();
}

} // namespace

QString saveChart(QCustomPlot &plot, const QString &path)
{
    return saveChart(plot, path, {}).error;
}

ChartSaveResult saveChart(QCustomPlot &plot, const QString &path,
                          const std::function<bool()> &keepGoing)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")
        && suffix != QLatin1String("pdf"))
        return {QStringLiteral("%1: choose a name ending in .png, .svg or .pdf").arg(path), false};
    // Opened first, so a name that cannot be written is said before the chart is drawn.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {QStringLiteral("%1: %2").arg(path, file.errorString()), false};
    auto cancelled = [&] {
        if (!keepGoing || keepGoing())
            return false;
        file.cancelWriting();
        return true;
    };
    if (cancelled())
        return {{}, true};
    // Drawn into memory first: a cancel given while it was drawn still leaves no file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!drawChart(plot, suffix, buffer)) {
        file.cancelWriting();
        return {QStringLiteral("%1: the chart could not be drawn into the file").arg(path), false};
    }
    if (cancelled())
        return {{}, true};
    if (file.write(bytes) != bytes.size() || !file.commit())
        return {QStringLiteral("%1: %2").arg(path, file.errorString()), false};
    return {};
}
