/*
 * Shows one satellite's load: its fields in a grid, a chart of the selected field over the frames,
 * and the frame picked by scroll bar or chart. SatelliteView holds the load, the selection and the
 * position; the methods here change the view first and then redraw from what it holds. Loads come
 * from logs, from an archive or live from the SatelliteLink, and the first two are refused while
 * the link is active. render updates what depends on the frame on show; drawChart rebuilds the
 * chart and ends in render. Positions count from 1, with 0 for no frame.
 */
#include "satellitewindow.h"

#include "beacondecoder.h"
#include "decodersession.h"
#include "dialogs.h"
#include "exportfile.h"
#include "livecontroller.h"
#include "outputpaths.h"
#include "satellitealarms.h"
#include "satellitearchiveload.h"
#include "satellitegrid.h"
#include "satellitelink.h"
#include "satelliteoutputs.h"
#include "satellitereport.h"
#include "valuebox.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <cmath>

// m_link keeps a reference to *m_satellite and m_view is built from it, so the satellite must be
// initialised before both. They take it from the member because the parameter has been moved from
// by then.
SatelliteWindow::SatelliteWindow(std::unique_ptr<Satellite> satellite, QString definitionPath,
                                 Dialogs &dialogs, QWidget *parent)
    : QMainWindow(parent), m_satellite(std::move(satellite)),
      m_definitionPath(std::move(definitionPath)), m_dialogs(dialogs),
      m_view(std::make_unique<SatelliteView>(*m_satellite)),
      m_link(new SatelliteLink(*m_satellite, this))
{
    connect(m_link, &SatelliteLink::stateChanged, this, &SatelliteWindow::showLiveState);
    connect(m_link, &SatelliteLink::news, this, &SatelliteWindow::setStatus);
    connect(m_link, &SatelliteLink::framesArrived, this, &SatelliteWindow::takeFrames);
    connect(m_link, &SatelliteLink::loadStarting, this, [this](const QString &recording) {
        m_view->startLive(recording);
        loadChanged();
    });
    setObjectName(QStringLiteral("SatelliteWindow"));
    setWindowTitle(m_view->windowTitle());
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);

    auto *title = new QLabel(panel);
    const std::optional<int> norad = m_satellite->definition().noradId;
    // The title and the file name land in rich text, so a < in them must be escaped or it would be
    // read as markup.
    title->setText(norad ? QStringLiteral("<b>%1</b> &nbsp; NORAD %2 &nbsp; %3")
                               .arg(m_satellite->title().toHtmlEscaped())
                               .arg(*norad)
                               .arg(QFileInfo(m_definitionPath).fileName().toHtmlEscaped())
                         : QStringLiteral("<b>%1</b> &nbsp; %2")
                               .arg(m_satellite->title().toHtmlEscaped(),
                                    QFileInfo(m_definitionPath).fileName().toHtmlEscaped()));
    title->setTextFormat(Qt::RichText);
    title->setObjectName(QStringLiteral("SatelliteTitle"));
    layout->addWidget(title);

    m_grid = new SatelliteGrid(*m_satellite, m_view->groups(), panel);
    layout->addWidget(m_grid);
    connect(m_grid, &SatelliteGrid::fieldClicked, this, &SatelliteWindow::selectField);

    m_chart = new QCustomPlot(panel);
    m_chart->setMinimumHeight(200);
    m_chart->addGraph();
    m_chart->xAxis->setLabel(QStringLiteral("frame"));
    m_marker = new QCPItemStraightLine(m_chart);
    m_marker->setPen(QPen(Qt::darkGray, 1, Qt::DotLine));
    connect(m_chart, &QCustomPlot::mousePress, this, [this](QMouseEvent *event) {
        const double key = m_chart->xAxis->pixelToCoord(event->position().x());
        // Keys are frame numbers, so a click is rounded to the nearest: 2.6 shows frame 3. Below
        // 0.5 it would round to 0, which means no frame, and an infinite or NaN key has no whole
        // number to round to.
        if (std::isfinite(key) && key >= 0.5)
            showFrame(static_cast<std::size_t>(std::llround(key)));
    });
    layout->addWidget(m_chart, 1);

    auto *bottom = new QHBoxLayout;
    m_scroll = new QScrollBar(Qt::Horizontal, panel);
    m_scroll->setRange(0, 0);
    m_scroll->setAccessibleName(QStringLiteral("Frame"));
    connect(m_scroll, &QScrollBar::valueChanged, this,
            [this](int value) { showFrame(static_cast<std::size_t>(value)); });
    m_counter = new QLabel(panel);
    // Room for six digits on each side keeps the scroll bar's length steady while the count grows.
    m_counter->setMinimumWidth(
        m_counter->fontMetrics().horizontalAdvance(QStringLiteral("000000 / 000000")));
    bottom->addWidget(m_scroll, 1);
    bottom->addWidget(m_counter);
    layout->addLayout(bottom);
    m_frameLine = new QLabel(panel);
    layout->addWidget(m_frameLine);
    m_status = new QLabel(panel);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);

    auto *scrollArea = new QScrollArea;
    scrollArea->setWidgetResizable(true);
    scrollArea->setWidget(panel);
    setCentralWidget(scrollArea);
    buildMenus();
    m_grid->setSelected(0);
    render();
    setStatus(QStringLiteral("%1 fields of %2: open a log (File > Open Kissfile).")
                  .arg(m_satellite->fields().size())
                  .arg(m_satellite->title()));
}

