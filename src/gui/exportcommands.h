#pragma once

#include "backgroundwrite.h"
#include "chartfile.h"
#include "exportfile.h"

#include <QImage>
#include <QString>

#include <functional>

class DecoderSession;
class Dialogs;
class LoadControl;
class QCustomPlot;
class QIODevice;
class TelemetryView;
class WindowHost;

// The window's outputs: Write TLM File and Write CSV File beside the load's log, and the
// snapshot (a BMP in the snapshot folder, turned into a PNG by the converter). None runs
// while a load runs, after a load was stopped, or with nothing loaded; each says in the
// status line what it wrote or why it did not. The TLM and CSV files are written on a thread
// of their own with a progress dialog and Cancel (BackgroundWrite); Save Chart As draws on
// the window's thread and can be cancelled between drawing and saving.
class ExportCommands
{
public:
    ExportCommands(DecoderSession &session, const TelemetryView &view, Dialogs &dialogs,
                   WindowHost &host, const LoadControl &loading);

    void writeTlmFile();
    void writeCsvFile();
    // picture: the panel as it is to be saved.
    void takeSnapshot(const std::function<QImage()> &picture);
    // Save Chart As: asks where, suggesting the log's folder and name with the field's.
    void saveChart(QCustomPlot &plot, int field);

    // Where the snapshot converter is looked for first; the program's folder by default.
    void setProgramDir(const QString &dir) { m_programDir = dir; }
    const QString &programDir() const { return m_programDir; }
    // The last snapshot's picture, kept at the size of the panel.
    const QImage &canvas() const { return m_canvas; }
    void resizeCanvas(const QSize &size) { m_canvas = QImage(size, QImage::Format_RGB32); }

    // A file is being written from the frame table on a thread of its own: nothing may
    // change the table meanwhile.
    bool isWriting() const { return m_writer.isRunning(); }
    // The window closes: a file being written is cancelled (none changed).
    void cancelWriting() { m_writer.cancel(); }
    // Whether the frame table may grow or be replaced while a file is written (a TNC
    // connected); such a file is written at once on the window's thread.
    std::function<bool()> tableMayChange = [] {
        return false;
    };
    // Asked to keep frames that arrive meanwhile out of the table (an archive being
    // followed) while a file is written on its thread, and to let them in after.
    std::function<void(bool hold)> holdTable = [](bool) {
    };
    // How long a write or a chart's drawing runs before its progress dialog shows.
    void setProgressDelay(int ms) { m_writer.setDelay(ms); }

private:
    // Why an export cannot run now, or nothing when it can.
    QString refusal() const;
    void writeReport(const QString &extension, const QString &title,
                     const std::function<bool(QIODevice &, const ExportProgress &)> &write);
    void snapshotFailed(const ExportResult &result);
    ChartSaveResult saveChartWithProgress(QCustomPlot &plot, const QString &path);

    DecoderSession &m_session;
    const TelemetryView &m_view;
    Dialogs &m_dialogs;
    WindowHost &m_host;
    const LoadControl &m_loading;
    QString m_programDir;
    QImage m_canvas;
    BackgroundWrite m_writer;
};
