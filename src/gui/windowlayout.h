#pragma once

#include "fieldcatalogue.h"

#include <QRect>

#include <array>

// The main window's geometry, in twips as it was designed (15 twips to a pixel).
namespace layout {

struct TwipRect
{
    int x, y, width, height;
};

constexpr int px(int twips)
{
    return twips / 15;
}

constexpr QRect toPixels(TwipRect r)
{
    return QRect(px(r.x), px(r.y), px(r.width), px(r.height));
}

inline constexpr int ClientWidth = 10290;
inline constexpr int ClientHeight = 11745;

inline constexpr int OptionWidth = 1815, OptionHeight = 255;
inline constexpr int ValueWidth = 735, ValueHeight = 285;
inline constexpr int UnitWidth = 375, UnitHeight = 255;

struct ColumnX
{
    int option, value, unit;
};
inline constexpr std::array<ColumnX, 3> Columns {
    {{120, 2040, 2880}, {3480, 5400, 6240}, {6840, 8760, 9600}}};
inline constexpr ColumnX HiddenColumn {11040, 12960, 13800};
inline constexpr std::array<int, 2> HiddenRowY {4800, 5040}; // fields 12 and 13

struct Group
{
    FieldGroup group;
    const char *caption;
    TwipRect rect;
    std::array<int, 10> rowY; // 0 past the last row
};
inline constexpr std::array<Group, 3> Groups {{
    {FieldGroup::Wod,
     "WOD",
     {120, 120, 10095, 3015},
     {240, 480, 720, 960, 1320, 1560, 1800, 2040, 2280, 2520}},
    {FieldGroup::AdcsPosition, "ADCS Position", {120, 3240, 10095, 1455}, {240, 480, 720, 1080}},
    {FieldGroup::ObcInms, "OBC/INMS", {120, 4800, 10095, 1935}, {240, 480, 720, 960, 1200, 1440}},
}};

// Frame-wide labels and the controls around the chart.
inline constexpr TwipRect CallSigns {7320, 1560, 2175, 255}; // inside the OBC/INMS group
inline constexpr TwipRect AsciiTimeCaption {960, 6840, 975, 255};
inline constexpr TwipRect AsciiTime {2040, 6840, 2175, 255};
inline constexpr TwipRect ObcTimeCaption {4320, 6840, 855, 255};
inline constexpr TwipRect ObcTime {5280, 6840, 2055, 255};
inline constexpr TwipRect RxTimeCaption {7440, 6840, 735, 255};
inline constexpr TwipRect RxTime {8280, 6840, 1935, 255};
inline constexpr TwipRect ChartGroup {120, 7080, 10095, 4095};
inline constexpr TwipRect Chart {120, 240, 9855, 3735}; // inside the chart group
inline constexpr TwipRect BarsCheck {9600, 3720, 375, 255}; // inside the chart group
inline constexpr TwipRect SnapshotButton {120, 11280, 495, 315};
inline constexpr TwipRect StatusLine {720, 11280, 6855, 285};
inline constexpr TwipRect Counter {7800, 11280, 975, 285};
inline constexpr TwipRect FrameScroll {8880, 11280, 1335, 375};

// On a short but wide screen the chart's group stands right of the grid, as tall as the grid
// and the time line together, and the bottom line moves up under the time line.
inline constexpr TwipRect ChartGroupBeside {10335, 120, 10095, 6975};
inline constexpr int BottomLineBesideY = 7200;
inline constexpr int ClientWidthBeside = ChartGroupBeside.x + ChartGroupBeside.width + 120;
inline constexpr int ClientHeightBeside = BottomLineBesideY + (ClientHeight - SnapshotButton.y);

} // namespace layout
