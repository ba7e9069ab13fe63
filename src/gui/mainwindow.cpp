#include "mainwindow.h"

#include "aboutwindow.h"
#include "archive.h"
#include "csvexport.h"
#include "decodersession.h"
#include "dialogs.h"
#include "exportfile.h"
#include "fieldcatalogue.h"
#include "fieldgrid.h"
#include "frametimes.h"
#include "livecontroller.h"
#include "loadreportwindow.h"
#include "outputpaths.h"
#include "panelstyle.h"
#include "programicon.h"
#include "settingsparser.h"
#include "snapshot.h"
#include "textbox.h"
#include "tlmreport.h"
#include "tncsettings.h"
#include "trendchart.h"
#include "windowlayout.h"
#include "windowplacement.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <climits>

namespace {

const QColor WindowGrey(240, 240, 240);

// The window's remembered choices (the TNC, the archive) live in files of their own, apart
// from the operator's conf.ini. Anything there but a file (a FIFO left in its place) is
// neither read nor written: opening it could wait for a writer forever.
std::unique_ptr<QSettings> rememberedChoices(const QString &name)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/corvex-decoder/") + name;
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return nullptr;
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

QLabel *makeLabel(QWidget *parent, layout::TwipRect rect, const QString &text = {},
                  bool bold = false, Qt::Alignment align = Qt::AlignLeft)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(layout::toPixels(rect));
    label->setAlignment(align | Qt::AlignVCenter);
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    return label;
}

TextBox *makeStatusBox(QWidget *parent, layout::TwipRect rect, const QColor &textColor,
                       Qt::Alignment align)
{
    auto *box = new TextBox(parent);
    box->setGeometry(layout::toPixels(rect));
    box->setFrame(false);
    box->setAlignment(align);
    box->setFocusPolicy(Qt::NoFocus);
    QPalette p = box->palette();
    p.setColor(QPalette::Base, WindowGrey);
    p.setColor(QPalette::Text, textColor);
    box->setPalette(p);
    return box;
}

} // namespace

MainWindow::MainWindow(DecoderSession &session, Dialogs &dialogs, QWidget *parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                      | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                      | Qt::MSWindowsFixedSizeDialogHint),
      m_session(session), m_dialogs(dialogs), m_view(session),
      m_programDir(QCoreApplication::applicationDirPath())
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

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("clientArea"));
    client->setFixedSize(layout::px(layout::ClientWidth), layout::px(layout::ClientHeight));
    client->setAutoFillBackground(true);
    preparePanel(client);
    m_panel = client;
    // On a screen smaller than the window the panel scrolls; otherwise the area is exactly
    // the panel's size and shows no scroll bars.
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("panelScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidget(client);
    setCentralWidget(m_scrollArea);
    client->installEventFilter(this);

    m_grid = new FieldGrid(client);
    connect(m_grid, &FieldGrid::fieldClicked, this, &MainWindow::selectField);

    makeLabel(client, layout::AsciiTimeCaption, QStringLiteral("ASCII Time:"));
    m_asciiTime = makeLabel(client, layout::AsciiTime, {}, true);
    makeLabel(client, layout::ObcTimeCaption, QStringLiteral("OBC Time:"));
    m_obcTime = makeLabel(client, layout::ObcTime, {}, true);
    makeLabel(client, layout::RxTimeCaption, QStringLiteral("RX Time:"));
    m_rxTime = makeLabel(client, layout::RxTime, {}, true, Qt::AlignRight);

    m_chartGroup = new QGroupBox(client);
    m_chartGroup->setGeometry(layout::toPixels(layout::ChartGroup));
    QFont titleFont = base;
    titleFont.setPointSizeF(9.75);
    titleFont.setBold(true);
    m_chartGroup->setFont(titleFont);
    m_chart = new TrendChart(m_chartGroup);
    m_chart->setFont(base);
    m_chart->setGeometry(layout::toPixels(layout::Chart));
    connect(m_chart, &TrendChart::frameClicked, this, [this](std::size_t n) { showFrame(n); });
    m_chart->setReadout([this](std::size_t n) {
        return chartReadout(m_session.frames(), m_view.selectedField(), n, m_view.locale(),
                            m_view.limits());
    });
    m_barsCheck = new QCheckBox(QStringLiteral("B"), m_chartGroup);
    m_barsCheck->setFont(base);
    // A little wider than designed, so the caption is not cut by the group's edge.
    m_barsCheck->setGeometry(layout::toPixels(layout::BarsCheck).adjusted(0, 0, 6, 0));
    m_barsCheck->setChecked(true);
    m_barsCheck->raise();
    connect(m_barsCheck, &QCheckBox::clicked, this, [this] { drawChart(); });

    buildBottom(client);
    buildMenus();

    // Live reception: its indicator sits in the menu bar's corner, out of the panel's way.
    m_live = new LiveController(m_session, this);
    m_liveStatus = new QLabel(menuBar());
    m_liveStatus->setObjectName(QStringLiteral("LiveStatus"));
    m_liveStatus->setContentsMargins(0, 0, 6, 0);
    m_liveStatus->hide();
    menuBar()->setCornerWidget(m_liveStatus, Qt::TopRightCorner);
    m_liveClock = new QTimer(this);
    m_liveClock->setInterval(1000);
    connect(m_liveClock, &QTimer::timeout, this, [this] { showLiveStatus(); });
    m_chartTimer = new QTimer(this);
    m_chartTimer->setSingleShot(true);
    m_chartTimer->setInterval(100);
    connect(m_chartTimer, &QTimer::timeout, this, &MainWindow::drawChart);
    connect(m_live, &LiveController::framesAdded, this, &MainWindow::liveFramesAdded);
    connect(m_live, &LiveController::stateChanged, this, &MainWindow::liveChanged);
    connect(m_live, &LiveController::failed, this, [this](const QString &why) {
        setStatus(why);
        m_dialogs.showMessage(this, Dialogs::Icon::Critical, QStringLiteral("Error"), why);
    });
    connect(m_live, &LiveController::recordingFailed, this, [this](const QString &why) {
        setStatus(QStringLiteral("The recording stopped: ") + why);
    });
    stylePanel();
    setFixedSize(designedSize());
    m_canvas = QImage(client->size(), QImage::Format_RGB32);
}

