/*
 * Lays out a satellite's fields as captioned read-only boxes in one to three columns and refreshes
 * them in place. The constructor creates the widgets once and files them in m_fields under the
 * field's index in the satellite. That index is also the button's id, so setTexts, setSelected and
 * fieldClicked all mean the same field by the same number.
 */
#include "satellitegrid.h"

#include "valuebox.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <cmath>

namespace {

// Boxes go into columns, each column filled to about the same number of rows.
constexpr int MostColumns = 3;

} // namespace

SatelliteGrid::SatelliteGrid(const Satellite &satellite, const std::vector<SatelliteGroup> &groups,
                             QWidget *parent)
    : QWidget(parent), m_buttons(new QButtonGroup(this))
{
    const std::vector<KsField> &fields = satellite.fields();
    m_fields.resize(fields.size());
    m_buttons->setExclusive(true);

    std::size_t total = 0;
    for (const SatelliteGroup &g : groups)
        total += g.fields.size() + 1; // its title counts as a row
    // About 16 rows to a column: 40 rows give 2.5, so 3 columns, and perColumn rounds up to 14.
    // With no groups the clamp still gives 1, which keeps the division below valid.
    const int columns
        = std::clamp(static_cast<int>(std::ceil(static_cast<double>(total) / 16)), 1, MostColumns);
    const std::size_t perColumn
        = (total + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    // Starts as full, so that the first group opens the first column.
    std::size_t inColumn = perColumn;
    for (const SatelliteGroup &g : groups) {
        // Tested before a group is added, so a group is never split and a column may run over.
        // With perColumn 14, groups of 10, 10 and 20 rows make columns of 20 and 20: fewer than
        // the 3 worked out, but never more.
        if (inColumn >= perColumn) {
            column = new QVBoxLayout;
            outer->addLayout(column, 1);
            inColumn = 0;
        }
        inColumn += g.fields.size() + 1;
        auto *box = new QGroupBox(g.name, this);
        auto *rows = new QGridLayout(box);
        rows->setColumnStretch(1, 1);
        int row = 0;
        for (const int i : g.fields) {
            const KsField &f = fields[static_cast<std::size_t>(i)];
            Controls &c = m_fields[static_cast<std::size_t>(i)];
            c.caption = new QRadioButton(fieldCaption(f), box);
            c.caption->setToolTip(f.path);
            c.value = new QLineEdit(box);
            c.value->setReadOnly(true);
            c.value->setAccessibleName(fieldCaption(f));
            c.value->setMinimumWidth(c.value->fontMetrics().horizontalAdvance(QLatin1Char('0'))
                                     * 10);
            m_buttons->addButton(c.caption, i);
            rows->addWidget(c.caption, row, 0);
            rows->addWidget(c.value, row, 1);
            if (!f.shown.unit.isEmpty()) {
                c.unit = new QLabel(f.shown.unit, box);
                rows->addWidget(c.unit, row, 2);
            }
            ++row;
        }
        column->addWidget(box);
    }
    // Added once the columns are filled, so the stretch lies below the last box and keeps a short
    // column's boxes at the top.
    for (int k = 0; k < outer->count(); ++k)
        if (auto *c = qobject_cast<QVBoxLayout *>(outer->itemAt(k)->layout()))
            c->addStretch(1);
    connect(m_buttons, &QButtonGroup::idClicked, this, &SatelliteGrid::fieldClicked);
}

void SatelliteGrid::setTexts(const std::vector<QString> &texts,
                             const std::vector<LimitCheck> &checks)
{
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        QLineEdit *box = m_fields[i].value;
        // A list shorter than the fields empties the remaining boxes, so no value of an earlier
        // call stays.
        box->setText(i < texts.size() ? texts[i] : QString());
        // setText leaves the cursor at the end, which would show the tail of a long value.
        box->setCursorPosition(0);
        const LimitCheck check = i < checks.size() ? checks[i] : LimitCheck {};
        // Taken afresh from the parent, as is the font below, so the colour and bold of an earlier
        // crossing do not linger.
        QPalette palette = box->parentWidget()->palette();
        if (check.state != LimitState::Normal) {
            const QColor colour
                = check.state == LimitState::Alarm ? ValueBox::AlarmColor : ValueBox::CautionColor;
            palette.setColor(QPalette::Text, colour);
        }
        box->setPalette(palette);
        QFont font = box->parentWidget()->font();
        font.setBold(check.state != LimitState::Normal);
        box->setFont(font);
        box->setToolTip(check.crossed);
        box->setAccessibleDescription(check.crossed);
    }
}

void SatelliteGrid::setSelected(int field)
{
    // An id without a button is ignored. Checking from code does not emit idClicked, so
    // fieldClicked is not sent back to the caller.
    if (QAbstractButton *b = m_buttons->button(field))
        b->setChecked(true);
}
