#pragma once

#include "beaconrecord.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// A status field's fixed words. A value that matches no code shows as a number.
struct StatusWord
{
    int field;
    int code;
    std::string_view text;
};

inline constexpr std::array<StatusWord, 26> StatusWords {{
    {0, 0, "BOOT"},      {0, 1, "SAFE"},        {0, 2, "SCIENCE"},     {11, 0, "ISM"},
    {11, 1, "RDM"},      {11, 2, "TRM"},        {11, 3, "NOM"},        {11, 4, "ERR"},
    {17, 1, "OLD"},      {17, 2, "NEW"},        {17, 4, "START WAIT"}, {17, 8, "TT WAIT"},
    {17, 16, "SQ RUN"},  {17, 32, "ERR RECOV"}, {17, 64, "NONE"},      {26, 0, "STOP"},
    {26, 1, "SEARCH"},   {26, 16, "READ"},      {26, 32, "ERR RECOV"}, {26, 64, "WAIT"},
    {26, 128, "RUN"},    {202, 0, "0.5"},       {202, 1, "1"},         {202, 2, "2"},
    {202, 3, "INHIBIT"}, {203, 0, "SIMPLEX"},
}};
// Radio Mode 1 reads "1", which is what its number shows anyway.

// Whether a field has status words, and the word of a value (none when no code matches).
bool hasStatusWords(int field);
std::optional<QString> statusWord(int field, double value);

// How numbers are written. Digits are always Latin (0-9), so the window never mixes digit
// systems; a locale written in Latin digits gives the decimal separator and the minus sign.
struct NumberSigns
{
    QString point = QStringLiteral(".");
    QString minus = QStringLiteral("-");
};
// The locale's own separator and sign, for the screen; for a locale of other digits
// (Arabic, Persian, Bengali) those of latin1NumberSigns, which go with Latin digits.
NumberSigns numberSigns(const QLocale &locale);
// For a file in Latin-1: the locale's separator and sign where Latin-1 holds them (without
// direction marks), else "." and "-". An Arabic locale's "\u066b" would otherwise be "?".
NumberSigns latin1NumberSigns(const QLocale &locale);
// Native digits of any script (Arabic-Indic, Devanagari, ...) as Latin digits.
QString latinDigits(QString text);

// Plain decimal, up to 15 significant digits, no trailing zeros, no grouping.
QString generalNumberText(double value, const QLocale &locale);
QString generalNumberText(double value, const NumberSigns &signs);

// The same text in ASCII with "." and "-", written to out (room for 32 characters); returns
// the length. Fast enough to write millions of values.
std::size_t generalNumberChars(double value, char *out);
// Rounded to two decimals: 25 gives 25.00.
QString twoDecimalText(double value, const QLocale &locale);
QString twoDecimalText(double value, const NumberSigns &signs);
// The display text of one field's value.
QString valueText(int field, double value, const QLocale &locale);
QString valueText(int field, double value, const NumberSigns &signs);
// Short date and long time of the locale, or the short date alone at midnight; Latin digits,
// left to right.
QString generalDateText(const std::optional<QDateTime> &moment, const QLocale &locale);

// Everything the window shows for one frame.
struct FrameTexts
{
    std::array<QString, FieldSlotCount> values; // empty for indices without a value box
    QString callSigns;
    QString rxTime;
    QString obcTime;
    QString asciiTime;
};

FrameTexts frameTexts(const BeaconRecord &record, const QLocale &locale);
// The same with the number signs given (see latin1NumberSigns for files).
FrameTexts frameTexts(const BeaconRecord &record, const QLocale &locale, const NumberSigns &signs);
