/*
 * Steps each field that has limits through the frames of a table, and keeps the alarm states
 * together with the operator's shelvings. setLimits() comes first, since reset() builds the watch
 * list from the limits held. examine() then carries on from the last frame it saw. shown(),
 * alarmOf() and waiting() return pointers into m_watched, good only until the next reset, which
 * examine() may itself cause.
 */
#include "alarmmodel.h"

#include "beacondecoder.h"
#include "fieldcatalogue.h"
#include "frametimes.h"
#include "limitcrossings.h"
#include "valuetexts.h"

#include <algorithm>

namespace {

// Frames decoded per column at a time: half a megabyte of values, however long the load.
constexpr std::size_t BlockFrames = 65536;

} // namespace

// The bound is worked out again from the event's value, so the limits passed must be those in
// force when it was found. A cleared alarm needs no check.
QString alarmEventText(const AlarmEvent &event, const LimitTable &limits, const QLocale &locale)
{
    LimitCrossing c;
    c.frame = event.frame;
    c.obcTime = obcMomentText(event.obcSeconds);
    c.field.field = event.field;
    if (const FieldSpec *entry = fieldSpec(event.field)) {
        c.field.caption = fieldCaption(*entry);
        c.field.unit = fieldUnit(*entry).value_or(QString());
    }
    c.field.value = valueText(event.field, event.value, locale);
    if (event.change == AlarmChange::Cleared) {
        c.field.crossed = QStringLiteral("back within limits");
    } else {
        const LimitCheck check = checkField(limits, event.field, event.value, locale);
        c.field.state = check.state;
        c.field.crossed = check.crossed;
    }
    return crossingText(c);
}

void AlarmModel::setLimits(const LimitTable &limits)
{
    m_limits = limits;
    reset();
}

void AlarmModel::reset()
{
    // Fields are added by rising index, which examine() relies on to order the events of one
    // frame. A field needs both a decode rule and limits to be watched.
    m_watched.clear();
    for (int field = 0; field < FieldSlotCount; ++field) {
        const DecodeRule *rule = decodeRuleFor(field);
        const auto &limits = m_limits.fields[static_cast<std::size_t>(field)];
        if (rule && limits)
            m_watched.push_back({FieldAlarm(field, *limits), rule, 0});
    }
    m_examined = 0;
}

std::vector<AlarmEvent> AlarmModel::examine(const FrameTable &frames)
{
    // With 500 frames examined and only 200 in the table, all alarms start over at frame 1. The
    // rewrite counter catches a table refilled to the same length or beyond.
    if (frames.count() < m_examined || frames.rewrites() != m_rewrites)
        reset();
    m_rewrites = frames.rewrites();
    std::vector<AlarmEvent> events;
    const std::size_t count = frames.count();
    // Frames count from 1. A first load of 100000 runs as 1 to 65536 and 65537 to 100000; without
    // new frames the loop does not run.
    for (std::size_t first = m_examined + 1; first <= count; first += BlockFrames) {
        const std::size_t last = std::min(count, first + BlockFrames - 1);
        const std::size_t start = events.size();
        m_column.resize(last - first + 1);
        m_seconds.resize(m_column.size());
        for (std::size_t i = 0; i < m_seconds.size(); ++i)
            m_seconds[i] = obcSecondsOf(frames, first + i);
        for (Watched &w : m_watched) {
            frames.column(*w.rule, first, last, m_column.data());
            for (std::size_t i = 0; i < m_column.size(); ++i) {
                const std::size_t frame = first + i;
                const AlarmChange change = w.alarm.step(m_column[i], frame, m_seconds[i]);
                if (change == AlarmChange::None)
                    continue;
                // crossings() is read after step(), so 1 means this is the first rise.
                const bool news = change == AlarmChange::Worsened
                    || (change == AlarmChange::Rose && w.alarm.crossings() == 1);
                events.push_back({change, w.alarm.field(), w.alarm.condition(), frame, m_seconds[i],
                                  m_column[i], news});
            }
        }
        // Found field by field; told in frame order, the fields of one frame by index.
        const auto from = events.begin() + static_cast<std::ptrdiff_t>(start);
        // Sorting each block's events is enough, as later blocks hold only later frames. Stability
        // keeps fields in index order: field 3 in frames 10 and 12 and field 5 in frame 10 come
        // out as 10/3, 10/5, 12/3.
        std::stable_sort(from, events.end(), [](const AlarmEvent &a, const AlarmEvent &b) {
            return a.frame < b.frame;
        });
    }
    m_examined = count;
    // Numbered after sorting, so that the order follows the frames and not the field index. A
    // field with several news events keeps the number of its last one.
    for (const AlarmEvent &e : events) {
        if (e.news) {
            for (Watched &w : m_watched)
                if (w.alarm.field() == e.field)
                    w.order = ++m_order;
        }
    }
    return events;
}

