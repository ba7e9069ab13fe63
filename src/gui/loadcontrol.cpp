#include "loadcontrol.h"

#include "archive.h"
#include "decodersession.h"
#include "fieldcatalogue.h"
#include "frametimes.h"
#include "rememberedchoices.h"
#include "telemetryview.h"
#include "windowhost.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

LoadControl::LoadControl(DecoderSession &session, TelemetryView &view, Dialogs &dialogs,
                         WindowHost &host, QObject *parent)
    : QObject(parent), m_session(session), m_view(view), m_dialogs(dialogs), m_host(host)
{
}

void LoadControl::openLogs()
{
    if (refusedForExport())
        return;
    if (!leaveLive(QStringLiteral("Open"), QStringLiteral("open logs")))
        return;
    if (m_loading) {
        deferOpen({true, {}});
        return;
    }
    openWithDialog(false);
}

void LoadControl::openWithDialog(bool leavingStoppedLoad)
{
    // Everything a load shows is emptied before the dialog opens, whatever the answer.
    resetForOpen();
    const std::optional<QStringList> chosen = m_dialogs.chooseLogFiles(m_host.dialogParent());
    if (!chosen && leavingStoppedLoad) {
        // Open was chosen to leave a load that had to be stopped; a cancel must not start
        // that load again.
        m_host.setStatus(QString());
        showLoadIfEmpty();
        return;
    }
    readChosen(chosen);
}

void LoadControl::openLogs(const QStringList &paths)
{
    if (refusedForExport())
        return;
    if (m_loading) {
        deferOpen({false, paths});
        return;
    }
    resetForOpen();
    readChosen(paths);
}

// An Open chosen while a batch loads stops the batch; the new command runs once the
// running one has returned, so two loads never read into one table at once.
void LoadControl::deferOpen(const DeferredOpen &open)
{
    m_stopRequested = true;
    m_deferredOpen = open;
}

void LoadControl::stopLoading()
{
    if (m_loading)
        m_stopRequested = true;
}

void LoadControl::endForExit()
{
    m_stopRequested = true;
    m_closing = true;
}

void LoadControl::resetForOpen()
{
    emit loadReplaced();
    m_loadStopped = false;
    m_session.resetFrames();
    m_host.clearLoad();
}

void LoadControl::setLoading(bool loading)
{
    m_loading = loading;
    m_host.setLoadingControls(loading);
    if (loading)
        m_progressClock.start();
    else
        m_host.hideProgress();
}

bool LoadControl::refusedForExport()
{
    if (!tableInUse())
        return false;
    m_host.setStatus(QStringLiteral("wait until the file is written"));
    return true;
}

// Called as the load lets events run: the strip is brought up to date just before it is
// painted.
void LoadControl::showProgress()
{
    if (m_loading && m_progressClock.elapsed() >= m_progressDelayMs)
        m_host.showProgress(m_progress);
}

void LoadControl::readChosen(const std::optional<QStringList> &chosen)
{
    if (m_selection.choose(chosen) == OpenSelection::Outcome::TooManyFiles) {
        // A message box without a caption of its own carries the program's name.
        m_dialogs.showMessage(m_host.dialogParent(), Dialogs::Icon::None,
                              QStringLiteral("Corvex Telemetry Decoder"),
                              QStringLiteral("Es wurden zu viele Dateien ausgew\u00e4hlt!"));
    } else {
        m_stopRequested = false;
        setLoading(true);
        const QStringList files = m_selection.files();
        m_progress.startLogs(LoadProgress::logsAt(files));
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (m_stopRequested)
                break;
            m_progress.startFile(static_cast<std::size_t>(i));
            readFile(files[i]);
        }
        m_loadStopped = m_stopRequested; // files of the batch may be left unread
        setLoading(false);
    }
    showLoadIfEmpty();
    // While a load runs the report keeps the one before; a stopped load is shown as read.
    m_host.setLoadReport(loadReportRows(m_session.loadResults(), m_session.frames()));
    runDeferredOpen();
}

