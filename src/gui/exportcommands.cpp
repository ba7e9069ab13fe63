#include "exportcommands.h"

#include "chartfile.h"
#include "csvexport.h"
#include "decodersession.h"
#include "dialogs.h"
#include "exportfile.h"
#include "fieldcatalogue.h"
#include "loadcontrol.h"
#include "outputpaths.h"
#include "snapshot.h"
#include "telemetryview.h"
#include "tlmreport.h"
#include "windowhost.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStandardPaths>
#include <qcustomplot.h>

ExportCommands::ExportCommands(DecoderSession &session, const TelemetryView &view, Dialogs &dialogs,
                               WindowHost &host, const LoadControl &loading)
    : m_session(session), m_view(view), m_dialogs(dialogs), m_host(host), m_loading(loading),
      m_programDir(QCoreApplication::applicationDirPath())
{
}

// The writers run on a thread of their own: they take copies of what the view says and read
// nothing else of the window's but the frame table.
void ExportCommands::writeTlmFile()
{
    const FrameTexts shown = m_view.fileTexts();
    writeReport(QStringLiteral(".tlm"), QStringLiteral("Write TLM File"),
                [&](QIODevice &out, const ExportProgress &progress) {
                    return writeTlmReport(out, m_session.frames(), shown, progress);
                });
}

void ExportCommands::writeCsvFile()
{
    const QLocale locale = m_view.locale();
    writeReport(QStringLiteral(".csv"), QStringLiteral("Write CSV File"),
                [&](QIODevice &out, const ExportProgress &progress) {
                    return writeCsv(out, m_session.frames(), locale, progress);
                });
}

QString ExportCommands::refusal() const
{
    if (m_writer.isRunning())
        return QStringLiteral("wait until the file is written");
    if (m_loading.isLoading())
        return QStringLiteral("wait until the logs are loaded");
    // What a stopped load read is a part of its logs; an export of it would replace a
    // complete one under the same name.
    if (m_loading.loadStopped())
        return m_session.isArchiveLoad()
            ? QStringLiteral("the load was stopped before its end; open the archive again")
            : QStringLiteral("the load was stopped before its end; open the logs again");
    if (m_session.currentFile().isEmpty())
        return QStringLiteral("no input file");
    // An Open that read nothing leaves the file name of an earlier load; an export would
    // replace that load's good file with an empty one. A log that was read and held no
    // beacon has its reports, empty.
    if (m_session.frames().isEmpty() && !m_session.readALog())
        return QStringLiteral("no frames loaded");
    return {};
}

void ExportCommands::writeReport(
    const QString &extension, const QString &title,
    const std::function<bool(QIODevice &, const ExportProgress &)> &write)
{
    if (const QString why = refusal(); !why.isEmpty()) {
        m_host.setStatus(why);
        return;
    }
    const DerivedPath target
        = reportPath(m_session.currentFile(), extension, m_session.loadFiles());
    if (!target.ok()) {
        m_host.setStatus(extension.mid(1).toUpper() + QStringLiteral(" file not written: ")
                         + target.error);
        return;
    }
    if (extension == QLatin1String(".tlm"))
        m_session.setTlmPath(target.path);
    else
        m_session.setCsvPath(target.path);
    const auto job = [&](const ExportProgress &progress) {
        return writeExport(
            target.path, [&](QIODevice &out) { return write(out, progress); },
            OutputPlace::Derived);
    };
    if (tableMayChange()) {
        // A TNC's frames join the table as they are read, and its first connection replaces
        // the load: written at once, as the reads wait meanwhile.
        m_host.setStatus(exportStatusText(job({})));
        return;
    }
    holdTable(true);
    const BackgroundWrite::Outcome written = m_writer.run(
        m_host.dialogParent(), title,
        QStringLiteral("Writing %1 ...").arg(QFileInfo(target.path).fileName()), job);
    holdTable(false);
    m_host.setStatus(written.cancelled ? exportCancelledText(target.path)
                                       : exportStatusText(written.result));
}

