#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

inline constexpr int FieldSlotCount = 217; // field indices 0 to 216

// One decoded beacon frame. Slots that no decode rule names stay 0.
struct BeaconRecord
{
    std::array<double, FieldSlotCount> values {};
    QString callSigns; // "SOURCE -> DEST  ", 16 characters
    QString tlmNote; // the file name of the log the frame came from
    QString rxTime; // first 19 characters of the reception-time text in force
    std::optional<QDateTime> obcTime; // UTC; empty when no date could be formed
    QString asciiTime; // eight hex groups, each after a space
};