std::vector<const FieldAlarm *> AlarmModel::shown() const
{
    std::vector<const Watched *> listed;
    for (const Watched &w : m_watched)
        if (w.alarm.isShown())
            listed.push_back(&w);
    std::sort(listed.begin(), listed.end(),
              [](const Watched *a, const Watched *b) { return a->order < b->order; });
    std::vector<const FieldAlarm *> out;
    out.reserve(listed.size());
    for (const Watched *w : listed)
        out.push_back(&w->alarm);
    return out;
}

// Finds any watched field, whether its alarm is listed or not; null for a field that is not
// watched.
const FieldAlarm *AlarmModel::alarmOf(int field) const
{
    for (const Watched &w : m_watched)
        if (w.alarm.field() == field)
            return &w.alarm;
    return nullptr;
}

void AlarmModel::acknowledge(int field)
{
    for (Watched &w : m_watched)
        if (w.alarm.field() == field)
            w.alarm.acknowledge();
}

void AlarmModel::acknowledgeAll()
{
    for (Watched &w : m_watched)
        w.alarm.acknowledge();
}

// An invalid time would mean "until the next Connect" in the map, so it is replaced by the
// present, which ends the shelving at once. A second call replaces the first.
void AlarmModel::shelve(int field, const QDateTime &until)
{
    m_shelved[field] = {until.isValid() ? until : QDateTime::currentDateTimeUtc()};
}

void AlarmModel::shelveUntilConnect(int field)
{
    m_shelved[field] = {QDateTime()};
}

void AlarmModel::unshelve(int field)
{
    m_shelved.erase(field);
}

// Shelvings with an end time outlast a new connection.
void AlarmModel::connected()
{
    std::erase_if(m_shelved, [](const auto &entry) { return !entry.second.until.isValid(); });
}

// Expired shelvings stay in the map and must be passed over: at 12:00, ends of 11:50, 12:30 and
// 12:10 give 12:10. At its exact end a field no longer counts as shelved, as in isShelved().
std::optional<QDateTime> AlarmModel::nextShelfEnd(const QDateTime &now) const
{
    std::optional<QDateTime> next;
    for (const auto &[field, shelf] : m_shelved)
        if (shelf.until.isValid() && now < shelf.until && (!next || shelf.until < *next))
            next = shelf.until;
    return next;
}

bool AlarmModel::isShelved(int field, const QDateTime &now) const
{
    const auto it = m_shelved.find(field);
    return it != m_shelved.end() && (!it->second.until.isValid() || now < it->second.until);
}

// Keeps the order of shown(), so the last entry is the newest; alarmBanner() depends on that.
std::vector<const FieldAlarm *> AlarmModel::waiting(const QDateTime &now) const
{
    std::vector<const FieldAlarm *> out;
    for (const FieldAlarm *a : shown())
        if (!a->isAcknowledged() && !isShelved(a->field(), now))
            out.push_back(a);
    return out;
}
