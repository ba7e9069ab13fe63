#pragma once

#include "loadreport.h"

#include <QStringList>
#include <QWidget>

#include <vector>

class QPlainTextEdit;
class QTableWidget;

// The load report in a small window of its own: a row per log of the last load and the
// total, as --stats prints them, with notes under the table that other parts of the
// program may fill (lines of a settings file that were not understood, say). Modeless; it
// shows what it is given and reads nothing itself.
class LoadReportWindow : public QWidget
{
    Q_OBJECT
public:
    explicit LoadReportWindow(QWidget *parent = nullptr);

    void setRows(const std::vector<LoadReportRow> &rows);
    // One note per line; none by default.
    void setNotes(const QStringList &notes);

    QTableWidget *table() const { return m_table; }
    QPlainTextEdit *notes() const { return m_notes; }

private:
    QTableWidget *m_table;
    QPlainTextEdit *m_notes;
};
