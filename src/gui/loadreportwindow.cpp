/*
 * Shows load report rows in a read-only table with a box of notes beneath it. The constructor
 * takes the column headings from loadReportColumns(), and setRows() fills the cells below them
 * from loadReportCells(), so the two must keep the same column order. Each call of setRows() or
 * setNotes() replaces what was shown before.
 */
#include "loadreportwindow.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QVBoxLayout>

// Qt::Window keeps this a separate top-level window even when it has a parent, which still deletes
// it.
LoadReportWindow::LoadReportWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), m_table(new QTableWidget(this)),
      m_notes(new QPlainTextEdit(this))
{
    setWindowTitle(QStringLiteral("Load report"));
    const QStringList columns = loadReportColumns();
    m_table->setObjectName(QStringLiteral("loadReportTable"));
    m_table->setColumnCount(static_cast<int>(columns.size()));
    m_table->setHorizontalHeaderLabels(columns);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);

    m_notes->setObjectName(QStringLiteral("loadReportNotes"));
    m_notes->setReadOnly(true);
    // A few lines; the table is what the window is for.
    m_notes->setMaximumHeight(QFontMetrics(m_notes->font()).lineSpacing() * 4
                              + 2 * m_notes->frameWidth() + 8);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_notes);
    resize(900, 300);
}

void LoadReportWindow::setRows(const std::vector<LoadReportRow> &rows)
{
    // clearContents() removes the cells but keeps the column headings set in the constructor.
    m_table->clearContents();
    m_table->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const QStringList cells = loadReportCells(rows[r]);
        // The total is the last row; bold sets it apart from the files.
        const bool total = r + 1 == rows.size();
        for (qsizetype c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            if (isLoadReportCount(c))
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // With three rows only r = 2 is bold, as 2 + 1 equals the size.
            if (total) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            m_table->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
    }
    // Done last, since the widths come from the cells just filled.
    m_table->resizeColumnsToContents();
}

void LoadReportWindow::setNotes(const QStringList &notes)
{
    m_notes->setPlainText(notes.join(QLatin1Char('\n')));
}
