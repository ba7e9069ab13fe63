#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

// Where a field sits on the main window. Hidden fields (12 and 13) have controls, but to
// the right of the visible area.
enum class FieldGroup { Wod, AdcsPosition, ObcInms, Hidden };

// A field's unit label: none at all, or a label whose text may be empty. The TLM report
// writes a pair of fields only when both have a unit label, so the two cases differ.
struct UnitLabel
{
    bool exists;
    std::string_view text;
};

inline constexpr UnitLabel NoUnitLabel {false, {}};
inline constexpr UnitLabel EmptyUnit {true, {}};
constexpr UnitLabel unit(std::string_view text)
{
    return {true, text};
}

struct FieldSpec
{
    int index;
    std::string_view caption;
    UnitLabel unit;
    FieldGroup group;
    int row; // 1-based grid cell inside the group; 0 for hidden fields
    int column;
};

inline constexpr std::array<FieldSpec, 61> FieldCatalogue {{
    {0, "OBC Mode", EmptyUnit, FieldGroup::Wod, 1, 1},
    {1, "Battery Voltage", unit("V"), FieldGroup::Wod, 1, 2},
    {2, "Battery Curr", unit("mA"), FieldGroup::Wod, 1, 3},
    {3, "Curr Direction", EmptyUnit, FieldGroup::Wod, 2, 1},
    {4, "3V3 Current", unit("mA"), FieldGroup::Wod, 2, 2},
    {5, "5V Current", unit("mA"), FieldGroup::Wod, 2, 3},
    {6, "COMMS Temp", unit("C"), FieldGroup::Wod, 3, 1},
    {7, "EPS Temp", unit("C"), FieldGroup::Wod, 3, 2},
    {8, "Battery Temp", unit("C"), FieldGroup::Wod, 3, 3},
    {9, "Detumbled", EmptyUnit, FieldGroup::Wod, 4, 1},
    {10, "Tumbling", EmptyUnit, FieldGroup::Wod, 4, 2},
    {11, "ADCS Mode", EmptyUnit, FieldGroup::Wod, 4, 3},
    {12, "raw INS Temp value", EmptyUnit, FieldGroup::Hidden, 0, 0},
    {13, "raw INS Temp value", EmptyUnit, FieldGroup::Hidden, 0, 0},
    {14, "ReactWheel Rate", EmptyUnit, FieldGroup::Wod, 5, 3},
    {15, "ADC", EmptyUnit, FieldGroup::Wod, 5, 1},
    {16, "INMS Temp", unit("C"), FieldGroup::Wod, 5, 2},
    {17, "Script Status", EmptyUnit, FieldGroup::Wod, 6, 1},
    {18, "Script running", EmptyUnit, FieldGroup::Wod, 6, 2},
    {19, "Script SeqIdx", EmptyUnit, FieldGroup::Wod, 6, 3},
    {20, "TC Pack recv", EmptyUnit, FieldGroup::Wod, 7, 1},
    {21, "TC Pack ackn", EmptyUnit, FieldGroup::Wod, 7, 2},
    {22, "TC Pack nack", EmptyUnit, FieldGroup::Wod, 7, 3},
    {23, "TC Pack exec", EmptyUnit, FieldGroup::Wod, 8, 1},
    {24, "TM Pack sent", EmptyUnit, FieldGroup::Wod, 8, 2},
    {25, "Beacons sent", EmptyUnit, FieldGroup::Wod, 8, 3},
    {26, "TLE Status", EmptyUnit, FieldGroup::Wod, 9, 1},
    {27, "TLE Buffer", EmptyUnit, FieldGroup::Wod, 9, 2},
    {28, "OBC Boot Code", EmptyUnit, FieldGroup::Wod, 9, 3},
    {29, "EPS Brownout Reset", EmptyUnit, FieldGroup::Wod, 10, 1},
    {30, "EPS Auto Reset", EmptyUnit, FieldGroup::Wod, 10, 2},
    {31, "EPS WD Reset", EmptyUnit, FieldGroup::Wod, 10, 3},
    {100, "Roll", unit("deg"), FieldGroup::AdcsPosition, 1, 1},
    {101, "Pitch", unit("deg"), FieldGroup::AdcsPosition, 1, 2},
    {102, "Yaw", unit("deg"), FieldGroup::AdcsPosition, 1, 3},
    {103, "Rolldot", unit("md/s"), FieldGroup::AdcsPosition, 2, 1},
    {104, "Pitchdot", unit("md/s"), FieldGroup::AdcsPosition, 2, 2},
    {105, "Yawdot", unit("md/s"), FieldGroup::AdcsPosition, 2, 3},
    {106, "ECI X", unit("km"), FieldGroup::AdcsPosition, 3, 1},
    {107, "ECI Y", unit("km"), FieldGroup::AdcsPosition, 3, 2},
    {108, "ECI Z", unit("km"), FieldGroup::AdcsPosition, 3, 3},
    {109, "Gyro X", NoUnitLabel, FieldGroup::AdcsPosition, 4, 1},
    {110, "Gyro Y", NoUnitLabel, FieldGroup::AdcsPosition, 4, 2},
    {111, "Gyro Z", NoUnitLabel, FieldGroup::AdcsPosition, 4, 3},
    {200, "SU Timeout Period", unit("s"), FieldGroup::ObcInms, 1, 1},
    {201, "TC Timeout Period", unit("s"), FieldGroup::ObcInms, 1, 2},
    {202, "Transmit Power", unit("W"), FieldGroup::ObcInms, 1, 3},
    {203, "Radio Mode", NoUnitLabel, FieldGroup::ObcInms, 2, 1},
    {204, "Boot Count", NoUnitLabel, FieldGroup::ObcInms, 2, 2},
    {205, "CAL Packet Count", NoUnitLabel, FieldGroup::ObcInms, 2, 3},
    {206, "Dump Packet Count", NoUnitLabel, FieldGroup::ObcInms, 3, 1},
    {207, "Error Packet Count", NoUnitLabel, FieldGroup::ObcInms, 3, 2},
    {208, "HC Packet Count", NoUnitLabel, FieldGroup::ObcInms, 3, 3},
    {209, "HK Packet Count", NoUnitLabel, FieldGroup::ObcInms, 4, 1},
    {210, "SU_ERR Packet Cnt", NoUnitLabel, FieldGroup::ObcInms, 4, 2},
    {211, "SCI Packet Count", NoUnitLabel, FieldGroup::ObcInms, 4, 3},
    {212, "STIM Packet Count", NoUnitLabel, FieldGroup::ObcInms, 5, 1},
    {213, "STM Packet Count", NoUnitLabel, FieldGroup::ObcInms, 5, 2},
    {214, "unkown Packet Cnt", NoUnitLabel, FieldGroup::ObcInms, 5, 3},
    {215, "OBC HK Packet Cnt", NoUnitLabel, FieldGroup::ObcInms, 6, 1},
    {216, "WOD Packet Count", NoUnitLabel, FieldGroup::ObcInms, 6, 2},
}};

// The field the view selects after every file it reads.
inline constexpr int DefaultField = 215;

// The catalogue entry of a field index, or nullptr for an index without controls.
const FieldSpec *fieldSpec(int index);
QString fieldCaption(const FieldSpec &entry);
// The unit label's text, or no value when the field has no unit label.
std::optional<QString> fieldUnit(const FieldSpec &entry);