MainWindow::~MainWindow() = default;

void MainWindow::preparePanel(QWidget *client)
{
    m_panelStyle = new PanelStyle;
    m_panelStyle->setParent(this);
    client->setPalette(PanelStyle::panelPalette());
}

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

void MainWindow::buildBottom(QWidget *client)
{
    m_snapshotButton = new QPushButton(QStringLiteral("S"), client);
    m_snapshotButton->setGeometry(layout::toPixels(layout::SnapshotButton));
    connect(m_snapshotButton, &QPushButton::clicked, this, &MainWindow::takeSnapshot);
    m_status = makeStatusBox(client, layout::StatusLine, QColor(128, 128, 128), Qt::AlignLeft);
    m_counter = makeStatusBox(client, layout::Counter, client->palette().color(QPalette::Text),
                              Qt::AlignRight);
    connect(m_counter, &QLineEdit::textChanged, this, &MainWindow::fitBottomLine);
    connect(m_status, &QLineEdit::textChanged, this, &MainWindow::fitBottomLine);
    m_scroll = new QScrollBar(Qt::Horizontal, client);
    m_scroll->setGeometry(layout::toPixels(layout::FrameScroll));
    m_scroll->setRange(1, 1);
    m_scroll->setValue(1);
    m_scroll->setSingleStep(1);
    m_scroll->setPageStep(1);
    m_scroll->setTracking(false); // only a completed move shows another frame
    // The way through a long load from the keyboard: Tab or a click gives it the focus.
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    m_scroll->installEventFilter(this);
    m_chart->setKeyTarget(m_scroll);
    connect(m_scroll, &QScrollBar::valueChanged, this,
            [this](int value) { showFrame(static_cast<std::size_t>(value)); });
}

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("MnuFile"));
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
    stop->setEnabled(false);
    file->addAction(QStringLiteral("Open Archive..."), this, [this] { openArchive(); })
        ->setObjectName(QStringLiteral("MenuFileOpenArchive"));
    file->addSeparator();
    file->addAction(QStringLiteral("Connect to TNC..."), this, &MainWindow::connectToTnc)
        ->setObjectName(QStringLiteral("MenuFileConnect"));
    QAction *disconnect
        = file->addAction(QStringLiteral("Disconnect"), this, &MainWindow::disconnectTnc);
    disconnect->setObjectName(QStringLiteral("MenuFileDisconnect"));
    disconnect->setEnabled(false);
    file->addSeparator();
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
}