// Deleting the link by hand also takes it off this window's list of children, so QObject does not
// delete it a second time. Its reference to the satellite still holds here, since m_satellite is
// destroyed only after this body.
SatelliteWindow::~SatelliteWindow()
{
    // The link goes first: what it says at the end finds the status line still there.
    delete m_link;
}

void SatelliteWindow::setRecordFolder(const QString &folder)
{
    m_link->setRecordFolder(folder);
}

void SatelliteWindow::setStationSettings(const Settings &settings)
{
    m_link->setStationSettings(settings);
}

LiveController *SatelliteWindow::live() const
{
    return m_link->live();
}

void SatelliteWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
    QAction *open = file->addAction(QStringLiteral("Open Kissfile"), this,
                                    qOverload<>(&SatelliteWindow::openLogs));
    open->setObjectName(QStringLiteral("MenuFileOpen"));
    open->setShortcut(QKeySequence::Open);
    file->addAction(QStringLiteral("Open Archive..."), this,
                    qOverload<>(&SatelliteWindow::openArchive))
        ->setObjectName(QStringLiteral("MenuFileOpenArchive"));
    file->addSeparator();
    file->addAction(QStringLiteral("Open Definition..."), this,
                    [this] {
                        // The window only says which definition was chosen. Its owner may replace
                        // the window in answer, so nothing here touches it after the signal.
                        if (const auto path = m_dialogs.chooseDefinitionFile(this))
                            emit definitionChosen(*path);
                    })
        ->setObjectName(QStringLiteral("MenuFileOpenDefinition"));
    file->addAction(QStringLiteral("Corvex (built in)"), this, &SatelliteWindow::corvexChosen)
        ->setObjectName(QStringLiteral("MenuFileCorvex"));
    file->addSeparator();
    m_connect = file->addAction(QStringLiteral("Connect to TNC..."), this,
                                &SatelliteWindow::connectToTnc);
    m_connect->setObjectName(QStringLiteral("MenuFileConnect"));
    m_disconnect
        = file->addAction(QStringLiteral("Disconnect"), this, &SatelliteWindow::disconnectTnc);
    m_disconnect->setObjectName(QStringLiteral("MenuFileDisconnect"));
    m_disconnect->setEnabled(false);
    file->addSeparator();
    QAction *exit = file->addAction(QStringLiteral("Exit"), qApp, &QApplication::closeAllWindows);
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *tlm = menuBar()->addMenu(QStringLiteral("TLM File"));
    tlm->addAction(QStringLiteral("Write CSV File"), this, &SatelliteWindow::writeCsvFile)
        ->setObjectName(QStringLiteral("WriteCSVFile"));
    tlm->addAction(QStringLiteral("Write TLM File"), this, &SatelliteWindow::writeTlmFile)
        ->setObjectName(QStringLiteral("WriteTLMFile"));
    QMenu *view = menuBar()->addMenu(QStringLiteral("View"));
    view->addAction(QStringLiteral("Alarms"), this, &SatelliteWindow::showAlarms)
        ->setObjectName(QStringLiteral("SatelliteAlarms"));
}

