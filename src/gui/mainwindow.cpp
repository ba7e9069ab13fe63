#include "mainwindow.h"

#include "aboutwindow.h"
#include "alarmbanner.h"
#include "alarmdesk.h"
#include "archivefollow.h"
#include "cornerstatus.h"
#include "decodersession.h"
#include "exportcommands.h"
#include "fieldgrid.h"
#include "framekeys.h"
#include "livecontroller.h"
#include "livelink.h"
#include "loadcontrol.h"
#include "loadreportwindow.h"
#include "outoflimitswindow.h"
#include "panelstyle.h"
#include "programicon.h"
#include "settingsparser.h"
#include "telemetrypanel.h"
#include "trendchart.h"
#include "windowplacer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

MainWindow::MainWindow(DecoderSession &session, Dialogs &dialogs, QWidget *parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                      | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                      | Qt::MSWindowsFixedSizeDialogHint),
      m_session(session), m_dialogs(dialogs), m_view(session)
{
    setWindowTitle(QStringLiteral("Corvex Telemetry Beacon Decoder (QX7RV) "));
    setWindowIcon(programIcon());
    // The grid was laid out for a narrow 8-point font; a condensed face keeps the longest
    // captions ("EPS Brownout Reset") and status words inside their controls.
    QFont base = QApplication::font();
    base.setPointSizeF(8.25);
    base.setStretch(QFont::Condensed);
    // Set, not inherited: a control inside a group box with a bold caption stays regular.
    base.setWeight(QFont::Normal);
    base.setItalic(false);
    setFont(base);

    m_panelStyle = new PanelStyle;
    m_panelStyle->setParent(this);
    m_panel = new TelemetryPanel(base, this); // the window's font from the start
    // On a screen smaller than the window the panel scrolls; otherwise the area is exactly
    // the panel's size and shows no scroll bars.
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("panelScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidget(m_panel);
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_scrollArea);
    setCentralWidget(central);
    m_panel->installEventFilter(this);
    m_panel->frameScroll()->installEventFilter(this);
    connect(m_panel, &TelemetryPanel::fieldClicked, this, &MainWindow::selectField);
    connect(m_panel, &TelemetryPanel::fieldCtrlClicked, this, &MainWindow::toggleChartField);
    connect(m_panel, &TelemetryPanel::frameChosen, this, &MainWindow::showFrame);
    connect(m_panel, &TelemetryPanel::barsClicked, this, &MainWindow::drawChart);
    connect(m_panel, &TelemetryPanel::snapshotClicked, this, &MainWindow::takeSnapshot);
    connect(m_panel, &TelemetryPanel::stopClicked, this, &MainWindow::stopLoading);
    connect(chart(), &TrendChart::saveRequested, this,
            [this] { m_exports->saveChart(*chart()->plot(), m_view.selectedField()); });
    // Every charted field, the selected one first: what pointing shows and a reader hears.
    chart()->setReadout([this](std::size_t n) {
        std::vector<int> fields {m_view.selectedField()};
        for (const AddedField &added : m_view.chartFields().added())
            fields.push_back(added.field);
        return chartReadout(m_session.frames(), fields, n, m_view.locale(), m_view.limits());
    });

    WindowHost &host = *this;
    m_loading = new LoadControl(session, m_view, dialogs, host, this);
    m_exports = std::make_unique<ExportCommands>(session, m_view, dialogs, host, *m_loading);
    m_alarms = new AlarmDesk(m_view.locale(), this);
    buildMenus();
    m_banner = new AlarmBanner(
        action(QStringLiteral("Acknowledge")), action(QStringLiteral("AcknowledgeAll")),
        action(QStringLiteral("Follow")), action(QStringLiteral("BackToLive")), central);
    column->insertWidget(0, m_banner);
    connect(m_alarms, &AlarmDesk::changed, this, &MainWindow::showAlarms);
    m_corner = new CornerStatus(menuBar(), this);
    m_live = new LiveLink(session, m_view, dialogs, host, *m_loading, *m_alarms, m_corner,
                          action(QStringLiteral("MenuFileDisconnect")), this);
    connect(m_live, &LiveLink::followingChanged, action(QStringLiteral("Follow")),
            &QAction::setChecked);
    // Moving the chart to earlier frames during a pass holds the window until asked back.
    connect(chart(), &TrendChart::holdChanged, this, [this](bool held) {
        if (held && m_live->live()->isActive() && m_live->following())
            m_live->setFollowing(false); // the Follow switch hears it from the link
    });
    m_follow = new ArchiveFollow(session, m_view, host, m_corner, this);
    connect(m_loading, &LoadControl::loadReplaced, m_follow, &ArchiveFollow::stop);
    connect(m_loading, &LoadControl::archiveShown, m_follow,
            [this](const ArchiveLocation &location, std::int64_t lastFrame, bool follow,
                   const std::optional<QDateTime> &from, const std::optional<QDateTime> &to) {
                if (follow)
                    m_follow->start(location, lastFrame, from, to);
            });
    connect(m_follow, &ArchiveFollow::reloadWanted, this,
            [this](const ArchiveLocation &location, const std::optional<QDateTime> &from,
                   const std::optional<QDateTime> &to) {
                Dialogs::ArchiveRequest request {location.text(), from, to};
                request.follow = true;
                m_loading->openArchive(request);
            });
    m_loading->leaveLive = [this](const QString &title, const QString &instead) {
        return m_live->leaveLive(title, instead);
    };
    m_loading->tableInUse = [this] {
        return m_exports->isWriting();
    };
    m_exports->tableMayChange = [this] {
        return m_live->live()->isActive();
    };
    m_exports->holdTable = [this](bool hold) {
        m_follow->hold(hold);
    };
    m_placer = new WindowPlacer(
        *this, *m_scrollArea, [this] { return m_banner->sizeHint().height(); },
        [this] { return designedSize(); },
        [this](QSize room) { m_panel->arrange(arrangePanel(room, TelemetryPanel::sizes())); });

    // Where the panel has to scroll, its bottom line stays at the foot of what shows.
    QScrollBar *vertical = m_scrollArea->verticalScrollBar();
    auto pin = [this, vertical] {
        m_panel->pinBottomLine(vertical->value() + m_scrollArea->viewport()->height());
    };
    connect(vertical, &QScrollBar::valueChanged, this, pin);
    connect(vertical, &QScrollBar::rangeChanged, this, pin);

    stylePanel();
    setFixedSize(designedSize());
    m_exports->resizeCanvas(m_panel->size());
}

