/*
 * Finds the frames where a field gets worse against its limits. setLimits() picks the fields to
 * watch, examine() reads the frames not yet seen in blocks of columns, and crossing() turns a
 * stored hit into texts. The last state of each field and the number of examined frames carry over
 * between calls, so the same table has to be handed in until a reset, a smaller count or a changed
 * rewrite number starts the search again.
 */
#include "limitcrossings.h"

#include "fieldcatalogue.h"
#include "frametimes.h"
#include "valuetexts.h"

#include <algorithm>

namespace {

// Frames decoded per column at a time when a whole load is examined: half a megabyte of
// values, however long the load.
constexpr std::size_t BlockFrames = 65536;

// Decodes one field of frame n from the two bytes it needs, not the whole frame.
double valueAt(const FrameTable &frames, std::size_t n, const DecodeRule &rule)
{
    // Rule positions count from 1 and byte offsets from 0: position 17 reads offset 16.
    const auto at = static_cast<std::size_t>(rule.position - 1);
    // The second byte is fetched only for readers wider than one byte, so a single-byte field in
    // the last place does not reach past the frame.
    const std::uint8_t next = rule.reader == FieldReader::Byte ? 0 : frames.byte(n, at + 1);
    return scaledValue(rule, rawFieldValue(rule.reader, frames.byte(n, at), next));
}

// Compares the order in which LimitState declares its values, so they must run from mildest to
// worst.
bool isWorse(LimitState state, LimitState than)
{
    return static_cast<int>(state) > static_cast<int>(than);
}

} // namespace

QString crossingText(const LimitCrossing &crossing)
{
    const FieldOutOfLimits &f = crossing.field;
    // The three texts go in with one call, so a percent sign inside one of them is not taken for a
    // place marker.
    QString text = QStringLiteral("frame %1 %2: %3 %4")
                       .arg(crossing.frame)
                       .arg(crossing.obcTime, f.caption, f.value);
    if (!f.unit.isEmpty())
        text += QLatin1Char(' ') + f.unit;
    return text + QLatin1Char(' ') + f.crossed;
}

LimitCrossings::LimitCrossings(QLocale locale) : m_locale(std::move(locale)) { }

void LimitCrossings::setLimits(const LimitTable &limits)
{
    m_limits = limits;
    m_watched.clear();
    for (int field = 0; field < FieldSlotCount; ++field) {
        const DecodeRule *rule = decodeRuleFor(field);
        // examineBlock() dereferences both the rule and the limits unchecked, so this list must be
        // rebuilt whenever m_limits changes.
        if (rule && m_limits.fields[static_cast<std::size_t>(field)])
            m_watched.push_back({field, rule});
    }
    reset();
}

void LimitCrossings::reset()
{
    // Limits and watched fields stay; only what was learned from frames is dropped.
    m_last.fill(LimitState::Normal);
    m_examined = 0;
    m_crossings.clear();
}

FieldOutOfLimits LimitCrossings::describe(int field, double value, const LimitCheck &check) const
{
    FieldOutOfLimits out;
    out.field = field;
    if (const FieldSpec *entry = fieldSpec(field)) {
        out.caption = fieldCaption(*entry);
        out.unit = fieldUnit(*entry).value_or(QString());
    }
    out.value = valueText(field, value, m_locale);
    out.state = check.state;
    out.crossed = check.crossed;
    return out;
}

std::vector<FieldOutOfLimits> LimitCrossings::outOfLimits(const FrameTable &frames,
                                                          std::size_t n) const
{
    std::vector<FieldOutOfLimits> out;
    if (n < 1 || n > frames.count())
        return out;
    for (const Watched &w : m_watched) {
        const double value = valueAt(frames, n, *w.rule);
        const LimitCheck check = checkField(m_limits, w.field, value, m_locale);
        if (check.state != LimitState::Normal)
            out.push_back(describe(w.field, value, check));
    }
    return out;
}

std::size_t LimitCrossings::examine(const FrameTable &frames)
{
    // Fewer frames, or frames written again in other places, are another load to it.
    if (frames.count() < m_examined || frames.rewrites() != m_rewrites)
        reset();
    // Stored after the comparison above, which would otherwise never see a change.
    m_rewrites = frames.rewrites();
    const std::size_t before = m_crossings.size();
    const std::size_t count = frames.count();
    // Both ends of a block are inclusive: 70000 new frames are read as 1 to 65536 and 65537 to
    // 70000.
    for (std::size_t first = m_examined + 1; first <= count; first += BlockFrames)
        examineBlock(frames, first, std::min(count, first + BlockFrames - 1));
    m_examined = count;
    return m_crossings.size() - before;
}

void LimitCrossings::examineBlock(const FrameTable &frames, std::size_t first, std::size_t last)
{
    const std::size_t start = m_crossings.size();
    m_column.resize(last - first + 1);
    for (const Watched &w : m_watched) {
        frames.column(*w.rule, first, last, m_column.data());
        const FieldLimits &limits = *m_limits.fields[static_cast<std::size_t>(w.field)];
        // A reference, so the state outlives the block: a field still in Alarm does not cross
        // again in the first frame of the next one.
        LimitState &previous = m_last[static_cast<std::size_t>(w.field)];
        for (std::size_t i = 0; i < m_column.size(); ++i) {
            const LimitState state = limitState(limits, m_column[i]);
            // Getting better is not stored but does lower the previous state, so a relapse counts
            // again: Normal, Caution, Alarm, Caution, Alarm gives three crossings.
            if (isWorse(state, previous))
                m_crossings.push_back({m_column[i], static_cast<std::uint32_t>(first + i), 0,
                                       static_cast<std::int16_t>(w.field), state});
            previous = state;
        }
    }
    // Found field by field; kept in frame order, fields of one frame by index.
    const auto from = m_crossings.begin() + static_cast<std::ptrdiff_t>(start);
    // The sort must be stable to keep the field order within a frame. Sorting the new tail is
    // enough, as earlier blocks hold lower frame numbers.
    std::stable_sort(from, m_crossings.end(),
                     [](const Stored &a, const Stored &b) { return a.frame < b.frame; });
    // The on-board time is looked up only for frames that crossed.
    for (auto it = from; it != m_crossings.end(); ++it)
        it->obcSeconds = obcSecondsOf(frames, it->frame);
}

LimitCrossing LimitCrossings::crossing(std::size_t i) const
{
    const Stored &s = m_crossings[i];
    LimitCrossing c;
    c.frame = s.frame;
    c.obcTime = obcMomentText(s.obcSeconds);
    // The check is worked out again from the stored value. It matches the stored state because
    // setLimits() empties the list. The index must be below count().
    c.field = describe(s.field, s.value, checkField(m_limits, s.field, s.value, m_locale));
    return c;
}