void SatelliteWindow::applyLimits(const QString &limitsPath)
{
    NamedLimits limits = loadSatelliteLimits(*m_satellite, limitsPath);
    // Copied out before the limits are moved into the view, and shown after render has redrawn the
    // checks.
    const QStringList problems = limits.problems;
    m_view->setLimits(std::move(limits));
    render();
    if (!problems.isEmpty())
        setStatus(problems.join(QStringLiteral("; ")));
}

void SatelliteWindow::openLogs()
{
    if (const auto paths = m_dialogs.chooseLogFiles(this))
        openLogs(*paths);
}

void SatelliteWindow::openLogs(const QStringList &paths)
{
    // Live frames are appended to whatever load the view holds, so logs opened now would get the
    // TNC's frames mixed in.
    if (m_link->isActive()) {
        setStatus(QStringLiteral("Disconnect from the TNC before opening logs."));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SatelliteLoad load = readSatelliteLoad(*m_satellite, paths);
    QApplication::restoreOverrideCursor();
    showLoad(std::move(load));
}

void SatelliteWindow::openArchive()
{
    Dialogs::ArchiveRequest suggested = m_lastArchive;
    suggested.offerFollow = false;
    if (const auto request = m_dialogs.askArchive(this, suggested))
        openArchive(*request);
}

void SatelliteWindow::openArchive(const Dialogs::ArchiveRequest &request)
{
    if (m_link->isActive()) {
        setStatus(QStringLiteral("Disconnect from the TNC before opening an archive."));
        return;
    }
    // Kept before the read, so a request that fails still fills the dialog next time.
    m_lastArchive = request;
    // A bound left out stays empty instead of becoming some number of seconds, so that end of the
    // range is not handed to the archive as a time.
    const auto seconds = [](const std::optional<QDateTime> &t) {
        return t ? std::optional(secondsSince2000(*t)) : std::nullopt;
    };
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto load = loadSatelliteArchive(*m_satellite, request.location,
                                     {seconds(request.from), seconds(request.to)}, error);
    QApplication::restoreOverrideCursor();
    if (!load) {
        setStatus(error);
        m_dialogs.showMessage(this, Dialogs::Icon::Critical, QStringLiteral("Open Archive"), error);
        return;
    }
    showLoad(std::move(*load));
}

void SatelliteWindow::showLoad(SatelliteLoad load)
{
    m_view->setLoad(std::move(load));
    // Setting the range or value can emit valueChanged, which would call showFrame in the middle
    // of the update.
    const QSignalBlocker block(m_scroll);
    // With 300 frames the bar runs from 1 to 300; an empty load gives 0 to 0, matching position 0.
    m_scroll->setRange(m_view->count() ? 1 : 0, static_cast<int>(m_view->count()));
    m_scroll->setValue(static_cast<int>(m_view->position()));
    const QString note = drawChart();
    render();
    setStatus(note.isEmpty() ? m_view->loadSummary()
                             : m_view->loadSummary() + QLatin1Char(' ') + note);
}

void SatelliteWindow::showFrame(std::size_t position)
{
    // The view settles the position, and the bar is then set from the view and not from the
    // argument. Without the blocker that would call this method again.
    m_view->showPosition(position);
    const QSignalBlocker block(m_scroll);
    m_scroll->setValue(static_cast<int>(m_view->position()));
    render();
}

void SatelliteWindow::selectField(int field)
{
    m_view->selectField(field);
    m_grid->setSelected(m_view->selectedField());
    if (const QString note = drawChart(); !note.isEmpty())
        setStatus(note);
}

void SatelliteWindow::render()
{
    m_grid->setTexts(m_view->texts(), m_view->checks());
    m_counter->setText(m_view->counterText());
    m_frameLine->setText(m_view->frameLine());
    const auto key = static_cast<double>(m_view->position());
    // Two points with the same key make an upright line; at position 0 there is no frame to mark
    // and the line is hidden.
    m_marker->point1->setCoords(key, 0);
    m_marker->point2->setCoords(key, 1);
    m_marker->setVisible(m_view->position() > 0);
    // Queued, so the several renders one action can cause end in one repaint.
    m_chart->replot(QCustomPlot::rpQueuedReplot);
}

QString SatelliteWindow::drawChart()
{
    const int field = m_view->selectedField();
    const std::vector<double> values = m_view->series(field);
    QList<double> keys;
    QList<double> points;
    keys.reserve(static_cast<qsizetype>(values.size()));
    points.reserve(static_cast<qsizetype>(values.size()));
    bool any = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Keys start at 1 to match the positions: values[0] is frame 1. A NaN stays in as a gap
        // and does not set any.
        keys.push_back(static_cast<double>(i + 1));
        points.push_back(values[i]);
        any = any || !std::isnan(values[i]);
    }
    // The last argument promises that the keys are already sorted, which holds because they count
    // up.
    m_chart->graph(0)->setData(keys, points, true);
    m_chart->clearItems();
    // clearItems has deleted the marker along with the old limit lines, so a new one is needed
    // before render uses the pointer.
    m_marker = new QCPItemStraightLine(m_chart);
    m_marker->setPen(QPen(Qt::darkGray, 1, Qt::DotLine));
    const auto f = static_cast<std::size_t>(field);
    const NamedLimits &limits = m_view->limits();
    // A field past the end of the limits, or with an empty entry, gets no lines.
    if (f < limits.fields.size() && limits.fields[f]) {
        const FieldLimits &l = *limits.fields[f];
        // The two points share a value and differ in key, which makes the line level. A bound that
        // is not set is skipped, so a field with only redHigh gets one line.
        const auto line = [this](std::optional<double> at, const QColor &colour) {
            if (!at)
                return;
            auto *item = new QCPItemStraightLine(m_chart);
            item->point1->setCoords(0, *at);
            item->point2->setCoords(1, *at);
            item->setPen(QPen(colour, 1, Qt::DashLine));
        };
        line(l.redLow, ValueBox::AlarmColor);
        line(l.yellowLow, ValueBox::CautionColor);
        line(l.yellowHigh, ValueBox::CautionColor);
        line(l.redHigh, ValueBox::AlarmColor);
    }
    m_chart->yAxis->setLabel(m_view->chartTitle(field));
    // Fitted to the graph's data alone; the limit lines are items and do not widen the axes.
    m_chart->graph(0)->rescaleAxes();
    // Without data there is nothing to fit to, and the axis would keep the range of the load
    // before.
    if (values.empty())
        m_chart->xAxis->setRange(0, 1);
    m_chart->setAccessibleName(m_view->chartTitle(field));
    render();
    if (m_satellite->fields().empty())
        return QStringLiteral("%1 has no field to show.").arg(m_satellite->title());
    // A load of three NaN values gives this note; an empty load gives none.
    if (!any && !values.empty())
        return QStringLiteral("%1 has no number to chart.").arg(m_view->chartTitle(field));
    return {};
}

