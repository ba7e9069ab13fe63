#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A colour as three 8-bit channels, so the table of colours stays constexpr in a library
// without Qt Gui.
struct ChartColor
{
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    bool operator==(const ChartColor &) const = default;
};

// The colours of the fields charted beside the selected one, in the order they are handed
// out: apart from the selected field's blue, the marker's magenta and the limit lines'
// amber and red, and from each other in a line one pixel wide.
inline constexpr std::array<ChartColor, 3> AddedFieldColors {{
    {20, 140, 60}, // green
    {120, 70, 190}, // violet
    {70, 70, 70}, // charcoal
}};

// A field charted beside the selected one, with the colour it keeps while it is charted.
struct AddedField
{
    int field = 0;
    ChartColor color;
    bool operator==(const AddedField &) const = default;
};

// Which fields the chart shows: the selected one first, and up to three more the operator
// added. Each added field keeps its colour until it is taken off, so the others do not
// change colour under the operator's eyes when one goes.
class ChartFields
{
public:
    static constexpr std::size_t MaxFields = 1 + AddedFieldColors.size();

    enum class Change {
        Added,
        Removed,
        Full, // already as many fields as the chart can tell apart
        IsMain, // the selected field is charted anyway
        NoMain, // nothing selected yet to chart beside
    };

    // A new main field; if it was an added one, it moves to the front rather than showing
    // twice.
    void setMain(int field);
    // Adds a field that is not charted, takes off one that is.
    Change toggle(int field);
    // A new load starts with its selected field alone.
    void clearAdded() { m_added.clear(); }

    bool hasMain() const { return m_hasMain; }
    int main() const { return m_main; }
    const std::vector<AddedField> &added() const { return m_added; }
    bool isAdded(int field) const;
    std::size_t count() const { return (m_hasMain ? 1 : 0) + m_added.size(); }

private:
    int m_main = 0;
    bool m_hasMain = false;
    std::vector<AddedField> m_added;
};

// What the status line says after a Ctrl+click on a field's caption; empty when the chart
// itself shows what happened.
QString chartFieldsText(ChartFields::Change change, const QString &fieldTitle);