QAction *MainWindow::action(const QString &objectName) const
{
    return findChild<QAction *>(objectName);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll && event->type() == QEvent::KeyPress
        && stepByKey(static_cast<QKeyEvent *>(event)->key()))
        return true;
    if (watched == m_panel && event->type() == QEvent::Resize)
        m_canvas = QImage(m_panel->size(), QImage::Format_RGB32);
    return QMainWindow::eventFilter(watched, event);
}

// The scroll bar itself takes no keys; these move through the load from the keyboard. Page
// Up and Page Down go ten frames, while a click in the trough still goes one.
bool MainWindow::stepByKey(int key)
{
    const int value = m_scroll->value();
    int target = value;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        target = value - 1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        target = value + 1;
        break;
    case Qt::Key_PageUp:
        target = value - PageFrames;
        break;
    case Qt::Key_PageDown:
        target = value + PageFrames;
        break;
    case Qt::Key_Home:
        target = m_scroll->minimum();
        break;
    case Qt::Key_End:
        target = m_scroll->maximum();
        break;
    default:
        return false;
    }
    m_scroll->setValue(std::clamp(target, m_scroll->minimum(), m_scroll->maximum()));
    return true;
}

QSize MainWindow::designedSize() const
{
    return {m_panel->width(), m_panel->height() + menuBar()->sizeHint().height()};
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    placeOnScreen(true);
    // The window manager tells the size of its decorations only once the window is up,
    // and without an event for it; the window is placed again when they are known, so that
    // its title bar stays on the screen.
    auto *watch = new QTimer(this);
    watch->setInterval(50);
    connect(watch, &QTimer::timeout, this, [this, watch, checks = 0]() mutable {
        const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        if (frame != m_placedWithFrame)
            placeOnScreen(true);
        if (!frame.isNull() || ++checks >= 40)
            watch->deleteLater();
    });
    watch->start();
    if (QWindow *window = windowHandle()) {
        connect(window, &QWindow::screenChanged, this, [this] {
            placeOnScreen(false);
            followScreen();
        });
    }
    followScreen();
}

// A screen whose usable area changes (a panel added, the resolution changed) may no longer
// hold the window.
void MainWindow::followScreen()
{
    disconnect(m_screenConnection);
    if (QScreen *s = screen())
        m_screenConnection = connect(s, &QScreen::availableGeometryChanged, this,
                                     [this] { placeOnScreen(false); });
}

void MainWindow::placeOnScreen(bool centre)
{
    QScreen *s = screen();
    if (!s)
        return;
    const int menu = menuBar()->sizeHint().height();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    m_placedWithFrame = frame;
    // The panel's scroll bars are drawn in the panel's style.
    const int scrollBar = m_scrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const WindowPlacement placement = placeWindow(
        designedSize(), menu, frame, surelyOnScreen(s->availableGeometry(), s->devicePixelRatio()),
        scrollBar, centre ? std::nullopt : std::optional<QPoint>(frameGeometry().topLeft()));
    if (placement.fitsAsDesigned) {
        setFixedSize(placement.geometry.size());
    } else {
        // Too small a screen: the operator may resize, up to the designed size.
        setMinimumSize(placement.minimum);
        setMaximumSize(designedSize() + QSize(scrollBar, scrollBar));
        resize(placement.geometry.size());
    }
    move(placement.geometry.topLeft() - QPoint(frame.left(), frame.top()));
}

void MainWindow::openLogs()
{
    if (!leaveLive())
        return;
    if (m_loading) {
        deferOpen({true, {}});
        return;
    }
    openWithDialog(false);
}

void MainWindow::openWithDialog(bool leavingStoppedLoad)
{
    // Everything a load shows is emptied before the dialog opens, whatever the answer.
    resetForOpen();
    const std::optional<QStringList> chosen = m_dialogs.chooseLogFiles(this);
    if (!chosen && leavingStoppedLoad) {
        // Open was chosen to leave a load that had to be stopped; a cancel must not start
        // that load again.
        setStatus(QString());
        showLoadIfEmpty();
        return;
    }
    readChosen(chosen);
}