MainWindow::~MainWindow() = default;

// A style set on a widget does not pass to its children, so every control of the panel
// gets it, and so does the scroll area around it: some desktop styles make a scroll area's
// content transparent, which would show the desktop's dark background behind the panel.
void MainWindow::stylePanel()
{
    m_scrollArea->setPalette(PanelStyle::panelPalette());
    m_scrollArea->setStyle(m_panelStyle);
    for (QWidget *w : m_scrollArea->findChildren<QWidget *>())
        w->setStyle(m_panelStyle);
}

QAction *MainWindow::action(const QString &objectName) const
{
    return findChild<QAction *>(objectName);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    QScrollBar *scroll = frameScroll();
    if (watched == scroll && event->type() == QEvent::KeyPress) {
        const auto target = frameForKey(static_cast<QKeyEvent *>(event)->key(), scroll->value(),
                                        scroll->minimum(), scroll->maximum());
        if (target) {
            scroll->setValue(*target);
            return true;
        }
    }
    if (watched == m_panel && event->type() == QEvent::Resize)
        m_exports->resizeCanvas(m_panel->size());
    return QMainWindow::eventFilter(watched, event);
}

QSize MainWindow::designedSize() const
{
    return {m_panel->width(),
            m_panel->height() + menuBar()->sizeHint().height() + m_banner->sizeHint().height()};
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    m_placer->windowShown();
}

void MainWindow::openLogs()
{
    m_loading->openLogs();
}

