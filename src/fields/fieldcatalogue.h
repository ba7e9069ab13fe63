#pragma once

#include "frametable.h"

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
    // The field's name for machines (the archive's telemetry view): lower case, words
    // joined by "_", unique, and a valid SQL name without quotes.
    std::string_view name;
};

inline constexpr std::array<FieldSpec, 61> FieldCatalogue {{
    {0, "OBC Mode", EmptyUnit, FieldGroup::Wod, 1, 1, "obc_mode"},
    {1, "Battery Voltage", unit("V"), FieldGroup::Wod, 1, 2, "battery_voltage"},
    {2, "Battery Curr", unit("mA"), FieldGroup::Wod, 1, 3, "battery_current"},
    {3, "Curr Direction", EmptyUnit, FieldGroup::Wod, 2, 1, "current_direction"},
    {4, "3V3 Current", unit("mA"), FieldGroup::Wod, 2, 2, "current_3v3"},
    {5, "5V Current", unit("mA"), FieldGroup::Wod, 2, 3, "current_5v"},
    {6, "COMMS Temp", unit("C"), FieldGroup::Wod, 3, 1, "comms_temp"},
    {7, "EPS Temp", unit("C"), FieldGroup::Wod, 3, 2, "eps_temp"},
    {8, "Battery Temp", unit("C"), FieldGroup::Wod, 3, 3, "battery_temp"},
    {9, "Detumbled", EmptyUnit, FieldGroup::Wod, 4, 1, "detumbled"},
    {10, "Tumbling", EmptyUnit, FieldGroup::Wod, 4, 2, "tumbling"},
    {11, "ADCS Mode", EmptyUnit, FieldGroup::Wod, 4, 3, "adcs_mode"},
    {12, "raw INS Temp value", EmptyUnit, FieldGroup::Hidden, 0, 0, "raw_ins_temp_value_12"},
    {13, "raw INS Temp value", EmptyUnit, FieldGroup::Hidden, 0, 0, "raw_ins_temp_value_13"},
    {14, "ReactWheel Rate", EmptyUnit, FieldGroup::Wod, 5, 3, "reaction_wheel_rate"},
    {15, "ADC", EmptyUnit, FieldGroup::Wod, 5, 1, "adc"},
    {16, "INMS Temp", unit("C"), FieldGroup::Wod, 5, 2, "inms_temp"},
    {17, "Script Status", EmptyUnit, FieldGroup::Wod, 6, 1, "script_status"},
    {18, "Script running", EmptyUnit, FieldGroup::Wod, 6, 2, "script_running"},
    {19, "Script SeqIdx", EmptyUnit, FieldGroup::Wod, 6, 3, "script_seq_idx"},
    {20, "TC Pack recv", EmptyUnit, FieldGroup::Wod, 7, 1, "tc_packets_received"},
    {21, "TC Pack ackn", EmptyUnit, FieldGroup::Wod, 7, 2, "tc_packets_acknowledged"},
    {22, "TC Pack nack", EmptyUnit, FieldGroup::Wod, 7, 3, "tc_packets_not_acknowledged"},
    {23, "TC Pack exec", EmptyUnit, FieldGroup::Wod, 8, 1, "tc_packets_executed"},
    {24, "TM Pack sent", EmptyUnit, FieldGroup::Wod, 8, 2, "tm_packets_sent"},
    {25, "Beacons sent", EmptyUnit, FieldGroup::Wod, 8, 3, "beacons_sent"},
    {26, "TLE Status", EmptyUnit, FieldGroup::Wod, 9, 1, "tle_status"},
    {27, "TLE Buffer", EmptyUnit, FieldGroup::Wod, 9, 2, "tle_buffer"},
    {28, "OBC Boot Code", EmptyUnit, FieldGroup::Wod, 9, 3, "obc_boot_code"},
    {29, "EPS Brownout Reset", EmptyUnit, FieldGroup::Wod, 10, 1, "eps_brownout_resets"},
    {30, "EPS Auto Reset", EmptyUnit, FieldGroup::Wod, 10, 2, "eps_auto_resets"},
    {31, "EPS WD Reset", EmptyUnit, FieldGroup::Wod, 10, 3, "eps_watchdog_resets"},
    {100, "Roll", unit("deg"), FieldGroup::AdcsPosition, 1, 1, "roll"},
    {101, "Pitch", unit("deg"), FieldGroup::AdcsPosition, 1, 2, "pitch"},
    {102, "Yaw", unit("deg"), FieldGroup::AdcsPosition, 1, 3, "yaw"},
    {103, "Rolldot", unit("md/s"), FieldGroup::AdcsPosition, 2, 1, "roll_rate"},
    {104, "Pitchdot", unit("md/s"), FieldGroup::AdcsPosition, 2, 2, "pitch_rate"},
    {105, "Yawdot", unit("md/s"), FieldGroup::AdcsPosition, 2, 3, "yaw_rate"},
    {106, "ECI X", unit("km"), FieldGroup::AdcsPosition, 3, 1, "eci_x"},
    {107, "ECI Y", unit("km"), FieldGroup::AdcsPosition, 3, 2, "eci_y"},
    {108, "ECI Z", unit("km"), FieldGroup::AdcsPosition, 3, 3, "eci_z"},
    {109, "Gyro X", NoUnitLabel, FieldGroup::AdcsPosition, 4, 1, "gyro_x"},
    {110, "Gyro Y", NoUnitLabel, FieldGroup::AdcsPosition, 4, 2, "gyro_y"},
    {111, "Gyro Z", NoUnitLabel, FieldGroup::AdcsPosition, 4, 3, "gyro_z"},
    {200, "SU Timeout Period", unit("s"), FieldGroup::ObcInms, 1, 1, "su_timeout_period"},
    {201, "TC Timeout Period", unit("s"), FieldGroup::ObcInms, 1, 2, "tc_timeout_period"},
    {202, "Transmit Power", unit("W"), FieldGroup::ObcInms, 1, 3, "transmit_power"},
    {203, "Radio Mode", NoUnitLabel, FieldGroup::ObcInms, 2, 1, "radio_mode"},
    {204, "Boot Count", NoUnitLabel, FieldGroup::ObcInms, 2, 2, "boot_count"},
    {205, "CAL Packet Count", NoUnitLabel, FieldGroup::ObcInms, 2, 3, "cal_packet_count"},
    {206, "Dump Packet Count", NoUnitLabel, FieldGroup::ObcInms, 3, 1, "dump_packet_count"},
    {207, "Error Packet Count", NoUnitLabel, FieldGroup::ObcInms, 3, 2, "error_packet_count"},
    {208, "HC Packet Count", NoUnitLabel, FieldGroup::ObcInms, 3, 3, "hc_packet_count"},
    {209, "HK Packet Count", NoUnitLabel, FieldGroup::ObcInms, 4, 1, "hk_packet_count"},
    {210, "SU_ERR Packet Cnt", NoUnitLabel, FieldGroup::ObcInms, 4, 2, "su_err_packet_count"},
    {211, "SCI Packet Count", NoUnitLabel, FieldGroup::ObcInms, 4, 3, "sci_packet_count"},
    {212, "STIM Packet Count", NoUnitLabel, FieldGroup::ObcInms, 5, 1, "stim_packet_count"},
    {213, "STM Packet Count", NoUnitLabel, FieldGroup::ObcInms, 5, 2, "stm_packet_count"},
    {214, "unkown Packet Cnt", NoUnitLabel, FieldGroup::ObcInms, 5, 3, "unknown_packet_count"},
    {215, "OBC HK Packet Cnt", NoUnitLabel, FieldGroup::ObcInms, 6, 1, "obc_hk_packet_count"},
    {216, "WOD Packet Count", NoUnitLabel, FieldGroup::ObcInms, 6, 2, "wod_packet_count"},
}};

// The field the view selects after every file it reads.
inline constexpr int DefaultField = 215;

// The catalogue entry of a field index, or nullptr for an index without controls.
const FieldSpec *fieldSpec(int index);
QString fieldCaption(const FieldSpec &entry);
// The unit label's text, or no value when the field has no unit label.
std::optional<QString> fieldUnit(const FieldSpec &entry);

// Every field of the catalogue, in its order, for frames first..last, decoded field by field
// as the chart does: field k of frame first + i at out[k * (last - first + 1) + i]. Fields 12
// and 13 have no rule; their value is always 0.
void catalogueColumns(const FrameTable &frames, std::size_t first, std::size_t last, double *out);
