/*
 * Turns the text of a limits file into bounds per field and judges values against them. loadLimits
 * reads the bytes, forEachLimitLine picks the lines of one section, and parseLimits splits each at
 * its "=" into a field and the bounds that parseLimitBounds reads. A helper that fails returns
 * nothing and puts the reason in problem; the caller adds file and line number and goes on with
 * the next line. The checks keep no state between calls: they judge each value alone and leave
 * riseAfter and deadband aside.
 */
#include "fieldlimits.h"

#include "fieldcatalogue.h"
#include "systemfile.h"
#include "valuetexts.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <functional>

// Looks at the limits only: a table whose lines were all skipped is empty although it has
// problems.
bool LimitTable::isEmpty() const
{
    return std::none_of(fields.begin(), fields.end(), [](const auto &f) { return f.has_value(); });
}

namespace {

// The field a line names: its index, or a caption only one field has.
std::optional<int> fieldNamed(const QString &name, QString &problem)
{
    bool isNumber = false;
    const int index = name.toInt(&isNumber);
    // A whole number is taken as an index and never compared with the captions, so an unknown
    // index fails here.
    if (isNumber) {
        if (fieldSpec(index))
            return index;
        problem = QStringLiteral("no field has the index %1").arg(index);
        return std::nullopt;
    }
    std::optional<int> found;
    int matches = 0;
    // The loop does not stop at the first match, because a caption that several fields share has
    // to be refused rather than given to one of them.
    for (const auto &entry : FieldCatalogue) {
        if (fieldCaption(entry).compare(name, Qt::CaseInsensitive) == 0) {
            found = entry.index;
            ++matches;
        }
    }
    if (matches == 1)
        return found;
    problem = matches == 0 ? QStringLiteral("no field is called \"%1\"").arg(name)
                           : QStringLiteral("%1 fields are called \"%2\"; name one by its index")
                                 .arg(matches)
                                 .arg(name);
    return std::nullopt;
}

// "after=3" or "deadband=0.5" after the bounds, into limits; false, with problem, when the
// item is neither or its number is out of place.
bool alarmItem(const QString &item, FieldLimits &limits, QString &problem)
{
    const auto eq = item.indexOf(QLatin1Char('='));
    const QString key = item.left(eq).trimmed().toLower();
    const QString number = item.mid(eq + 1).trimmed();
    bool ok = false;
    // eq > 0 asks for a key before the "=", so "=3" ends at the last message. When an item is
    // given twice, the later one overwrites the earlier.
    if (eq > 0 && key == QLatin1String("after")) {
        const int n = number.toInt(&ok);
        if (!ok || n < 1 || n > 1000000) {
            problem = QStringLiteral("after= needs a whole number of samples from 1; found \"%1\"")
                          .arg(number);
            return false;
        }
        limits.riseAfter = n;
        return true;
    }
    if (eq > 0 && key == QLatin1String("deadband")) {
        const double d = QLocale::c().toDouble(number, &ok);
        if (!ok || !std::isfinite(d) || d < 0) {
            problem = QStringLiteral("deadband= needs a number from 0; found \"%1\"").arg(number);
            return false;
        }
        limits.deadband = d;
        return true;
    }
    problem = QStringLiteral("\"%1\" after the bounds is neither after=N nor deadband=D")
                  .arg(item.trimmed());
    return false;
}

} // namespace

std::optional<FieldLimits> parseLimitBounds(const QString &text, QString &problem)
{
    QStringList parts = text.split(QLatin1Char(','));
    auto isItem = [](const QString &p) {
        return p.contains(QLatin1Char('='));
    };
    // The four bounds first, the alarm's items after them.
    const auto given = std::count_if(parts.begin(), parts.end(), std::not_fn(isItem));
    // Counting the parts without "=" is not enough: "1, 2, after=3, 3, 4" has four of them, but an
    // item stands among the first four parts. The count is tested first, which also ensures that
    // begin() + 4 is within the list.
    if (given != 4 || std::any_of(parts.begin(), parts.begin() + 4, isItem)) {
        problem = QStringLiteral("needs four bounds (red low, yellow low, yellow high, red high), "
                                 "some of them empty; found %1")
                      .arg(given);
        return std::nullopt;
    }
    const QStringList items = parts.mid(4);
    parts = parts.mid(0, 4);
    std::array<std::optional<double>, 4> bounds;
    for (std::size_t i = 0; i < 4; ++i) {
        const QString part = parts[static_cast<qsizetype>(i)].trimmed();
        if (part.isEmpty())
            continue;
        bool ok = false;
        const double v = QLocale::c().toDouble(part, &ok);
        if (!ok || !std::isfinite(v)) {
            problem = QStringLiteral("\"%1\" is not a number").arg(part);
            return std::nullopt;
        }
        bounds[i] = v;
    }
    // ",,," has its four parts, all empty, and gets as far as this.
    if (std::none_of(bounds.begin(), bounds.end(), [](const auto &b) { return b.has_value(); })) {
        problem = QStringLiteral("no bound given");
        return std::nullopt;
    }
    // Each bound at or above the ones before it: a yellow band inside the red one.
    std::optional<double> below;
    // An empty bound is passed over and the next compared with the last one given: in "3, , 8, 9"
    // the 8 is held against the 3. Equal bounds are allowed.
    for (const auto &b : bounds) {
        if (!b)
            continue;
        if (below && *b < *below) {
            problem = QStringLiteral("bounds must not decrease from red low to red high");
            return std::nullopt;
        }
        below = b;
    }
    // The order follows the members of FieldLimits; riseAfter and deadband keep their defaults of
    // 1 and 0 unless an item sets them.
    FieldLimits limits {bounds[0], bounds[1], bounds[2], bounds[3]};
    for (const QString &item : items)
        if (!alarmItem(item, limits, problem))
            return std::nullopt;
    return limits;
}