void MainWindow::openLogs(const QStringList &paths)
{
    if (m_loading) {
        deferOpen({false, paths});
        return;
    }
    resetForOpen();
    readChosen(paths);
}

// An Open chosen while a batch loads stops the batch; the new command runs once the
// running one has returned, so two loads never read into one table at once.
void MainWindow::deferOpen(const DeferredOpen &open)
{
    m_stopRequested = true;
    m_deferredOpen = open;
}

void MainWindow::stopLoading()
{
    if (m_loading)
        m_stopRequested = true;
}

void MainWindow::resetForOpen()
{
    m_loadStopped = false;
    m_session.resetFrames();
    m_grid->resetCaptions();
    m_view.clearValues();
    m_chart->clear();
    render();
}

void MainWindow::setLoading(bool loading)
{
    m_loading = loading;
    // An export or a snapshot now would write a part of the load as if it were all of it.
    for (const char *name : {"WriteCSVFile", "WriteTLMFile"})
        action(QString::fromLatin1(name))->setEnabled(!loading);
    m_snapshotButton->setEnabled(!loading);
    action(QStringLiteral("StopLoading"))->setEnabled(loading);
}

void MainWindow::readChosen(const std::optional<QStringList> &chosen)
{
    if (m_selection.choose(chosen) == OpenSelection::Outcome::TooManyFiles) {
        // A message box without a caption of its own carries the program's name.
        m_dialogs.showMessage(this, Dialogs::Icon::None, QStringLiteral("Corvex Telemetry Decoder"),
                              QStringLiteral("Es wurden zu viele Dateien ausgew\u00e4hlt!"));
    } else {
        m_stopRequested = false;
        setLoading(true);
        const QStringList files = m_selection.files();
        for (const QString &path : files) {
            if (m_stopRequested)
                break;
            readFile(path);
        }
        m_loadStopped = m_stopRequested; // files of the batch may be left unread
        setLoading(false);
    }
    showLoadIfEmpty();
    // While a load runs the report keeps the one before; a stopped load is shown as read.
    loadReportWindow()->setRows(loadReportRows(m_session.loadResults(), m_session.frames()));
    runDeferredOpen();
}

// An Open chosen while a load ran, once the load has returned.
bool MainWindow::runDeferredOpen()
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

// An Open that read no frame must not leave an earlier load on show.
void MainWindow::showLoadIfEmpty()
{
    if (!m_session.frames().isEmpty())
        return;
    m_view.showPosition(1);
    render();
    drawChart();
}

// Called by the reader between chunks and while it waits for data: the operator's events
// run now and then, so Exit, Open and Stop work however long a file takes or however long
// a pipe stays silent.
bool MainWindow::keepReading()
{
    if (m_yieldClock.elapsed() >= YieldIntervalMs) {
        QApplication::processEvents();
        m_yieldClock.restart();
    }
    return !m_stopRequested;
}

void MainWindow::readFile(const QString &path)
{
    setStatus(path);
    QApplication::processEvents(); // repaint the status line; the operator may act too
    if (m_stopRequested)
        return;

    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_yieldClock.start();
    const FileReadResult result = m_session.readKissLog(path, [this] { return keepReading(); });
    QApplication::restoreOverrideCursor();
    if (!result.opened) {
        if (!m_stopRequested)
            m_dialogs.showMessage(this, Dialogs::Icon::Critical, QStringLiteral("Open Error"),
                                  openErrorMessage(result));
        return;
    }
    if (result.cancelled && (m_deferredOpen || !isVisible()))
        return; // a new Open follows and shows its own load, or the program ends
    m_view.refreshAfterFile();
    m_grid->setSelected(DefaultField);
    render();
    drawChart();
    if (result.cancelled)
        setStatus(QDir::toNativeSeparators(path)
                  + QStringLiteral(": reading stopped after %1 frames of the load")
                        .arg(m_session.frames().count()));
}

void MainWindow::selectField(int index)
{
    m_view.selectField(index);
    m_grid->setSelected(index);
    render();
    drawChart();
}

void MainWindow::showFrame(std::size_t position)
{
    m_view.showPosition(position);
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
    const auto request = m_dialogs.askGoTo(
        this, {frames.count(), shown, shown ? frames.sourcePath(shown) : QString(), m_lastGoTo});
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
    m_barsCheck->setChecked(bars);
    drawChart();
}