void MainWindow::openLogs(const QStringList &paths)
{
    m_loading->openLogs(paths);
}

void MainWindow::stopLoading()
{
    m_loading->stopLoading();
}

void MainWindow::selectField(int index)
{
    m_view.selectField(index);
    grid()->setSelected(index);
    render();
    drawChart();
}

void MainWindow::toggleChartField(int index)
{
    const ChartFields::Change change = m_view.toggleChartField(index);
    if (const QString said = chartFieldsText(change, TelemetryView::chartTitleFor(index));
        !said.isEmpty())
        setStatus(said);
    if (change == ChartFields::Change::Added || change == ChartFields::Change::Removed) {
        render();
        drawChart();
    }
}

void MainWindow::showFrame(std::size_t position)
{
    m_view.showPosition(position);
    m_live->viewMoved(position);
    render();
}

void MainWindow::goToFrame()
{
    if (m_session.frames().isEmpty()) {
        m_dialogs.showMessage(this, Dialogs::Icon::Information, QStringLiteral("Go to Frame"),
                              QStringLiteral("No frames are loaded."));
        return;
    }
    // During a load the position may still be one of the earlier load.
    const FrameTable &frames = m_session.frames();
    const std::size_t shown = m_view.position() <= frames.count() ? m_view.position() : 0;
    const auto request
        = m_dialogs.askGoTo(this,
                            {frames.count(), shown, shown ? frames.sourcePath(shown) : QString(),
                             m_lastGoTo, [&frames](const GoToRequest &r) {
                                 return findFrame(frames, r).error;
                             }});
    if (request)
        goToFrame(*request);
}

bool MainWindow::goToFrame(const GoToRequest &request)
{
    m_lastGoTo = request.kind;
    const GoToResult found = findFrame(m_session.frames(), request);
    if (!found.ok()) {
        m_dialogs.showMessage(this, Dialogs::Icon::Information, QStringLiteral("Go to Frame"),
                              found.error);
        return false;
    }
    showFrame(found.frame);
    return true;
}

void MainWindow::setBarChart(bool bars)
{
    barsCheck()->setChecked(bars);
    drawChart();
}

void MainWindow::drawChart()
{
    m_panel->drawChart(m_view, m_session.frames());
}

void MainWindow::render()
{
    m_panel->render(m_view, m_session.frames());
    // Kept up to date only while open: a closed one is brought up to date when it opens.
    if (m_outOfLimits && m_outOfLimits->isVisible())
        m_outOfLimits->showFrame(m_session.frames(),
                                 m_session.frames().isEmpty() ? 0 : m_view.position(),
                                 m_live->live()->isActive());
}

void MainWindow::setStatus(const QString &text)
{
    m_view.setStatusText(text);
    m_panel->setStatus(text);
}

void MainWindow::clearLoad()
{
    if (m_outOfLimits)
        m_outOfLimits->resetLoad();
    m_panel->clearLoad();
    m_view.clearValues();
    m_view.dropAddedFields();
    render();
}

void MainWindow::markField(int field)
{
    grid()->setSelected(field);
}

void MainWindow::setLoadingControls(bool loading)
{
    // An export or a snapshot now would write a part of the load as if it were all of it.
    for (const char *name : {"WriteCSVFile", "WriteTLMFile"})
        action(QString::fromLatin1(name))->setEnabled(!loading);
    m_panel->setLoading(loading);
    action(QStringLiteral("StopLoading"))->setEnabled(loading);
}

void MainWindow::setLoadReport(const std::vector<LoadReportRow> &rows)
{
    loadReportWindow()->setRows(rows);
}

void MainWindow::showProgress(const LoadProgress &progress)
{
    m_panel->showProgress(progress);
}

void MainWindow::hideProgress()
{
    m_panel->hideProgress();
}

void MainWindow::applySettings(const Settings &settings)
{
    if (settings.imagePath)
        m_session.setImagePath(*settings.imagePath);
    if (settings.logPath)
        m_live->setRecordFolder(*settings.logPath);
    m_live->setStationSettings(settings);
    if (settings.showSnapshotButton)
        snapshotButton()->setVisible(*settings.showSnapshotButton);
}

