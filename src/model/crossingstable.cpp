/*
 * Presents the limit crossings found in a load as rows for a Qt view. update has the crossings
 * examined and tells the view either that everything changed or that rows were added. m_shown is
 * the row count the view has been told of, and crossingAt uses it to turn a row into a crossing in
 * either order. It may therefore change only between the begin and end calls of a reset or an
 * insertion.
 */
#include "crossingstable.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <climits>

namespace {

// Columns stands last so that its value is the number of columns; columnCount and the header
// titles depend on that.
enum Column { FrameColumn, TimeColumn, FieldColumn, ValueColumn, BoundColumn, Columns };

} // namespace

CrossingsTable::CrossingsTable(QLocale locale, QObject *parent)
    : QAbstractTableModel(parent), m_crossings(std::move(locale))
{
}

// The table is empty after this, until the next update examines frames against the new limits.
void CrossingsTable::setLimits(const LimitTable &limits)
{
    beginResetModel();
    m_crossings.setLimits(limits);
    m_shown = 0;
    endResetModel();
}

void CrossingsTable::reset()
{
    beginResetModel();
    m_crossings.reset();
    m_shown = 0;
    endResetModel();
}

void CrossingsTable::update(const FrameTable &frames, bool newestFirst)
{
    const bool current = m_crossings.isCurrentFor(frames);
    // Rows can only be added when both the load and the order are the ones shown. A change of
    // order moves existing rows, so the view has to start afresh.
    if (!current || newestFirst != m_newestFirst) {
        beginResetModel();
        if (!current)
            m_crossings.reset();
        m_crossings.examine(frames);
        m_newestFirst = newestFirst;
        m_shown = m_crossings.count();
        endResetModel();
        return;
    }
    // Examining ahead of beginInsertRows is fine, since rows are counted and mapped through
    // m_shown, which still has its old value.
    m_crossings.examine(frames);
    // A view holds at most INT_MAX rows; a load that crosses more often shows its first ones.
    const std::size_t now = std::min<std::size_t>(m_crossings.count(), INT_MAX);
    if (now == m_shown)
        return;
    const int added = static_cast<int>(now - m_shown);
    // New crossings enter at the top when the newest comes first. Going from 5 to 8 inserts rows 0
    // to 2, and the former row 0, crossing 4, becomes row 3: 8 - 1 - 3 = 4.
    const int first = m_newestFirst ? 0 : static_cast<int>(m_shown);
    beginInsertRows({}, first, first + added - 1);
    m_shown = now;
    endInsertRows();
}

// The row must lie within 0 to m_shown - 1; beyond that the unsigned subtraction would wrap.
std::size_t CrossingsTable::crossingAt(int row) const
{
    const auto r = static_cast<std::size_t>(row);
    return m_newestFirst ? m_shown - 1 - r : r;
}

// Frames count from 1, so 0 tells the caller that the row stands for none.
std::size_t CrossingsTable::frameAt(int row) const
{
    return row >= 0 && row < rowCount() ? m_crossings.frameOf(crossingAt(row)) : 0;
}

int CrossingsTable::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells in a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_shown);
}

int CrossingsTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant CrossingsTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const std::size_t i = crossingAt(index.row());
    if (role == Qt::ForegroundRole)
        return QBrush(m_crossings.stateOf(i) == LimitState::Alarm ? QColor(176, 0, 0)
                                                                  : QColor(150, 84, 0));
    if (role == Qt::TextAlignmentRole)
        return index.column() == FrameColumn || index.column() == ValueColumn
            ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
            : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    // Reached only for the display role, so colours and alignment are answered without building
    // the row's texts.
    const LimitCrossing c = m_crossings.crossing(i);
    switch (index.column()) {
    case FrameColumn:
        return QVariant::fromValue<qulonglong>(c.frame);
    case TimeColumn:
        return c.obcTime;
    case FieldColumn:
        return c.field.caption;
    case ValueColumn:
        return c.field.unit.isEmpty() ? c.field.value
                                      : c.field.value + QLatin1Char(' ') + c.field.unit;
    default:
        return c.field.crossed;
    }
}

QVariant CrossingsTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and the other roles are left to Qt's default.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static constexpr const char *Titles[Columns]
        = {"Frame", "OBC time", "Field", "Value", "Bound crossed"};
    return section >= 0 && section < Columns ? QString::fromLatin1(Titles[section]) : QVariant();
}