void MainWindow::drawChart()
{
    const int field = m_view.selectedField();
    m_chart->draw(m_session.frames(), field, m_barsCheck->isChecked(),
                  m_view.limits().fields[static_cast<std::size_t>(field)]);
}

void MainWindow::render()
{
    const auto count = m_view.maximum();
    {
        const QSignalBlocker block(m_scroll);
        const int max = static_cast<int>(std::min<std::size_t>(count, INT_MAX));
        m_scroll->setRange(std::min(1, max), max);
        m_scroll->setValue(static_cast<int>(std::min<std::size_t>(m_view.position(), INT_MAX)));
    }
    const FrameTexts &t = m_view.texts();
    m_grid->setTexts(t);
    m_grid->setHighlight(m_view.hasSelection(), m_view.selectedField());
    m_grid->setLimitChecks(m_view.limitChecks());
    m_chart->setMarker(m_view.position() <= count ? m_view.position() : 0);
    m_rxTime->setText(t.rxTime);
    m_obcTime->setText(t.obcTime);
    m_asciiTime->setText(t.asciiTime);
    m_chartGroup->setTitle(m_view.chartTitle());
    m_counter->setText(m_view.counterText());
    // Which log the shown frame came from, without taking the status line.
    const FrameTable &frames = m_session.frames();
    m_counter->setToolTip(
        m_view.position() <= frames.count()
            ? QStringLiteral("Frame %1 of %2, from %3")
                  .arg(m_view.position())
                  .arg(frames.count())
                  .arg(QDir::toNativeSeparators(frames.sourcePath(m_view.position())))
            : QString());
    m_status->setText(m_view.statusText());
}

// The counter grows to the left, over the end of the status line, until its whole text
// shows; a count of up to four digits leaves both as designed.
void MainWindow::fitBottomLine()
{
    const QRect designedCounter = layout::toPixels(layout::Counter);
    const QRect designedStatus = layout::toPixels(layout::StatusLine);
    const int gap = designedCounter.left() - designedStatus.right();
    const int width = std::max(designedCounter.width(),
                               m_counter->widthFor(m_counter->text(), m_counter->font()));
    QRect counter = designedCounter;
    counter.setLeft(designedCounter.right() + 1 - width);
    QRect status = designedStatus;
    status.setRight(std::min(designedStatus.right(), counter.left() - gap));
    if (m_counter->geometry() != counter)
        m_counter->setGeometry(counter);
    if (m_status->geometry() != status)
        m_status->setGeometry(status);
    // A long path shows its start; the whole of it is a tooltip away.
    m_status->setToolTip(m_status->showsWhole() ? QString() : m_status->text());
}

void MainWindow::setStatus(const QString &text)
{
    m_view.setStatusText(text);
    m_status->setText(text);
}

void MainWindow::applySettings(const Settings &settings)
{
    if (settings.imagePath)
        m_session.setImagePath(*settings.imagePath);
    if (settings.logPath)
        m_recordFolder = *settings.logPath;
    if (settings.showSnapshotButton)
        m_snapshotButton->setVisible(*settings.showSnapshotButton);
}

void MainWindow::applyLimits(LimitTable limits)
{
    const QStringList problems = limits.problems;
    // Named in the load report too: the status line gives way to the first load.
    loadReportWindow()->setNotes(problems);
    m_view.setLimits(std::move(limits));
    render();
    drawChart();
    if (!problems.isEmpty())
        setStatus(problems.size() == 1
                      ? problems.front()
                      : problems.front() + QStringLiteral(" and %1 more").arg(problems.size() - 1));
}

void MainWindow::writeTlmFile()
{
    const FrameTexts shown = m_view.fileTexts();
    writeReport(QStringLiteral(".tlm"),
                [&](QIODevice &out) { return writeTlmReport(out, m_session.frames(), shown); });
}

void MainWindow::writeCsvFile()
{
    writeReport(QStringLiteral(".csv"),
                [&](QIODevice &out) { return writeCsv(out, m_session.frames(), m_view.locale()); });
}

