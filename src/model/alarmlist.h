#pragma once

#include "alarmmodel.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QLocale>

#include <optional>
#include <vector>

// The alarm list: one row per field in alarm (severity, value now, the bound, first and
// last crossing, how often, acknowledged, shelved), in the order the alarms first rose, so a
// row's place never depends on its values. While held (the operator points at the list or
// has a row selected) rows neither come nor go: their texts are brought up to date in place
// and new alarms wait, counted, until the hold ends.
class AlarmListTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        Field,
        Severity,
        Value,
        Bound,
        First,
        Last,
        Count,
        Acknowledged,
        Shelved,
        ColumnCount
    };

    explicit AlarmListTable(QLocale locale, QObject *parent = nullptr);

    // The alarms as they stand now.
    void update(const AlarmModel &alarms, const QDateTime &now);
    // Only fields whose caption holds this text (any case) and, when given, of this severity.
    void setFilter(const QString &field, std::optional<LimitState> severity);
    void setHeld(bool held);
    bool isHeld() const { return m_held; }
    // Alarms that wait behind the hold.
    int waitingRows() const { return m_waiting; }
    // The field a row stands for; -1 for none.
    int fieldAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row
    {
        int field = -1;
        LimitState severity = LimitState::Normal;
        QStringList cells;
    };
    Row rowFor(const FieldAlarm &alarm, const AlarmModel &alarms, const QDateTime &now) const;
    bool passes(const Row &row) const;
    void rebuild();

    QLocale m_locale;
    std::vector<int> m_order; // fields in the order their alarms first rose
    std::vector<Row> m_latest; // every shown alarm, by m_order
    std::vector<Row> m_rows; // what the view shows
    QString m_fieldFilter;
    std::optional<LimitState> m_severityFilter;
    bool m_held = false;
    int m_waiting = 0;
};
