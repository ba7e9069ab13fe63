/*
 * Shows three lists: the alarms by field, the shown frame's fields beyond their limits, and the
 * crossings of the load. Data is pushed in through showFrame and showAlarms, which also keep the
 * addresses of the frame table and the alarm model, so both must outlive their use here. While the
 * pointer is over the alarm or crossing list, or a row of it is selected, that list is held;
 * holdLists replays the last data when this may have changed. The operator's choices leave only as
 * signals, and the alarms themselves are changed elsewhere.
 */
#include "outoflimitswindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Text colours for the frame table: LimitState::Alarm takes the first, any other state the second.
const QColor AlarmText(176, 0, 0);
const QColor CautionText(150, 84, 0);

} // namespace

// The order matters towards the end: the alarm view must be built and both views must have their
// models before the selection models are connected, since setModel gives a view a new selection
// model.
OutOfLimitsWindow::OutOfLimitsWindow(const QLocale &locale, QWidget *parent)
    : QWidget(parent, Qt::Window), m_alarmList(locale), m_crossings(locale),
      m_frameTitle(new QLabel(this)), m_frameTable(new QTableWidget(0, 4, this)),
      m_crossingTitle(new QLabel(this)), m_crossingView(new QTableView(this))
{
    setWindowTitle(QStringLiteral("Out of Limits"));
    m_frameTable->setObjectName(QStringLiteral("frameOutOfLimits"));
    m_frameTable->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value"),
                                             QStringLiteral("Unit"),
                                             QStringLiteral("Bound crossed")});
    m_frameTable->setAccessibleName(QStringLiteral("Fields of the shown frame out of limits"));
    m_crossingView->setObjectName(QStringLiteral("crossings"));
    m_crossingView->setModel(&m_crossings);
    m_crossingView->setAccessibleName(QStringLiteral("Crossings of the load"));
    // The list type is spelled out because the two pointers differ in type, QTableWidget and
    // QTableView, and could not be deduced as one.
    for (QTableView *view : std::initializer_list<QTableView *> {m_frameTable, m_crossingView}) {
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setWordWrap(false);
    }
    m_frameTable->verticalHeader()->hide();
    m_frameTable->horizontalHeader()->setStretchLastSection(true);
    m_crossingView->verticalHeader()->hide();
    m_crossingView->horizontalHeader()->setStretchLastSection(true);
    // Rows of one height and columns sized from the longest texts they can hold: a view of
    // millions of crossings then never measures them.
    const QFontMetrics metrics(m_crossingView->font());
    m_crossingView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_crossingView->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
    m_frameTable->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
    // Each column is as wide as its sample text plus two letters M. If eight zeros measure 56
    // pixels and an M 10, the first column gets 56 + 20 = 76.
    const int padding = 2 * metrics.horizontalAdvance(QLatin1Char('M'));
    m_crossingView->setColumnWidth(0,
                                   metrics.horizontalAdvance(QStringLiteral("00000000")) + padding);
    m_crossingView->setColumnWidth(
        1, metrics.horizontalAdvance(QStringLiteral("2000-00-00 00:00:00")) + padding);
    m_crossingView->setColumnWidth(
        2, metrics.horizontalAdvance(QStringLiteral("EPS Brownout Reset")) + padding);
    m_crossingView->setColumnWidth(
        3, metrics.horizontalAdvance(QStringLiteral("-00000.00 mA")) + padding);
    m_crossingView->setSelectionMode(QAbstractItemView::SingleSelection);
    // Frames count from 1, so a 0 from frameAt means the row has no frame and nothing is emitted.
    auto choose = [this](const QModelIndex &index) {
        if (const std::size_t frame = m_crossings.frameAt(index.row()))
            emit frameChosen(frame);
    };
    connect(m_crossingView, &QTableView::clicked, this, choose);
    // Activation covers the keyboard. Where the desktop style activates on a single click, both
    // signals fire and the same frame is merely asked for twice.
    connect(m_crossingView, &QTableView::activated, this, choose);

    auto *layout = new QVBoxLayout(this);
    auto *alarmBox = new QWidget(this);
    buildAlarmList(alarmBox);
    layout->addWidget(alarmBox, 2);
    layout->addWidget(m_frameTitle);
    layout->addWidget(m_frameTable, 1);
    layout->addWidget(m_crossingTitle);
    layout->addWidget(m_crossingView, 2);
    resize(900, 680);
    // The frame table is left out, as it is never held. The filter sits on the viewports because
    // isHeld asks them, not the views, whether the pointer is over them.
    for (QTableView *view : {m_alarmView, m_crossingView}) {
        view->viewport()->installEventFilter(this);
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &OutOfLimitsWindow::holdLists);
    }
}