// Why an export cannot run now, or nothing when it can.
QString MainWindow::exportRefusal() const
{
    if (m_loading)
        return QStringLiteral("wait until the logs are loaded");
    // What a stopped load read is a part of its logs; an export of it would replace a
    // complete one under the same name.
    if (m_loadStopped)
        return QStringLiteral("the load was stopped before its end; open the logs again");
    if (m_session.currentFile().isEmpty())
        return QStringLiteral("no input file");
    // An Open that read nothing leaves the file name of an earlier load; an export would
    // replace that load's good file with an empty one.
    if (m_session.frames().isEmpty())
        return QStringLiteral("no frames loaded");
    return {};
}

void MainWindow::writeReport(const QString &extension,
                             const std::function<bool(QIODevice &)> &write)
{
    if (const QString refusal = exportRefusal(); !refusal.isEmpty()) {
        setStatus(refusal);
        return;
    }
    const DerivedPath target
        = reportPath(m_session.currentFile(), extension, m_session.loadFiles());
    if (!target.ok()) {
        setStatus(extension.mid(1).toUpper() + QStringLiteral(" file not written: ")
                  + target.error);
        return;
    }
    if (extension == QLatin1String(".tlm"))
        m_session.setTlmPath(target.path);
    else
        m_session.setCsvPath(target.path);
    setStatus(exportStatusText(writeExport(target.path, write, OutputPlace::Derived)));
}

void MainWindow::takeSnapshot()
{
    if (const QString refusal = exportRefusal(); !refusal.isEmpty()) {
        snapshotFailed({{}, refusal});
        return;
    }

    // The picture shows the window without the two controls that only serve the operator.
    // Only the repaint runs meanwhile: a command of the operator's would change the load the
    // picture is named after.
    m_barsCheck->hide();
    m_snapshotButton->hide();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_canvas = clientArea()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    m_barsCheck->show();
    m_snapshotButton->show();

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
    setStatus(QDir::toNativeSeparators(target.path) + QStringLiteral(" saved"));
    if (!startConverter(m_programDir, target.path)) {
        m_dialogs.showMessage(this, Dialogs::Icon::Information, QStringLiteral("Error"),
                              QStringLiteral("nconvert.exe not found"));
        return;
    }
    setStatus(QDir::toNativeSeparators(pngPathFor(target.path))
              + QStringLiteral(" converted and saved"));
}

