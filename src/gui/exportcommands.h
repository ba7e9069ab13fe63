#pragma once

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
struct ExportResult;

// The window's outputs: Write TLM File and Write CSV File beside the load's log, and the
// snapshot (a BMP in the snapshot folder, turned into a PNG by the converter). None runs
// while a load runs, after a load was stopped, or with nothing loaded; each says in the
// status line what it wrote or why it did not.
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

private:
    // Why an export cannot run now, or nothing when it can.
    QString refusal() const;
    void writeReport(const QString &extension, const std::function<bool(QIODevice &)> &write);
    void snapshotFailed(const ExportResult &result);

    DecoderSession &m_session;
    const TelemetryView &m_view;
    Dialogs &m_dialogs;
    WindowHost &m_host;
    const LoadControl &m_loading;
    QString m_programDir;
    QImage m_canvas;
};