void ExportCommands::saveChart(QCustomPlot &plot, int field)
{
    if (m_session.frames().isEmpty()) {
        m_host.setStatus(QStringLiteral("no frames loaded"));
        return;
    }
    const QFileInfo log(m_session.currentFile());
    const FieldSpec *entry = fieldSpec(field);
    const QString suggested = log.dir().filePath(
        log.completeBaseName()
        + (entry ? QLatin1Char('-')
                   + QString::fromLatin1(entry->name.data(), qsizetype(entry->name.size()))
                 : QString())
        + QStringLiteral(".png"));
    const std::optional<QString> path = m_dialogs.chooseChartFile(m_host.dialogParent(), suggested);
    if (!path)
        return;
    const ChartSaveResult saved = saveChartWithProgress(plot, *path);
    if (saved.cancelled) {
        m_host.setStatus(QStringLiteral("Cancelled: the chart was not saved to ")
                         + QDir::toNativeSeparators(*path));
        return;
    }
    if (const QString &error = saved.error; !error.isEmpty()) {
        m_host.setStatus(error);
        m_dialogs.showMessage(m_host.dialogParent(), Dialogs::Icon::Critical,
                              QStringLiteral("Save Chart As"), error);
        return;
    }
    m_host.setStatus(QStringLiteral("chart saved to ") + QDir::toNativeSeparators(*path));
}

namespace {

// A chart of this many points or more takes a noticeable time to draw.
constexpr int SlowChartPoints = 100'000;

int plottedPoints(QCustomPlot &plot)
{
    int points = 0;
    for (int i = 0; i < plot.plottableCount(); ++i) {
        if (const QCPPlottableInterface1D *data = plot.plottable(i)->interface1D())
            points += data->dataCount();
    }
    return points;
}

} // namespace

// Drawing holds the window's thread (QCustomPlot draws there), so a dialog that is to be
// seen must show before it: for a large chart, a busy dialog with Cancel. Cancel pressed
// while the chart is drawn is taken before the file takes its place.
ChartSaveResult ExportCommands::saveChartWithProgress(QCustomPlot &plot, const QString &path)
{
    if (m_writer.delay() > 0 && plottedPoints(plot) < SlowChartPoints)
        return ::saveChart(plot, path, {});
    QProgressDialog dialog(QStringLiteral("Drawing the chart ..."), QStringLiteral("Cancel"), 0, 0,
                           m_host.dialogParent());
    dialog.setObjectName(QStringLiteral("ChartProgress"));
    dialog.setWindowTitle(QStringLiteral("Save Chart As"));
    dialog.setWindowModality(Qt::WindowModal);
    bool cancelled = false;
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] { cancelled = true; });
    dialog.show();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const ChartSaveResult saved = ::saveChart(plot, path, [&] {
        QApplication::processEvents();
        return !cancelled;
    });
    QApplication::restoreOverrideCursor();
    return saved;
}

void ExportCommands::takeSnapshot(const std::function<QImage()> &picture)
{
    if (const QString why = refusal(); !why.isEmpty()) {
        snapshotFailed({{}, why});
        return;
    }
    m_canvas = picture();

    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString imagePath = writableImagePath(m_session.imagePath(), pictures);
    if (imagePath != m_session.imagePath())
        QDir().mkpath(pictures);
    const DerivedPath target
        = snapshotPath(imagePath, m_session.currentFile(), m_session.loadFiles());
    if (!target.ok()) {
        snapshotFailed({{}, target.error});
        return;
    }
    QByteArray bmp;
    QBuffer buffer(&bmp);
    if (!buffer.open(QIODevice::WriteOnly) || !m_canvas.save(&buffer, "BMP")) {
        snapshotFailed({target.path, QStringLiteral("the picture could not be made")});
        return;
    }
    const ExportResult saved = writeExport(
        target.path, [&](QIODevice &out) { return writeFully(out, bmp); }, OutputPlace::Derived);
    if (!saved.ok()) {
        snapshotFailed(saved);
        return;
    }
    m_host.setStatus(QDir::toNativeSeparators(target.path) + QStringLiteral(" saved"));
    if (!startConverter(m_programDir, target.path)) {
        m_dialogs.showMessage(m_host.dialogParent(), Dialogs::Icon::Information,
                              QStringLiteral("Error"), QStringLiteral("nconvert.exe not found"));
        return;
    }
    m_host.setStatus(QDir::toNativeSeparators(pngPathFor(target.path))
                     + QStringLiteral(" converted and saved"));
}

void ExportCommands::snapshotFailed(const ExportResult &result)
{
    const QString text = QStringLiteral("The snapshot was not saved: ")
        + (result.path.isEmpty() ? QString()
                                 : QDir::toNativeSeparators(result.path) + QStringLiteral(": "))
        + result.error;
    m_host.setStatus(text);
    m_dialogs.showMessage(m_host.dialogParent(), Dialogs::Icon::Critical, QStringLiteral("Error"),
                          text);
}
