/*
 * Turns the alarm model's state into text rows for a table view. update() settles the field order
 * in m_order, formats every listed alarm into m_latest and then brings m_rows, the rows the view
 * reads, into line: by a model reset when free, through dataChanged alone when held. Filtering
 * happens only between m_latest and m_rows, so setFilter() and the end of a hold need no
 * AlarmModel. Cells are finished text, so a shelving that runs out shows only after another
 * update().
 */
#include "alarmlist.h"

#include "fieldcatalogue.h"
#include "frametimes.h"
#include "valuetexts.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace {

const QColor AlarmText(176, 0, 0);
const QColor CautionText(150, 84, 0);

QString momentText(std::size_t frame, std::uint32_t seconds)
{
    return QStringLiteral("frame %1 %2").arg(frame).arg(obcMomentText(seconds));
}

} // namespace

AlarmListTable::AlarmListTable(QLocale locale, QObject *parent)
    : QAbstractTableModel(parent), m_locale(std::move(locale))
{
}

// A field without a catalogue entry still gets a row, with its number as caption and no unit.
// Severity and condition are separate: a row can be red and read "back within limits" at once.
AlarmListTable::Row AlarmListTable::rowFor(const FieldAlarm &alarm, const AlarmModel &alarms,
                                           const QDateTime &now) const
{
    Row row;
    row.field = alarm.field();
    row.severity = alarm.severity();
    QString caption = QString::number(alarm.field());
    QString value = valueText(alarm.field(), alarm.value(), m_locale);
    if (const FieldSpec *entry = fieldSpec(alarm.field())) {
        caption = fieldCaption(*entry);
        if (const auto unit = fieldUnit(*entry); unit && !unit->isEmpty())
            value += QLatin1Char(' ') + *unit;
    }
    const LimitCheck check = checkField(alarms.limits(), alarm.field(), alarm.value(), m_locale);
    // The order here must match enum Column, because data() picks a cell by column number.
    row.cells
        = {caption,
           alarm.severity() == LimitState::Alarm ? QStringLiteral("red") : QStringLiteral("yellow"),
           value,
           alarm.condition() == LimitState::Normal || check.crossed.isEmpty()
               ? QStringLiteral("back within limits")
               : check.crossed,
           momentText(alarm.firstFrame(), alarm.firstSeconds()),
           momentText(alarm.lastFrame(), alarm.lastSeconds()),
           QString::number(alarm.crossings()),
           alarm.isAcknowledged() ? QStringLiteral("yes") : QStringLiteral("no"),
           alarms.isShelved(alarm.field(), now) ? QStringLiteral("yes") : QString()};
    return row;
}

// Both filters must agree, and an unset one lets everything through. Severity is matched exactly:
// asking for Alarm hides the yellow rows.
bool AlarmListTable::passes(const Row &row) const
{
    return (!m_severityFilter || row.severity == *m_severityFilter)
        && (m_fieldFilter.isEmpty()
            || row.cells[Field].contains(m_fieldFilter, Qt::CaseInsensitive));
}

