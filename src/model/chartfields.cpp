/*
 * Keeps the chart's selection: one main field, and added ones that each hold a colour of their
 * own. The main field is never among the added ones; setMain() and toggle() both see to that.
 */
#include "chartfields.h"

#include <algorithm>

// Taking the field off the added list also frees its colour. The former main field leaves the
// chart.
void ChartFields::setMain(int field)
{
    m_main = field;
    m_hasMain = true;
    std::erase_if(m_added, [field](const AddedField &a) { return a.field == field; });
}

bool ChartFields::isAdded(int field) const
{
    return std::ranges::any_of(m_added, [field](const AddedField &a) { return a.field == field; });
}

ChartFields::Change ChartFields::toggle(int field)
{
    if (!m_hasMain)
        return Change::NoMain;
    if (field == m_main)
        return Change::IsMain;
    if (isAdded(field)) {
        std::erase_if(m_added, [field](const AddedField &a) { return a.field == field; });
        return Change::Removed;
    }
    // There are as many places as colours, so past this test the search below must find a free
    // one.
    if (m_added.size() == AddedFieldColors.size())
        return Change::Full;
    // The first colour no charted field wears.
    const auto free = std::ranges::find_if(AddedFieldColors, [this](const ChartColor &c) {
        // With green, violet and charcoal in use, taking off the green field gives green to the
        // next one.
        return std::ranges::none_of(m_added, [&c](const AddedField &a) { return a.color == c; });
    });
    m_added.push_back({field, *free});
    return Change::Added;
}

// Added and Removed give empty text, as the chart shows them.
QString chartFieldsText(ChartFields::Change change, const QString &fieldTitle)
{
    switch (change) {
    case ChartFields::Change::Full:
        return QStringLiteral("The chart shows at most %1 fields; Ctrl+click a charted field's "
                              "caption to take it off first")
            .arg(ChartFields::MaxFields);
    case ChartFields::Change::IsMain:
        return fieldTitle + QStringLiteral(" is the selected field and charted already");
    case ChartFields::Change::NoMain:
        return QStringLiteral("Select a field first; Ctrl+click then charts others beside it");
    case ChartFields::Change::Added:
    case ChartFields::Change::Removed:
        break;
    }
    return {};
}
