#pragma once

#include "archivelocation.h"
#include "dialogs.h"
#include "loadprogress.h"
#include "openselection.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class DecoderSession;
class TelemetryView;
class WindowHost;

// Loading into the window: the Open command and its batch of logs, an archive, and the
// state between them. A load runs on the window's thread and lets the operator's events run
// now and then, so Exit, Open and Stop work however long it takes; an Open chosen while a
// load runs stops it and runs once it has returned, so two loads never read into one table.
class LoadControl : public QObject
{
    Q_OBJECT
public:
    LoadControl(DecoderSession &session, TelemetryView &view, Dialogs &dialogs, WindowHost &host,
                QObject *parent = nullptr);

    // The Open command: the dialog, then every chosen log in open order.
    void openLogs();
    // Reads the given logs as if they had been chosen in the Open dialog.
    void openLogs(const QStringList &paths);
    // File > Open Archive: asks which archive and time range, starting from the one used
    // last and the on-board times on show, and shows its frames as a load.
    void chooseArchive();
    // Shows the frames of an archive in an on-board time range; false with a message when
    // it cannot be read.
    bool openArchive(const Dialogs::ArchiveRequest &request);
    // Ends the load after the chunk being read; what was read stays loaded.
    void stopLoading();
    // The program ends: a load stops at its next chunk and shows nothing more.
    void endForExit();
    // Everything a load shows is emptied, and the session's frames with it.
    void resetForOpen();
    // An Open that read no frame must not leave an earlier load on show.
    void showLoadIfEmpty();

    bool isLoading() const { return m_loading; }
    // The load on show was stopped before its end: no export may stand for all of it.
    bool loadStopped() const { return m_loadStopped; }
    const OpenSelection &selection() const { return m_selection; }
    // The archive opened last in this session, the next Open Archive's suggestion.
    const QString &lastArchive() const { return m_lastArchive; }
    // Asked before a load replaces a live one (the command's title, what comes instead,
    // e.g. "open logs"); true when it may go.
    std::function<bool(const QString &title, const QString &instead)> leaveLive
        = [](const QString &, const QString &) {
              return true;
          };
    // Whether something else reads the frame table now (an export being written on a thread
    // of its own); no load may replace it meanwhile.
    std::function<bool()> tableInUse = [] {
        return false;
    };
    // A load that ends sooner shows no progress strip, so a small log does not make it
    // flicker.
    void setProgressDelay(int ms) { m_progressDelayMs = ms; }
    const LoadProgress &progress() const { return m_progress; }

signals:
    // An archive's load is on show, its newest frame lastFrame; with follow, what stations
    // store after it is to join it.
    // follow: the frames stations store from now on join it, in the request's time range.
    void archiveShown(const ArchiveLocation &location, std::int64_t lastFrame, bool follow,
                      const std::optional<QDateTime> &from, const std::optional<QDateTime> &to);
    // The load on show is going for another.
    void loadReplaced();

private:
    struct DeferredOpen
    {
        bool dialog; // the Open command with its dialog, or these paths
        QStringList paths;
    };
    void openWithDialog(bool leavingStoppedLoad);
    void readChosen(const std::optional<QStringList> &chosen);
    void readFile(const QString &path);
    bool keepReading();
    // The table is someone else's for now: said, and true.
    bool refusedForExport();
    void showProgress();
    void deferOpen(const DeferredOpen &open);
    bool runDeferredOpen();
    void setLoading(bool loading);
    // Following asked for an archive that cannot be read yet: an empty load that fills
    // once it can.
    void followUnreadable(const Dialogs::ArchiveRequest &request, const ArchiveLocation &location,
                          const QString &why);
    // The frames of a new load are in: the default field, the first frame, the chart.
    void showNewLoad();

    DecoderSession &m_session;
    TelemetryView &m_view;
    Dialogs &m_dialogs;
    WindowHost &m_host;
    OpenSelection m_selection;
    QString m_lastArchive;
    // How often a long read lets the operator's events run.
    static constexpr int YieldIntervalMs = 30;
    QElapsedTimer m_yieldClock;
    LoadProgress m_progress;
    QElapsedTimer m_progressClock; // since the load started
    int m_progressDelayMs = 500;
    bool m_loading = false;
    bool m_closing = false;
    bool m_stopRequested = false;
    bool m_loadStopped = false;
    std::optional<DeferredOpen> m_deferredOpen;
};