void SatelliteWindow::writeCsvFile()
{
    const QString target = reportTarget(QStringLiteral(".csv"));
    if (target.isEmpty())
        return;
    const SatelliteLoad &load = m_view->load();
    SatelliteWriter writer(*m_satellite, SatelliteWriter::Format::SemicolonCsv, QLocale::system());
    KsRead read;
    const ExportResult result = writeExport(
        target,
        [&](QIODevice &out) {
            QByteArray text = writer.header();
            std::uint64_t number = 0;
            for (const SatelliteLoad::Frame &f : load.frames) {
                m_satellite->read(f.raw, read);
                // Frames that do not read are left out and take no number: if the second of three
                // fails, the rows are numbered 1 and 2.
                if (!read.ok() || !read.root)
                    continue;
                writer.append({++number, load.logs.value(f.log), f.rxTime, f.raw, read.root.get()},
                              text);
                // Written out whenever more than 65536 bytes have gathered, so a long load is not
                // held in memory as one text.
                if (text.size() > (1 << 16)) {
                    if (!writeFully(out, text))
                        return false;
                    text.clear();
                }
            }
            return writeFully(out, text);
        },
        OutputPlace::Derived);
    setStatus(exportStatusText(result));
}

QString SatelliteWindow::reportTarget(const QString &extension)
{
    const SatelliteLoad &load = m_view->load();
    if (load.logs.isEmpty()) {
        setStatus(QStringLiteral("no input file"));
        return {};
    }
    // A load that missed a log is a part of it; its report must not replace a whole one.
    if (!load.failures.isEmpty()) {
        setStatus(extension.mid(1).toUpper() + QStringLiteral(" file not written: ")
                  + load.failures.front());
        return {};
    }
    const DerivedPath target = reportPath(load.logs.back(), extension, load.logs);
    if (!target.ok()) {
        setStatus(extension.mid(1).toUpper() + QStringLiteral(" file not written: ")
                  + target.error);
        return {};
    }
    return target.path;
}

