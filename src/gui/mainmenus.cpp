/*
 * Fills the menu bar, ties its commands to the window's methods and parts, and keeps the follow
 * state and the alarm commands in step with the link, the chart and the alarm desk. Object names
 * are the shared key: the constructor and setLoadingControls find actions through action() by
 * these names, so a renamed action is no longer found. buildMenus runs once the alarm desk exists,
 * as it reads the sound setting, and before the banner and the live link are made, as both are
 * handed actions from here.
 */
#include "mainwindow.h"

#include "alarmbanner.h"
#include "alarmdesk.h"
#include "framekeys.h"
#include "outoflimitswindow.h"
#include "trendchart.h"

#include <QApplication>
#include <QMenuBar>

// The window's menus, and the commands that live only there.

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    // openLogs, goToFrame and openArchive are overloaded, so a lambda picks the version without
    // arguments; a bare member pointer would be ambiguous.
    QAction *open = file->addAction(QStringLiteral("Open Kissfile"), this, [this] { openLogs(); });
    open->setObjectName(QStringLiteral("MenuFileOpen"));
    open->setShortcut(QKeySequence::Open);
    QAction *goTo
        = file->addAction(QStringLiteral("Go to Frame..."), this, [this] { goToFrame(); });
    goTo->setObjectName(QStringLiteral("GoToFrame"));
    goTo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    QAction *stop = file->addAction(QStringLiteral("Stop Loading"), this, &MainWindow::stopLoading);
    stop->setObjectName(QStringLiteral("StopLoading"));
    stop->setShortcut(QKeySequence(Qt::Key_Escape));
    // Off until setLoadingControls(true) turns it on for a load; while it is disabled, Escape does
    // not trigger it.
    stop->setEnabled(false);
    file->addAction(QStringLiteral("Open Archive..."), this, [this] { openArchive(); })
        ->setObjectName(QStringLiteral("MenuFileOpenArchive"));
    file->addAction(QStringLiteral("Open Definition..."), this,
                    [this] {
                        if (isLoading()) {
                            setStatus(QStringLiteral("wait until the logs are loaded"));
                            return;
                        }
                        // Asked before the file dialog opens: on false the command ends here and
                        // no definition is chosen.
                        if (!m_live->leaveLive(QStringLiteral("Open Definition"),
                                               QStringLiteral("show another satellite")))
                            return;
                        // No path, no signal: the window changes nothing itself and leaves the
                        // switch to whoever listens to definitionChosen.
                        if (const auto path = m_dialogs.chooseDefinitionFile(this))
                            emit definitionChosen(*path);
                    })
        ->setObjectName(QStringLiteral("MenuFileOpenDefinition"));
    file->addSeparator();
    file->addAction(QStringLiteral("Connect to TNC..."), this, &MainWindow::connectToTnc)
        ->setObjectName(QStringLiteral("MenuFileConnect"));
    QAction *disconnect
        = file->addAction(QStringLiteral("Disconnect"), this, &MainWindow::disconnectTnc);
    disconnect->setObjectName(QStringLiteral("MenuFileDisconnect"));
    disconnect->setEnabled(false);
    file->addSeparator();
    // Closing the windows, rather than quitting outright, sends the main window its closeEvent,
    // which stops the link, ends a load and cancels a file being written.
    QAction *exit = file->addAction(QStringLiteral("Exit"), qApp, &QApplication::closeAllWindows);
    exit->setObjectName(QStringLiteral("MenuFileExit"));
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *tlm = menuBar()->addMenu(QStringLiteral("TLM File"));
    tlm->setObjectName(QStringLiteral("MnuSettings"));
    tlm->addAction(QStringLiteral("Write CSV File"), this, &MainWindow::writeCsvFile)
        ->setObjectName(QStringLiteral("WriteCSVFile"));
    tlm->addAction(QStringLiteral("Write TLM File"), this, &MainWindow::writeTlmFile)
        ->setObjectName(QStringLiteral("WriteTLMFile"));

    QAction *info = menuBar()->addAction(QStringLiteral("Info"));
    info->setObjectName(QStringLiteral("MnuInfo"));
    connect(info, &QAction::triggered, this, &MainWindow::showAbout);

    QMenu *view = menuBar()->addMenu(QStringLiteral("View"));
    view->setObjectName(QStringLiteral("MnuView"));
    view->addAction(QStringLiteral("Load report"), this, &MainWindow::showLoadReport)
        ->setObjectName(QStringLiteral("LoadReport"));
    view->addAction(QStringLiteral("Out of Limits"), this, &MainWindow::showOutOfLimits)
        ->setObjectName(QStringLiteral("OutOfLimits"));
    view->addSeparator();
    QAction *nextPass = view->addAction(QStringLiteral("Next Pass"), this, [this] {
        // Without a next pass the operator is told so, but with no frames loaded the command stays
        // silent.
        if (const auto start = nextPassStart(m_session.frames(), m_view.position()))
            showFrame(*start);
        else if (!m_session.frames().isEmpty())
            setStatus(QStringLiteral("There is no next pass: this is the last one."));
    });
    nextPass->setObjectName(QStringLiteral("NextPass"));
    nextPass->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    QAction *previousPass = view->addAction(QStringLiteral("Previous Pass"), this, [this] {
        const FrameTable &frames = m_session.frames();
        if (frames.isEmpty())
            return;
        // The search from frame 1 gives the start of the second pass; a position before it lies in
        // the first pass. With passes starting at 1, 40 and 90, position 39 gets the message, as
        // 40 > 39, while position 40 or 60 goes on to previousPassStart.
        const auto second = nextPassStart(frames, 1);
        if (!second || *second > m_view.position())
            setStatus(QStringLiteral("There is no previous pass: this is the first one."));
        else
            showFrame(previousPassStart(frames, m_view.position()));
    });
    previousPass->setObjectName(QStringLiteral("PreviousPass"));
    previousPass->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    view->addSeparator();
    QAction *follow = view->addAction(QStringLiteral("Follow"));
    follow->setObjectName(QStringLiteral("Follow"));
    follow->setCheckable(true);
    follow->setChecked(true);
    follow->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    follow->setToolTip(QStringLiteral("Follow the newest frame as frames arrive, or hold"));
    // Bound to triggered, not toggled: LiveLink::followingChanged sets the check mark through
    // setChecked, which emits toggled only, so a change coming from the link does not run
    // setFollowing again.
    connect(follow, &QAction::triggered, this, &MainWindow::setFollowing);
    QAction *backToLive
        = view->addAction(QStringLiteral("Back to Live"), this, [this] { setFollowing(true); });
    backToLive->setObjectName(QStringLiteral("BackToLive"));
    backToLive->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));

    QMenu *alarms = menuBar()->addMenu(QStringLiteral("Alarms"));
    alarms->setObjectName(QStringLiteral("MnuAlarms"));
    QAction *acknowledge = alarms->addAction(QStringLiteral("Acknowledge"), this, [this] {
        // Read when the command runs, so it takes the alarm that is newest then; a negative field
        // means there is none to acknowledge.
        if (const int field = m_alarms->banner().newestField; field >= 0)
            m_alarms->acknowledge(field);
    });
    acknowledge->setObjectName(QStringLiteral("Acknowledge"));
    acknowledge->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    QAction *acknowledgeAll = alarms->addAction(QStringLiteral("Acknowledge All"), this,
                                                [this] { m_alarms->acknowledgeAll(); });
    acknowledgeAll->setObjectName(QStringLiteral("AcknowledgeAll"));
    acknowledgeAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    alarms->addSeparator();
    QAction *sound = alarms->addAction(QStringLiteral("Sound for Red Alarms"));
    sound->setObjectName(QStringLiteral("AlarmSound"));
    sound->setCheckable(true);
    // Set before the connection below, so taking over the present setting does not send it back to
    // the desk.
    sound->setChecked(m_alarms->sound());
    connect(sound, &QAction::toggled, m_alarms, &AlarmDesk::setSound);
}

void MainWindow::setFollowing(bool follow)
{
    // The link is told before the chart: the constructor's holdChanged handler asks
    // m_live->following(), and a hold the chart reports from here should find the link already
    // holding.
    m_live->setFollowing(follow);
    if (follow)
        chart()->followNewest();
    else
        chart()->holdWhereItIs();
}

void MainWindow::showAlarms()
{
    // One reading serves both the banner and the commands, so they cannot disagree about what is
    // waiting.
    const AlarmBannerView banner = m_alarms->banner();
    m_banner->show(banner);
    const bool waiting = banner.waiting > 0;
    action(QStringLiteral("Acknowledge"))->setEnabled(waiting);
    action(QStringLiteral("AcknowledgeAll"))->setEnabled(waiting);
    // A closed list is skipped, because showOutOfLimits hands it the current alarms when it opens.
    if (m_outOfLimits && m_outOfLimits->isVisible())
        m_outOfLimits->showAlarms(m_alarms->model());
}