// An Open chosen while a load ran, once the load has returned.
bool LoadControl::runDeferredOpen()
{
    if (!m_deferredOpen)
        return false;
    const DeferredOpen open = *std::exchange(m_deferredOpen, std::nullopt);
    QTimer::singleShot(0, this, [this, open] {
        if (open.dialog)
            openWithDialog(true);
        else
            openLogs(open.paths);
    });
    return true;
}

void LoadControl::showLoadIfEmpty()
{
    if (!m_session.frames().isEmpty())
        return;
    m_view.showPosition(1);
    m_host.render();
    m_host.drawChart();
}

void LoadControl::showNewLoad()
{
    m_view.refreshAfterFile();
    m_host.markField(DefaultField);
    m_host.render();
    m_host.drawChart();
}

// Called by the reader between chunks and while it waits for data: the operator's events
// run now and then, so Exit, Open and Stop work however long a file takes or however long
// a pipe stays silent.
bool LoadControl::keepReading()
{
    if (m_yieldClock.elapsed() >= YieldIntervalMs) {
        showProgress();
        QApplication::processEvents();
        m_yieldClock.restart();
    }
    return !m_stopRequested;
}

void LoadControl::readFile(const QString &path)
{
    m_host.setStatus(path);
    showProgress();
    QApplication::processEvents(); // repaint the status line; the operator may act too
    if (m_stopRequested)
        return;

    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_yieldClock.start();
    const FileReadResult result = m_session.readKissLog(
        path, [this] { return keepReading(); },
        [this](std::span<const std::uint8_t> bytes) { m_progress.addBytes(bytes.size()); });
    QApplication::restoreOverrideCursor();
    showProgress(); // all of the file: drawing the load may take a while yet
    if (!result.opened) {
        if (!m_stopRequested)
            m_dialogs.showMessage(m_host.dialogParent(), Dialogs::Icon::Critical,
                                  QStringLiteral("Open Error"), openErrorMessage(result));
        return;
    }
    if (result.cancelled && (m_deferredOpen || m_host.windowGone()))
        return; // a new Open follows and shows its own load, or the program ends
    showNewLoad();
    if (result.cancelled)
        m_host.setStatus(QDir::toNativeSeparators(path)
                         + QStringLiteral(": reading stopped after %1 frames of the load")
                               .arg(m_session.frames().count()));
}

void LoadControl::chooseArchive()
{
    if (refusedForExport())
        return;
    if (m_loading || !leaveLive(QStringLiteral("Open Archive"), QStringLiteral("open an archive")))
        return;
    const auto remembered = rememberedChoices(QStringLiteral("archive.ini"));
    Dialogs::ArchiveRequest suggested;
    suggested.location = m_lastArchive.isEmpty() && remembered
        ? remembered->value(QStringLiteral("archive/location")).toString()
        : m_lastArchive;
    suggested.follow = remembered && remembered->value(QStringLiteral("archive/follow")).toBool();
    // The on-board times of what is shown: the range most likely looked for next.
    const FrameTable &frames = m_session.frames();
    if (!frames.isEmpty()) {
        std::uint32_t first = obcSecondsOf(frames, 1);
        std::uint32_t last = first;
        for (std::size_t n = 2; n <= frames.count(); ++n) {
            const std::uint32_t s = obcSecondsOf(frames, n);
            first = std::min(first, s);
            last = std::max(last, s);
        }
        suggested.from = secondsToDate(first);
        suggested.to = secondsToDate(last);
    }
    const auto request = m_dialogs.askArchive(m_host.dialogParent(), suggested);
    if (request && openArchive(*request) && remembered) {
        remembered->setValue(QStringLiteral("archive/location"), request->location);
        remembered->setValue(QStringLiteral("archive/follow"), request->follow);
    }
}