void MainWindow::snapshotFailed(const ExportResult &result)
{
    const QString text = QStringLiteral("The snapshot was not saved: ")
        + (result.path.isEmpty() ? QString()
                                 : QDir::toNativeSeparators(result.path) + QStringLiteral(": "))
        + result.error;
    setStatus(text);
    m_dialogs.showMessage(this, Dialogs::Icon::Critical, QStringLiteral("Error"), text);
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

void MainWindow::closeEvent(QCloseEvent *event)
{
    m_live->stop(); // the recording is complete up to the last read
    // The program ends at once: a load in progress stops at its next chunk.
    m_stopRequested = true;
    m_closing = true;
    if (m_about)
        m_about->close();
    if (m_loadReport)
        m_loadReport->close();
    QMainWindow::closeEvent(event);
}

bool MainWindow::leaveLive(const QString &instead)
{
    if (!m_live->isActive())
        return true;
    if (!m_dialogs.confirm(this, QStringLiteral("Open"),
                           QStringLiteral("Frames are arriving from %1. Disconnect and %2 instead?")
                               .arg(m_live->target().text(), instead)))
        return false;
    disconnectTnc();
    return true;
}

void MainWindow::connectToTnc()
{
    const auto remembered = rememberedChoices(QStringLiteral("live.ini"));
    const std::optional<TncTarget> target
        = m_dialogs.askTncTarget(this, remembered ? rememberedTarget(*remembered) : TncTarget {});
    if (!target || !leaveLive(QStringLiteral("connect to %1").arg(target->text())))
        return;
    if (connectTo(*target) && remembered)
        rememberTarget(*remembered, *target);
}

bool MainWindow::connectTo(const TncTarget &target, const QString &recordPath)
{
    if (m_loading) {
        setStatus(QStringLiteral("wait until the logs are loaded"));
        return false;
    }
    resetForOpen();
    m_liveShown = 0;
    const QString folder = m_recordFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : m_recordFolder;
    QString error;
    if (!m_live->start(target, folder, recordPath, true, error)) {
        setStatus(error);
        m_dialogs.showMessage(this, Dialogs::Icon::Critical, QStringLiteral("Error"), error);
        return false;
    }
    showLoadIfEmpty();
    setStatus(QStringLiteral("recording to ")
              + QDir::toNativeSeparators(m_live->recording().path()));
    return true;
}

void MainWindow::disconnectTnc()
{
    m_live->stop();
    m_chartTimer->stop();
    drawChart();
}

void MainWindow::liveFramesAdded()
{
    const std::size_t count = m_session.frames().count();
    if (m_liveShown == 0) {
        // The first frames: the newest shown, with the field the operator chose while
        // waiting for them (the default field, as after a read file, when none was).
        const int field = m_view.hasSelection() ? m_view.selectedField() : DefaultField;
        m_view.selectField(field);
        m_grid->setSelected(field);
        m_view.showPosition(count);
    } else if (m_view.position() >= m_liveShown) {
        m_view.showPosition(count); // on the newest frame: follow
    } else {
        m_view.showPosition(m_view.position()); // scrolled back: stay; the counter moves
    }
    m_liveShown = count;
    showLiveStatus();
    render();
    if (!m_chartTimer->isActive())
        m_chartTimer->start();
}

void MainWindow::liveChanged()
{
    const bool active = m_live->isActive();
    action(QStringLiteral("MenuFileDisconnect"))->setEnabled(active);
    m_liveStatus->setVisible(active || m_live->counts().bytes > 0);
    showLiveStatus();
    if (active)
        m_liveClock->start();
    else
        m_liveClock->stop();
}

void MainWindow::showLiveStatus()
{
    const QString text = m_live->statusText(QDateTime::currentDateTimeUtc());
    if (text == m_liveStatus->text())
        return;
    m_liveStatus->setText(text);
    m_liveStatus->setToolTip(text);
    // The menu bar places its corner widget only when it is set: set it again at its new
    // width, so the text is not cut.
    m_liveStatus->adjustSize();
    menuBar()->setCornerWidget(m_liveStatus, Qt::TopRightCorner);
    m_liveStatus->setVisible(m_live->isActive() || m_live->counts().bytes > 0);
}

void MainWindow::openArchive()
{
    if (m_loading || !leaveLive(QStringLiteral("open an archive")))
        return;
    const auto remembered = rememberedChoices(QStringLiteral("archive.ini"));
    Dialogs::ArchiveRequest suggested;
    suggested.location = m_lastArchive.isEmpty() && remembered
        ? remembered->value(QStringLiteral("archive/location")).toString()
        : m_lastArchive;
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
    const auto request = m_dialogs.askArchive(this, suggested);
    if (request && openArchive(*request) && remembered)
        remembered->setValue(QStringLiteral("archive/location"), request->location);
}

bool MainWindow::openArchive(const Dialogs::ArchiveRequest &request)
{
    if (m_loading)
        return false;
    QString error;
    const auto location = parseArchiveLocation(request.location, error);
    Archive archive;
    if (!location || !archive.open(*location, Archive::Access::Read, error)) {
        setStatus(error);
        m_dialogs.showMessage(this, Dialogs::Icon::Critical, QStringLiteral("Error"), error);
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
        setStatus(text);
    };
    m_stopRequested = false;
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
            QApplication::processEvents();
            m_yieldClock.restart();
        }
        return !m_stopRequested;
    });
    QApplication::restoreOverrideCursor();
    setLoading(false);
    if (m_closing)
        return false; // the program ends
    if (!load.ok) {
        setStatus(load.error);
        m_dialogs.showMessage(this, Dialogs::Icon::Critical, QStringLiteral("Error"), load.error);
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
        m_view.refreshAfterFile();
        m_grid->setSelected(DefaultField);
        render();
        drawChart();
        QString text = QStringLiteral("%1: %2 frames").arg(name).arg(m_session.frames().count());
        if (load.stopped)
            text += QStringLiteral(", reading stopped");
        if (load.damaged > 0)
            text += QStringLiteral("; ") + damagedRowsText(load.damaged);
        setStatus(text);
        loadReportWindow()->setRows(loadReportRows(m_session.loadResults(), m_session.frames()));
    }
    return !runDeferredOpen();
}