void MainWindow::applyLimits(LimitTable limits)
{
    const QStringList problems = limits.problems;
    // Named in the load report too: the status line gives way to the first load.
    loadReportWindow()->setNotes(problems);
    if (m_outOfLimits)
        m_outOfLimits->setLimits(limits);
    m_alarms->setLimits(limits);
    m_view.setLimits(std::move(limits));
    render();
    drawChart();
    const QString said = problems.isEmpty() ? QString()
        : problems.size() == 1
        ? problems.front()
        : problems.front() + QStringLiteral(" and %1 more").arg(problems.size() - 1);
    if (!said.isEmpty())
        setStatus(said);
    // The status line gives way to the next message; the notice stays until the limits
    // are read again.
    m_corner->setNotice(said, problems.join(QLatin1Char('\n')));
}

void MainWindow::writeTlmFile()
{
    m_exports->writeTlmFile();
}

void MainWindow::writeCsvFile()
{
    m_exports->writeCsvFile();
}

void MainWindow::takeSnapshot()
{
    m_exports->takeSnapshot([this] { return m_panel->picture(); });
}

void MainWindow::openArchive()
{
    m_loading->chooseArchive();
}

bool MainWindow::openArchive(const Dialogs::ArchiveRequest &request)
{
    return m_loading->openArchive(request);
}

void MainWindow::connectToTnc()
{
    m_live->connectToTnc();
}

bool MainWindow::connectTo(const TncTarget &target, const QString &recordPath)
{
    return m_live->connectTo(target, recordPath);
}

void MainWindow::disconnectTnc()
{
    m_live->disconnectTnc();
}

void MainWindow::showAbout()
{
    if (!m_about) {
        m_about = new AboutWindow; // no owner: the main window stays usable beside it
        m_about->setAttribute(Qt::WA_DeleteOnClose);
        m_about->show();
        if (screen())
            m_about->move(screen()->availableGeometry().center() - m_about->rect().center());
    }
    m_about->raise();
    m_about->activateWindow();
}

LoadReportWindow *MainWindow::loadReportWindow()
{
    if (!m_loadReport)
        m_loadReport = std::make_unique<LoadReportWindow>();
    return m_loadReport.get();
}

void MainWindow::showLoadReport()
{
    LoadReportWindow *report = loadReportWindow();
    report->show();
    report->raise();
    report->activateWindow();
}

void MainWindow::showOutOfLimits()
{
    if (!m_outOfLimits) {
        m_outOfLimits = std::make_unique<OutOfLimitsWindow>(m_view.locale());
        m_outOfLimits->setLimits(m_view.limits());
        connect(m_outOfLimits.get(), &OutOfLimitsWindow::frameChosen, this, &MainWindow::showFrame);
        connect(m_outOfLimits.get(), &OutOfLimitsWindow::acknowledgeRequested, m_alarms,
                &AlarmDesk::acknowledge);
        connect(m_outOfLimits.get(), &OutOfLimitsWindow::shelveRequested, m_alarms,
                &AlarmDesk::shelve);
        connect(m_outOfLimits.get(), &OutOfLimitsWindow::unshelveRequested, m_alarms,
                &AlarmDesk::unshelve);
    }
    m_outOfLimits->show();
    m_outOfLimits->raise();
    m_outOfLimits->activateWindow();
    render();
    m_outOfLimits->showAlarms(m_alarms->model());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    m_live->stop(); // the recording is complete up to the last read
    // The program ends at once: a load in progress stops at its next chunk.
    m_loading->endForExit();
    m_exports->cancelWriting(); // no file changed; the table is let go of before it goes
    if (m_about)
        m_about->close();
    if (m_loadReport)
        m_loadReport->close();
    if (m_outOfLimits)
        m_outOfLimits->close();
    QMainWindow::closeEvent(event);
}
