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

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

ExportCommands::ExportCommands(DecoderSession &session, const TelemetryView &view, Dialogs &dialogs,
                               WindowHost &host, const LoadControl &loading)
    : m_session(session), m_view(view), m_dialogs(dialogs), m_host(host), m_loading(loading),
      m_programDir(QCoreApplication::applicationDirPath())
{
}

void ExportCommands::writeTlmFile()
{
    const FrameTexts shown = m_view.fileTexts();
    writeReport(QStringLiteral(".tlm"),
                [&](QIODevice &out) { return writeTlmReport(out, m_session.frames(), shown); });
}

void ExportCommands::writeCsvFile()
{
    writeReport(QStringLiteral(".csv"),
                [&](QIODevice &out) { return writeCsv(out, m_session.frames(), m_view.locale()); });
}

QString ExportCommands::refusal() const
{
    if (m_loading.isLoading())
        return QStringLiteral("wait until the logs are loaded");
    // What a stopped load read is a part of its logs; an export of it would replace a
    // complete one under the same name.
    if (m_loading.loadStopped())
        return QStringLiteral("the load was stopped before its end; open the logs again");
    if (m_session.currentFile().isEmpty())
        return QStringLiteral("no input file");
    // An Open that read nothing leaves the file name of an earlier load; an export would
    // replace that load's good file with an empty one. A log that was read and held no
    // beacon has its reports, empty.
    if (m_session.frames().isEmpty() && !m_session.readALog())
        return QStringLiteral("no frames loaded");
    return {};
}

void ExportCommands::writeReport(const QString &extension,
                                 const std::function<bool(QIODevice &)> &write)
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
    m_host.setStatus(exportStatusText(writeExport(target.path, write, OutputPlace::Derived)));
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
    const QString error = ::saveChart(plot, *path);
    if (!error.isEmpty()) {
        m_host.setStatus(error);
        m_dialogs.showMessage(m_host.dialogParent(), Dialogs::Icon::Critical,
                              QStringLiteral("Save Chart As"), error);
        return;
    }
    m_host.setStatus(QStringLiteral("chart saved to ") + QDir::toNativeSeparators(*path));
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