void forEachLimitLine(const QByteArray &content, const QString &section,
                      const std::function<void(int, const QString &)> &take)
{
    QString text = QString::fromUtf8(content);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString in; // the section the lines are in, empty before the first
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // The comment is cut before the heading is looked for, so "[id] # note" still opens a
        // section.
        if (const auto hash = line.indexOf(QLatin1Char('#')); hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            in = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        // The number counts from 1 and includes blank, comment and heading lines, so it matches
        // what an editor shows. A section that appears twice gives the lines of both places.
        if (!line.isEmpty() && in.compare(section, Qt::CaseInsensitive) == 0)
            take(static_cast<int>(i + 1), line);
    }
}

LimitTable parseLimits(const QByteArray &content, const QString &fileName)
{
    LimitTable table;
    // Lines under a [section] are another satellite's.
    forEachLimitLine(content, {}, [&](int number, const QString &line) {
        QString problem;
        // The first "=" ends the field's name; those of "after=3" or "deadband=0.5" stay in the
        // part for parseLimitBounds.
        const auto eq = line.indexOf(QLatin1Char('='));
        std::optional<int> field;
        std::optional<FieldLimits> limits;
        if (eq < 0)
            problem = QStringLiteral("expected FIELD = red low, yellow low, yellow high, red high");
        else if ((field = fieldNamed(line.left(eq).trimmed(), problem)))
            limits = parseLimitBounds(line.mid(eq + 1), problem);
        // A line that fails leaves alone what an earlier line set for the same field.
        if (field && limits)
            table.fields[static_cast<std::size_t>(*field)] = limits;
        else
            table.problems << QStringLiteral("%1 line %2: %3 (skipped)")
                                  .arg(fileName)
                                  .arg(number)
                                  .arg(problem);
    });
    return table;
}

QByteArray limitsFileContent(const QString &path, QString &problem)
{
    // A regular file only, opened without waiting, as conf.ini is.
    const ReadOnlyFile opened(path);
    // problem stays untouched here, which is how a caller tells a file that could not be opened
    // from one that is not readable as a regular file.
    if (!opened.isOpen())
        return {};
    QFile file;
    // DontCloseHandle leaves the descriptor to opened, which is declared first and so outlives the
    // QFile.
    if (!opened.isRegular()
        || !file.open(opened.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        problem = QStringLiteral("%1 is not a readable file; no limits are active")
                      .arg(QFileInfo(path).fileName());
        return {};
    }
    // At most 1 MiB (1 << 20 bytes) is read; limits further down are not seen.
    return file.read(1 << 20);
}

LimitTable loadLimits(const QString &path)
{
    QString problem;
    const QByteArray content = limitsFileContent(path, problem);
    if (!problem.isEmpty()) {
        LimitTable table;
        table.problems << problem;
        return table;
    }
    return parseLimits(content, QFileInfo(path).fileName());
}

LimitCheck checkLimits(const FieldLimits &limits, double value, const QString &unit,
                       const QLocale &locale)
{
    auto crossed = [&](LimitState state, const char *which, double bound) {
        QString text = QLatin1String(which) + QLatin1Char(' ') + generalNumberText(bound, locale);
        if (!unit.isEmpty())
            text += QLatin1Char(' ') + unit;
        return LimitCheck {state, text};
    };
    // A NaN compares false everywhere and stays normal.
    if (limits.redLow && value < *limits.redLow)
        return crossed(LimitState::Alarm, "below red low", *limits.redLow);
    if (limits.redHigh && value > *limits.redHigh)
        return crossed(LimitState::Alarm, "above red high", *limits.redHigh);
    if (limits.yellowLow && value < *limits.yellowLow)
        return crossed(LimitState::Caution, "below yellow low", *limits.yellowLow);
    if (limits.yellowHigh && value > *limits.yellowHigh)
        return crossed(LimitState::Caution, "above yellow high", *limits.yellowHigh);
    return {};
}

LimitState limitState(const FieldLimits &limits, double value)
{
    // Must keep the comparisons and the order of checkLimits, or the two would disagree about the
    // same value.
    if ((limits.redLow && value < *limits.redLow) || (limits.redHigh && value > *limits.redHigh))
        return LimitState::Alarm;
    if ((limits.yellowLow && value < *limits.yellowLow)
        || (limits.yellowHigh && value > *limits.yellowHigh))
        return LimitState::Caution;
    return LimitState::Normal;
}

LimitCheck checkField(const LimitTable &table, int field, double value, const QLocale &locale)
{
    if (field < 0 || field >= static_cast<int>(FieldSlotCount))
        return {};
    const auto &limits = table.fields[static_cast<std::size_t>(field)];
    if (!limits)
        return {};
    const FieldSpec *entry = fieldSpec(field);
    // Without a catalogue entry or a unit the check still runs, and the text names the bound
    // without a unit.
    const auto unit = entry ? fieldUnit(*entry) : std::nullopt;
    return checkLimits(*limits, value, unit.value_or(QString()), locale);
}