void AlarmListTable::update(const AlarmModel &alarms, const QDateTime &now)
{
    const auto shown = alarms.shown();
    // The first rise fixes a field's place; an alarm that went and came back comes last.
    std::erase_if(m_order, [&](int field) {
        return std::none_of(shown.begin(), shown.end(),
                            [field](const FieldAlarm *a) { return a->field() == field; });
    });
    std::vector<const FieldAlarm *> newcomers;
    for (const FieldAlarm *a : shown)
        if (std::find(m_order.begin(), m_order.end(), a->field()) == m_order.end())
            newcomers.push_back(a);
    // Only newcomers are sorted, then put behind the fields already listed. Field 9 from frame 18
    // and fields 7 and 3 from frame 20 are added as 9, 3, 7.
    std::sort(newcomers.begin(), newcomers.end(), [](const FieldAlarm *a, const FieldAlarm *b) {
        return std::pair(a->firstFrame(), a->field()) < std::pair(b->firstFrame(), b->field());
    });
    for (const FieldAlarm *a : newcomers)
        m_order.push_back(a->field());
    // Filled anew during a hold too, so that rebuild() has current rows the moment the hold ends.
    m_latest.clear();
    for (int field : m_order)
        if (const FieldAlarm *a = alarms.alarmOf(field))
            m_latest.push_back(rowFor(*a, alarms, now));
    if (!m_held) {
        rebuild();
        return;
    }
    // Held: the rows on show keep their places and take their fields' news. An alarm gone
    // meanwhile (acknowledged and back within limits) stays as such until the hold ends.
    for (std::size_t at = 0; at < m_rows.size(); ++at) {
        Row &row = m_rows[at];
        const bool gone = std::none_of(m_latest.begin(), m_latest.end(),
                                       [&row](const Row &r) { return r.field == row.field; });
        if (gone && row.cells[Acknowledged] != QStringLiteral("yes")) {
            row.cells[Bound] = QStringLiteral("back within limits");
            row.cells[Acknowledged] = QStringLiteral("yes");
            const int r = static_cast<int>(at);
            emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
        }
    }
    // Counted from zero on each call, and only for rows the filter would let in: with three alarms
    // not on show, one of them filtered out, the count is 2.
    m_waiting = 0;
    for (const Row &r : m_latest) {
        const auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                     [&r](const Row &s) { return s.field == r.field; });
        if (it == m_rows.end()) {
            m_waiting += passes(r) ? 1 : 0;
            continue;
        }
        // The filter is not asked here, so a held row whose severity no longer matches stays until
        // the next rebuild(). Comparing cells also catches a change of colour, since the severity
        // is one of the texts.
        if (it->cells != r.cells) {
            *it = r;
            const int at = static_cast<int>(it - m_rows.begin());
            emit dataChanged(index(at, 0), index(at, ColumnCount - 1));
        }
    }
}

// Views drop their selection on a model reset, which is why update() avoids this while held.
// m_rows may change only between the begin and end calls.
void AlarmListTable::rebuild()
{
    beginResetModel();
    m_rows.clear();
    for (const Row &r : m_latest)
        if (passes(r))
            m_rows.push_back(r);
    m_waiting = 0;
    endResetModel();
}

void AlarmListTable::setFilter(const QString &field, std::optional<LimitState> severity)
{
    m_fieldFilter = field.trimmed();
    m_severityFilter = severity;
    rebuild(); // asked for: the rows change because the operator said so
}

// The early return matters: repeating the same state must not reset the view. Starting a hold
// changes no row; ending one shows what the last update() found.
void AlarmListTable::setHeld(bool held)
{
    if (held == m_held)
        return;
    m_held = held;
    if (!held)
        rebuild();
}

// The row is tested for being negative before the cast, which would turn -1 into a huge index.
int AlarmListTable::fieldAt(int row) const
{
    return row >= 0 && row < static_cast<int>(m_rows.size())
        ? m_rows[static_cast<std::size_t>(row)].field
        : -1;
}

int AlarmListTable::rowCount(const QModelIndex &parent) const
{
    // A flat table: Qt asks the same question of each cell, and a cell has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int AlarmListTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AlarmListTable::data(const QModelIndex &index, int role) const
{
    // Guards against an index kept from before the rows became fewer.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row &row = m_rows[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return row.cells.value(index.column());
    if (role == Qt::ForegroundRole)
        return QBrush(row.severity == LimitState::Alarm ? AlarmText : CautionText);
    if (role == Qt::TextAlignmentRole && (index.column() == Value || index.column() == Count))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant AlarmListTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    // One title per column in the order of enum Column; the range check below keeps ColumnCount
    // itself from reading past the end.
    static const char *const Titles[] = {"Field", "Severity", "Value",        "Bound",  "First",
                                         "Last",  "Count",    "Acknowledged", "Shelved"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= ColumnCount)
        return {};
    return QString::fromLatin1(Titles[section]);
}