void SatelliteWindow::writeTlmFile()
{
    const QString target = reportTarget(QStringLiteral(".tlm"));
    if (target.isEmpty())
        return;
    const SatelliteLoad &load = m_view->load();
    std::vector<SatelliteReportFrame> frames;
    frames.reserve(load.frames.size());
    // Only the time and the log's name are taken here; the values come as texts from the view.
    for (const SatelliteLoad::Frame &f : load.frames)
        frames.push_back({f.rxTime, load.logs.value(f.log)});
    const std::vector<QString> texts = m_view->fileTexts();
    const ExportResult result = writeExport(
        target,
        [&](QIODevice &out) { return writeSatelliteReport(out, *m_satellite, frames, texts); },
        OutputPlace::Derived);
    setStatus(exportStatusText(result));
}

void SatelliteWindow::showAlarms()
{
    const QStringList &lines = m_view->alarmLines();
    m_dialogs.showMessage(this, Dialogs::Icon::Information, QStringLiteral("Alarms"),
                          lines.isEmpty() ? QStringLiteral("No field of the load crossed a limit.")
                                          : lines.join(QLatin1Char('\n')));
}

void SatelliteWindow::setStatus(const QString &text)
{
    // Each text replaces the last, so callers show the live state first and their own message
    // after it.
    m_status->setText(text);
}

void SatelliteWindow::connectToTnc()
{
    const auto request = m_dialogs.askTncTarget(this, m_lastConnect);
    if (!request)
        return;
    m_lastConnect = *request;
    QString error;
    // The station must know where the frames go before the link starts to deliver them.
    if (!m_link->prepare(*request, error)) {
        setStatus(error);
        m_dialogs.showMessage(this, Dialogs::Icon::Critical, QStringLiteral("Error"), error);
        return;
    }
    connectTo(request->target);
}

bool SatelliteWindow::connectTo(const TncTarget &target, const QString &recordPath)
{
    QString error;
    const bool started = m_link->connectTo(target, recordPath, error);
    // Runs on failure too: the menu entries must follow the link, which connectTo ended before
    // trying the new one.
    showLiveState();
    if (!started)
        setStatus(error);
    return started;
}

void SatelliteWindow::disconnectTnc()
{
    const QString stored = m_link->disconnect();
    // The state is written first and what became of the stored frames is added to it; the other
    // way round the state would wipe it out.
    showLiveState();
    if (!stored.isEmpty())
        setStatus(m_status->text() + QStringLiteral("; ") + stored);
}

void SatelliteWindow::takeFrames(std::vector<SatelliteLoad::Frame> frames)
{
    // The newest frame on show follows the frames as they come; a frame scrolled back to stays.
    const bool follow = m_view->position() == m_view->count();
    // follow is worked out before the append changes the count: at 300 of 300 the view moves with
    // new frames, at 120 of 300 it stays at 120. An empty load, 0 of 0, follows too.
    m_view->append(std::move(frames), follow);
    loadChanged();
    showLiveState();
}

void SatelliteWindow::loadChanged()
{
    {
        const QSignalBlocker block(m_scroll);
        m_scroll->setRange(m_view->count() ? 1 : 0, static_cast<int>(m_view->count()));
        m_scroll->setValue(static_cast<int>(m_view->position()));
    }
    // The chart's note is dropped, so a batch of live frames does not put it over the link's
    // state.
    drawChart();
    render();
}

void SatelliteWindow::showLiveState()
{
    const bool active = m_link->isActive();
    m_connect->setEnabled(!active);
    m_disconnect->setEnabled(active);
    // Empty while the link has no controller, as before the first Connect or after a failed one;
    // the status then keeps its text.
    if (const QString text = m_link->stateText(m_view->count()); !text.isEmpty())
        setStatus(text);
}