// The titles and the frame table follow at the next showFrame; MainWindow::applyLimits brings that
// about through render() if the window is visible.
void OutOfLimitsWindow::setLimits(const LimitTable &limits)
{
    m_crossings.setLimits(limits);
}

// Applies even to a held list, since its rows belong to a load that is going away.
void OutOfLimitsWindow::resetLoad()
{
    m_crossings.reset();
}

// Frames count from 1, and 0 stands for no frame. The frame table is refreshed on every call, even
// when the crossings are held.
void OutOfLimitsWindow::showFrame(const FrameTable &frames, std::size_t frame, bool live)
{
    m_frames = &frames;
    m_live = live;
    // In a held list nothing may move: rows arriving during live reception, newest first, would
    // push the one being pointed at out of place.
    const bool held = isHeld(m_crossingView);
    if (!held)
        m_crossings.update(frames, live);
    const LimitCrossings &c = m_crossings.crossings();
    // With 12 crossings after 500 of 520 frames, live and held, this reads "Crossings in the load:
    // 12, newest first (newer ones wait while a crossing is chosen or pointed at)". The note
    // depends on unexamined frames alone, whether or not they contain a crossing.
    m_crossingTitle->setText(
        c.limits().isEmpty()
            ? QStringLiteral("No limits are set (limits.ini).")
            : QStringLiteral("Crossings in the load: %1%2%3")
                  .arg(c.count())
                  .arg(live ? QStringLiteral(", newest first") : QString())
                  .arg(held && c.examinedFrames() < frames.count()
                           ? QStringLiteral(" (newer ones wait while a crossing is chosen or "
                                            "pointed at)")
                           : QString()));

    // The range is checked first because MainWindow passes 0 when nothing is loaded; with an empty
    // table every number fails the test.
    const std::vector<FieldOutOfLimits> fields = frame >= 1 && frame <= frames.count()
        ? c.outOfLimits(frames, frame)
        : std::vector<FieldOutOfLimits> {};
    // The missing frame is tested before the empty list: its list is empty too and would otherwise
    // read as a frame with every field within limits.
    m_frameTitle->setText(
        frame < 1 || frame > frames.count() ? QStringLiteral("No frame on show")
            : fields.empty() ? QStringLiteral("Frame %1: every field within its limits").arg(frame)
            : fields.size() == 1
            ? QStringLiteral("Frame %1: 1 field out of limits").arg(frame)
            : QStringLiteral("Frame %1: %2 fields out of limits").arg(frame).arg(fields.size()));
    m_frameTable->setRowCount(static_cast<int>(fields.size()));
    for (std::size_t r = 0; r < fields.size(); ++r) {
        const FieldOutOfLimits &f = fields[r];
        const QStringList cells {f.caption, f.value, f.unit, f.crossed};
        for (int col = 0; col < cells.size(); ++col) {
            // Cells from the previous frame are reused, and only rows that were just added have
            // none. The table owns the items given to it.
            QTableWidgetItem *item = m_frameTable->item(static_cast<int>(r), col);
            if (!item) {
                item = new QTableWidgetItem;
                m_frameTable->setItem(static_cast<int>(r), col, item);
            }
            item->setText(cells[col]);
            // Set on every pass, because a reused cell may still have the colour of another
            // field's state.
            item->setForeground(f.state == LimitState::Alarm ? AlarmText : CautionText);
            if (col == 1)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    // Columns are fitted only when another frame is shown, so repeated renders of the same one do
    // not shift them. holdLists relies on m_frame to show this frame again.
    if (frame != m_frame) {
        m_frame = frame;
        m_frameTable->resizeColumnsToContents();
    }
}

// Called once, from the constructor. It creates m_alarmView, on which chosenField, showAlarms and
// eventFilter depend.
void OutOfLimitsWindow::buildAlarmList(QWidget *box)
{
    m_alarmTitle = new QLabel(box);
    m_alarmView = new QTableView(box);
    m_alarmView->setObjectName(QStringLiteral("alarmList"));
    m_alarmView->setModel(&m_alarmList);
    m_alarmView->setAccessibleName(QStringLiteral("Alarms, one per field"));
    m_alarmView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_alarmView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_alarmView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_alarmView->setWordWrap(false);
    m_alarmView->verticalHeader()->hide();
    m_alarmView->horizontalHeader()->setStretchLastSection(true);
    m_newRows = new QPushButton(box);
    m_newRows->setObjectName(QStringLiteral("newAlarms"));
    m_newRows->setFlat(true);
    m_newRows->hide();
    // A selection would keep the list held, so it is cleared first. holdLists is called outright
    // because clearing an empty selection emits no signal.
    connect(m_newRows, &QPushButton::clicked, this, [this] {
        m_alarmView->clearSelection();
        m_alarmList.setHeld(false);
        holdLists();
    });
    m_fieldFilter = new QLineEdit(box);
    m_fieldFilter->setObjectName(QStringLiteral("alarmFieldFilter"));
    m_fieldFilter->setPlaceholderText(QStringLiteral("Field"));
    m_fieldFilter->setAccessibleName(QStringLiteral("Show alarms of fields named"));
    m_fieldFilter->setClearButtonEnabled(true);
    m_severityFilter = new QComboBox(box);
    m_severityFilter->setObjectName(QStringLiteral("alarmSeverityFilter"));
    m_severityFilter->setAccessibleName(QStringLiteral("Show alarms of severity"));
    // Carries no data, unlike the two entries below: the filter then sees an invalid QVariant and
    // passes nullopt, which means no choice of severity.
    m_severityFilter->addItem(QStringLiteral("Red and yellow"));
    m_severityFilter->addItem(QStringLiteral("Red"), int(LimitState::Alarm));
    m_severityFilter->addItem(QStringLiteral("Yellow"), int(LimitState::Caution));
    auto filter = [this] {
        const QVariant severity = m_severityFilter->currentData();
        m_alarmList.setFilter(m_fieldFilter->text(),
                              severity.isValid()
                                  ? std::optional(static_cast<LimitState>(severity.toInt()))
                                  : std::nullopt);
    };
    connect(m_fieldFilter, &QLineEdit::textChanged, this, filter);
    // Connected after the entries are added, as the first addItem already changes the current
    // index.
    connect(m_severityFilter, &QComboBox::currentIndexChanged, this, filter);

    auto *acknowledge = new QPushButton(QStringLiteral("Acknowledge"), box);
    acknowledge->setObjectName(QStringLiteral("acknowledgeChosen"));
    connect(acknowledge, &QPushButton::clicked, this, [this] {
        if (const int field = chosenField(); field >= 0)
            emit acknowledgeRequested(field);
    });
    auto *shelve = new QPushButton(QStringLiteral("Shelve"), box);
    shelve->setObjectName(QStringLiteral("shelveChosen"));
    auto *shelveMenu = new QMenu(shelve);
    const std::pair<const char *, int> spans[]
        = {{"For 15 minutes", 15}, {"For 1 hour", 60}, {"For 8 hours", 480}};
    for (const auto &span : spans) {
        // A copy for the lambda to keep: spans is gone by the time the menu is used.
        const int minutes = span.second;
        shelveMenu->addAction(QString::fromLatin1(span.first), this, [this, minutes] {
            // The end is reckoned from the moment of choosing, not from when the menu was built: 8
            // hours are 480 * 60 = 28800 seconds. UTC keeps a change to or from summer time from
            // altering the span.
            if (const int field = chosenField(); field >= 0)
                emit shelveRequested(field, QDateTime::currentDateTimeUtc().addSecs(minutes * 60));
        });
    }
    shelveMenu->addAction(QStringLiteral("Until the next Connect"), this, [this] {
        // An invalid QDateTime stands for no fixed end, so a receiver must check for it before
        // comparing times.
        if (const int field = chosenField(); field >= 0)
            emit shelveRequested(field, QDateTime());
    });
    shelve->setMenu(shelveMenu);
    auto *unshelve = new QPushButton(QStringLiteral("Unshelve"), box);
    unshelve->setObjectName(QStringLiteral("unshelveChosen"));
    connect(unshelve, &QPushButton::clicked, this, [this] {
        if (const int field = chosenField(); field >= 0)
            emit unshelveRequested(field);
    });

    auto *top = new QHBoxLayout;
    top->addWidget(m_alarmTitle, 1);
    top->addWidget(m_fieldFilter);
    top->addWidget(m_severityFilter);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_newRows, 1, Qt::AlignLeft);
    bottom->addWidget(acknowledge);
    bottom->addWidget(shelve);
    bottom->addWidget(unshelve);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(top);
    column->addWidget(m_alarmView, 1);
    column->addLayout(bottom);
    // Stands until the first showAlarms replaces it.
    m_alarmTitle->setText(QStringLiteral("Alarms are raised while frames arrive."));
}

void OutOfLimitsWindow::showAlarms(const AlarmModel &alarms)
{
    m_alarms = &alarms;
    const bool held = isHeld(m_alarmView);
    const int rowsBefore = m_alarmList.rowCount();
    // The list must know whether it is held before it is updated, so that new rows can wait
    // instead of moving the others.
    m_alarmList.setHeld(held);
    m_alarmList.update(alarms, QDateTime::currentDateTimeUtc());
    // A handful of rows: sized to their texts whenever rows come or go, never under the
    // pointer.
    if (!held && m_alarmList.rowCount() != rowsBefore)
        m_alarmView->resizeColumnsToContents();
    // Counted from the model, not from the list's rows: with three fields in alarm and a filter
    // that leaves one row, the title still says 3.
    const int shown = static_cast<int>(alarms.shown().size());
    m_alarmTitle->setText(shown == 0       ? QStringLiteral("No field is in alarm.")
                              : shown == 1 ? QStringLiteral("1 field in alarm")
                                           : QStringLiteral("%1 fields in alarm").arg(shown));
    const int waiting = m_alarmList.waitingRows();
    m_newRows->setText(waiting == 1 ? QStringLiteral("1 new alarm: show it")
                                    : QStringLiteral("%1 new alarms: show them").arg(waiting));
    m_newRows->setVisible(waiting > 0);
}

bool OutOfLimitsWindow::isHeld(QTableView *view)
{
    // Either is enough: a selected row keeps the list held after the pointer has left, until the
    // selection is cleared.
    return view->viewport()->underMouse() || view->selectionModel()->hasSelection();
}

void OutOfLimitsWindow::holdLists()
{
    // Called even while the list is held, since showAlarms passes that state on and refreshes the
    // button for waiting rows. Before the first showAlarms there is no model to replay.
    if (m_alarms)
        showAlarms(*m_alarms);
    // Skipped while held, when showFrame would leave the crossings as they are anyway.
    if (m_frames && !isHeld(m_crossingView))
        showFrame(*m_frames, m_frame, m_live);
}

// Gives -1 when no row is selected, which callers must test for. Single selection means the first
// row is the only one.
int OutOfLimitsWindow::chosenField() const
{
    const QModelIndexList rows = m_alarmView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : m_alarmList.fieldAt(rows.front().row());
}

// The refresh is queued, so the lists change after the leave event has been dealt with and not in
// the middle of it. The event itself is passed on, and the views still get it.
bool OutOfLimitsWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The pointer left a list: what waited behind it comes in.
    if (event->type() == QEvent::Leave
        && (watched == m_alarmView->viewport() || watched == m_crossingView->viewport()))
        QMetaObject::invokeMethod(this, &OutOfLimitsWindow::holdLists, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}