bool LoadControl::openArchive(const Dialogs::ArchiveRequest &request)
{
    if (m_loading || refusedForExport())
        return false;
    QString error;
    const auto location = parseArchiveLocation(request.location, error);
    Archive archive;
    if (location && request.follow && !archive.open(*location, Archive::Access::Read, error)) {
        // A display in the operations room may start before the database does.
        followUnreadable(request, *location, error);
        return true;
    }
    if (!location || (!request.follow && !archive.open(*location, Archive::Access::Read, error))) {
        m_host.setStatus(error);
        m_dialogs.showMessage(m_host.dialogParent(), Dialogs::Icon::Critical,
                              QStringLiteral("Error"), error);
        return false;
    }
    // A large archive reads for seconds: the window goes on, and Stop (Esc) keeps what was
    // read so far, as for logs.
    const QString name = archive.name();
    const std::optional<std::size_t> estimate
        = request.from || request.to ? std::nullopt : archive.estimatedFrames();
    auto progress = [&](std::size_t read) {
        QString text = QStringLiteral("%1: reading the archive, %2 frames").arg(name).arg(read);
        if (estimate && *estimate > 0)
            text
                += QStringLiteral(" (%1 %)").arg(std::min<std::size_t>(99, read * 100 / *estimate));
        m_host.setStatus(text);
    };
    m_stopRequested = false;
    m_progress.startArchive(name, estimate);
    setLoading(true);
    progress(0);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QApplication::processEvents();
    m_yieldClock.start();
    FrameTable frames;
    bool first = true; // events run once early, so a Stop chosen at once is taken at once
    const ArchiveLoad load = archive.load(frames, request.from, request.to, [&](std::size_t read) {
        if (std::exchange(first, false) || m_yieldClock.elapsed() >= YieldIntervalMs) {
            progress(read);
            m_progress.setFrames(read);
            showProgress();
            QApplication::processEvents();
            m_yieldClock.restart();
        }
        return !m_stopRequested;
    });
    QApplication::restoreOverrideCursor();
    setLoading(false);
    if (m_closing)
        return false; // the program ends
    if (!load.ok && request.follow && !m_deferredOpen) {
        followUnreadable(request, *location, load.error);
        return !runDeferredOpen();
    }
    if (!load.ok) {
        m_host.setStatus(load.error);
        m_dialogs.showMessage(m_host.dialogParent(), Dialogs::Icon::Critical,
                              QStringLiteral("Error"), load.error);
        return false;
    }
    if (!m_deferredOpen) {
        resetForOpen();
        m_lastArchive = request.location;
        FileReadResult read;
        read.cancelled = load.stopped;
        if (load.damaged > 0)
            read.errorText = damagedRowsText(load.damaged);
        m_session.startArchive(name, std::move(frames), read);
        // What was read is only some of the archive's frames: no export may stand for all of
        // them.
        m_loadStopped = load.stopped;
        showNewLoad();
        QString text = QStringLiteral("%1: %2 frames").arg(name).arg(m_session.frames().count());
        if (load.stopped)
            text += QStringLiteral(", reading stopped");
        if (load.damaged > 0)
            text += QStringLiteral("; ") + damagedRowsText(load.damaged);
        m_host.setStatus(text);
        m_host.setLoadReport(loadReportRows(m_session.loadResults(), m_session.frames()));
        // A stopped load has gaps that following would not fill.
        emit archiveShown(*location, load.lastFrameId, request.follow && !load.stopped,
                          request.from, request.to);
    }
    return !runDeferredOpen();
}

void LoadControl::followUnreadable(const Dialogs::ArchiveRequest &request,
                                   const ArchiveLocation &location, const QString &why)
{
    resetForOpen();
    m_lastArchive = request.location;
    FileReadResult read;
    read.errorText = why;
    m_session.startArchive(location.text(), FrameTable(), read);
    showNewLoad();
    m_host.setStatus(QStringLiteral("%1: %2; following, trying again every few seconds")
                         .arg(location.text(), why.simplified()));
    m_host.setLoadReport(loadReportRows(m_session.loadResults(), m_session.frames()));
    emit archiveShown(location, 0, true, request.from, request.to);
}
