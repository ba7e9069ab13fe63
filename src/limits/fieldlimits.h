#pragma once

#include "beaconrecord.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// Safe ranges of a field, as mission control software keeps them: inside the yellow bounds
// all is well, beyond one a caution, beyond a red bound an alarm. Any bound may be missing.
struct FieldLimits
{
    std::optional<double> redLow;
    std::optional<double> yellowLow;
    std::optional<double> yellowHigh;
    std::optional<double> redHigh;
    // An alarm on the field rises once the value has been beyond a bound for riseAfter
    // samples in a row, and clears only once it is back inside by the deadband.
    int riseAfter = 1;
    double deadband = 0;
};

// One byte: a load's crossings keep one each.
enum class LimitState : std::uint8_t { Normal, Caution, Alarm };

struct LimitCheck
{
    LimitState state = LimitState::Normal;
    QString crossed; // "above yellow high 8.2 V"; empty when normal
};

// The limits of every field that has some, and what was wrong with the file's other lines.
struct LimitTable
{
    std::array<std::optional<FieldLimits>, FieldSlotCount> fields {};
    QStringList problems; // one text per line that was skipped
    bool isEmpty() const;
};

// One line per field: FIELD = red_low, yellow_low, yellow_high, red_high, and after them, if
// wanted, "after=N" (an alarm rises after N samples in a row beyond a bound; 1 when not
// given) and "deadband=D" (it clears only once the value is back inside by D; 0). FIELD is a
// field index or its caption (any letter case); a bound may be empty; numbers are written
// with "." whatever the regional settings. "#" starts a comment. Lines end with CR LF, CR or
// LF. A line that cannot be used is skipped and named in problems; the last line for a
// field wins. Lines after a "[id]" line are the limits of the satellite whose definition
// has that id (see namedlimits.h), not Corvex's.
LimitTable parseLimits(const QByteArray &content,
                       const QString &fileName = QStringLiteral("limits.ini"));
// The bounds and alarm items after a line's "=": nothing, with problem, when they cannot be
// used.
std::optional<FieldLimits> parseLimitBounds(const QString &text, QString &problem);
// The lines of a limits file in a section: those after a "[section]" line (any letter case)
// up to the next, or for an empty section those before the first. Comments and blank lines
// are left out; each comes with its line number.
void forEachLimitLine(const QByteArray &content, const QString &section,
                      const std::function<void(int, const QString &)> &take);
// A limits file's bytes: nothing for a missing file, nothing with problem for one that is
// not a readable regular file.
QByteArray limitsFileContent(const QString &path, QString &problem);
// Reads the file; a missing file gives no limits and no problem.
LimitTable loadLimits(const QString &path);

// Where value stands; equal to a bound is still inside it. The text names the bound with
// the field's unit, numbers as the window writes them.
LimitCheck checkLimits(const FieldLimits &limits, double value, const QString &unit,
                       const QLocale &locale);
// The state alone, without a text: cheap enough for every frame of a load.
LimitState limitState(const FieldLimits &limits, double value);
// The same for one field of a table, Normal where the field has no limits.
LimitCheck checkField(const LimitTable &table, int field, double value, const QLocale &locale);
