#pragma once

#include "alarmlist.h"
#include "crossingstable.h"

#include <QWidget>

class AlarmModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;

// View > Out of Limits: the alarm list (one row per field in alarm, filtered by field and
// severity, acknowledged and shelved from here), the fields of the frame on show beyond a
// yellow or red bound, and every crossing of the load, a click on one showing its frame.
// Rows never move under the pointer: while it is on a list or a row is selected, the list
// stays as it is and says what waits. Modeless, and kept up to date only while it is open.
class OutOfLimitsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit OutOfLimitsWindow(const QLocale &locale, QWidget *parent = nullptr);

    void setLimits(const LimitTable &limits);
    // A new load is coming: what was examined belongs to the old one.
    void resetLoad();
    // The frame on show (0 for none) and the load it belongs to; live puts the newest
    // crossings first.
    void showFrame(const FrameTable &frames, std::size_t frame, bool live);
    void showAlarms(const AlarmModel &alarms);

    QTableWidget *frameTable() const { return m_frameTable; }
    QTableView *crossingView() const { return m_crossingView; }
    const CrossingsTable &crossings() const { return m_crossings; }
    QTableView *alarmView() const { return m_alarmView; }
    const AlarmListTable &alarmList() const { return m_alarmList; }
    QPushButton *newRowsButton() const { return m_newRows; }
    QLineEdit *fieldFilter() const { return m_fieldFilter; }
    QComboBox *severityFilter() const { return m_severityFilter; }

signals:
    void frameChosen(std::size_t frame);
    void acknowledgeRequested(int field);
    // An invalid time: until the next Connect.
    void shelveRequested(int field, const QDateTime &until);
    void unshelveRequested(int field);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildAlarmList(QWidget *box);
    // Whether the operator is on a list: pointing at it or with a row chosen.
    static bool isHeld(QTableView *view);
    void holdLists();
    int chosenField() const;

    AlarmListTable m_alarmList;
    QTableView *m_alarmView = nullptr;
    QLabel *m_alarmTitle = nullptr;
    QPushButton *m_newRows = nullptr;
    QLineEdit *m_fieldFilter = nullptr;
    QComboBox *m_severityFilter = nullptr;
    const AlarmModel *m_alarms = nullptr;
    const FrameTable *m_frames = nullptr;
    bool m_live = false;
    CrossingsTable m_crossings;
    QLabel *m_frameTitle;
    QTableWidget *m_frameTable;
    QLabel *m_crossingTitle;
    QTableView *m_crossingView;
    std::size_t m_frame = 0;
};
