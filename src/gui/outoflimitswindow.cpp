#include "outoflimitswindow.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QColor AlarmText(176, 0, 0);
const QColor CautionText(150, 84, 0);

} // namespace

OutOfLimitsWindow::OutOfLimitsWindow(const QLocale &locale, QWidget *parent)
    : QWidget(parent, Qt::Window), m_crossings(locale), m_frameTitle(new QLabel(this)),
      m_frameTable(new QTableWidget(0, 4, this)), m_crossingTitle(new QLabel(this)),
      m_crossingView(new QTableView(this))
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
    auto choose = [this](const QModelIndex &index) {
        if (const std::size_t frame = m_crossings.frameAt(index.row()))
            emit frameChosen(frame);
    };
    connect(m_crossingView, &QTableView::clicked, this, choose);
    connect(m_crossingView, &QTableView::activated, this, choose);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_frameTitle);
    layout->addWidget(m_frameTable, 1);
    layout->addWidget(m_crossingTitle);
    layout->addWidget(m_crossingView, 2);
    resize(720, 520);
}

void OutOfLimitsWindow::setLimits(const LimitTable &limits)
{
    m_crossings.setLimits(limits);
}

void OutOfLimitsWindow::resetLoad()
{
    m_crossings.reset();
}

void OutOfLimitsWindow::showFrame(const FrameTable &frames, std::size_t frame, bool live)
{
    m_crossings.update(frames, live);
    const LimitCrossings &c = m_crossings.crossings();
    m_crossingTitle->setText(c.limits().isEmpty()
                                 ? QStringLiteral("No limits are set (limits.ini).")
                                 : QStringLiteral("Crossings in the load: %1%2")
                                       .arg(c.count())
                                       .arg(live ? QStringLiteral(", newest first") : QString()));

    const std::vector<FieldOutOfLimits> fields = frame >= 1 && frame <= frames.count()
        ? c.outOfLimits(frames, frame)
        : std::vector<FieldOutOfLimits> {};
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
            QTableWidgetItem *item = m_frameTable->item(static_cast<int>(r), col);
            if (!item) {
                item = new QTableWidgetItem;
                m_frameTable->setItem(static_cast<int>(r), col, item);
            }
            item->setText(cells[col]);
            item->setForeground(f.state == LimitState::Alarm ? AlarmText : CautionText);
            if (col == 1)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    if (frame != m_frame) {
        m_frame = frame;
        m_frameTable->resizeColumnsToContents();
    }
}
