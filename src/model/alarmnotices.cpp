/*
 * Words the alarms for desktop and banner, and decides which notifications to send, replace or
 * withdraw. update() lists the notices wanted now, closes open ones that are not among them and
 * passes the rest to offer(), which compares them with what was last sent. m_open records a notice
 * as sent once it is returned, so the caller must deliver all of them. Wall time settles shelving,
 * while the steady nowMs settles the gap.
 */
#include "alarmnotices.h"

#include "fieldcatalogue.h"
#include "frametimes.h"
#include "valuetexts.h"

#include <QStringList>

#include <algorithm>
#include <set>

// The first body line must make sense alone: the notice for all fields and the banner take only
// that line.
AlarmNotices::Notice alarmNotice(const FieldAlarm &alarm, const LimitTable &limits,
                                 const QLocale &locale)
{
    AlarmNotices::Notice n;
    n.key = alarm.field();
    n.critical = alarm.severity() == LimitState::Alarm;
    QString caption = QString::number(alarm.field());
    QString unit;
    if (const FieldSpec *entry = fieldSpec(alarm.field())) {
        caption = fieldCaption(*entry);
        unit = fieldUnit(*entry).value_or(QString());
    }
    n.summary = (n.critical ? QStringLiteral("ALARM: ") : QStringLiteral("Caution: ")) + caption;
    QString value = valueText(alarm.field(), alarm.value(), locale);
    if (!unit.isEmpty())
        value += QLatin1Char(' ') + unit;
    const LimitCheck check = checkField(limits, alarm.field(), alarm.value(), locale);
    QStringList lines;
    // An alarm can still be on while its value crosses no bound; it then reads "near its bound".
    lines << (alarm.condition() == LimitState::Normal
                  ? QStringLiteral("%1, back within limits").arg(value)
                  : QStringLiteral("%1 %2").arg(
                      value,
                      check.crossed.isEmpty() ? QStringLiteral("near its bound") : check.crossed));
    lines << QStringLiteral("frame %1, on board %2")
                 .arg(alarm.valueFrame())
                 .arg(obcMomentText(alarm.lastSeconds()));
    if (alarm.crossings() > 1)
        lines << QStringLiteral("crossed %1 times since frame %2")
                     .arg(alarm.crossings())
                     .arg(alarm.firstFrame());
    n.body = lines.join(QLatin1Char('\n'));
    return n;
}

std::vector<AlarmNotices::Notice> AlarmNotices::update(const AlarmModel &alarms,
                                                       const QDateTime &wallNow, std::int64_t nowMs)
{
    const auto waiting = alarms.waiting(wallNow);
    std::vector<Notice> wanted;
    // With four alarms waiting, only the key AllFields is wanted, so the loop below closes the
    // single ones. Back at three, it closes the common notice and each field is offered afresh.
    if (static_cast<int>(waiting.size()) > MostFields) {
        Notice all;
        all.key = AllFields;
        all.summary = QStringLiteral("%1 fields in alarm").arg(waiting.size());
        QStringList lines;
        // The newest first: a notification shows its first lines.
        for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) {
            const Notice one = alarmNotice(**it, alarms.limits(), m_locale);
            all.critical = all.critical || one.critical;
            lines << one.summary + QStringLiteral(": ") + one.body.section(QLatin1Char('\n'), 0, 0);
        }
        all.body = lines.join(QLatin1Char('\n'));
        wanted.push_back(all);
    } else {
        for (const FieldAlarm *a : waiting)
            wanted.push_back(alarmNotice(*a, alarms.limits(), m_locale));
    }

    std::vector<Notice> out;
    std::set<int> keys;
    for (const Notice &n : wanted)
        keys.insert(n.key);
    // Withdrawn at once: an acknowledged alarm leaves the desktop when it leaves the window.
    for (auto it = m_open.begin(); it != m_open.end();) {
        if (keys.count(it->first)) {
            ++it;
            continue;
        }
        // Erasing the entry also forgets its gap: a key that comes back is sent at once.
        Notice gone;
        gone.key = it->first;
        gone.close = true;
        out.push_back(gone);
        it = m_open.erase(it);
    }
    for (const Notice &n : wanted)
        offer(n, nowMs, out);
    return out;
}

void AlarmNotices::offer(const Notice &notice, std::int64_t nowMs, std::vector<Notice> &out)
{
    // The summary carries ALARM or Caution, so a change of severity alone counts as new text.
    const QString text = notice.summary + QLatin1Char('\n') + notice.body;
    const auto it = m_open.find(notice.key);
    if (it == m_open.end()) {
        m_open[notice.key] = {text, nowMs, false};
        out.push_back(notice);
        return;
    }
    Sent &sent = it->second;
    // The news went back to what the desktop already shows, so nothing is left to wait for.
    if (sent.text == text) {
        sent.held = false;
        return;
    }
    // Sent at 10000, a change at 12000 is held and one at 15000 goes out. atMs stays put
    // meanwhile, so a steady stream cannot postpone the notice. The held text is not stored; the
    // next update() words it from the alarms as they are then.
    if (nowMs - sent.atMs < MinimumGapMs) {
        sent.held = true;
        return;
    }
    sent = {text, nowMs, false};
    out.push_back(notice);
}

// The earliest end among the held keys: last sent at 10000 and 12000, they give 15000. Empty when
// nothing is held.
std::optional<std::int64_t> AlarmNotices::wakeAt() const
{
    std::optional<std::int64_t> at;
    for (const auto &[key, sent] : m_open)
        if (sent.held)
            at = std::min(at.value_or(sent.atMs + MinimumGapMs), sent.atMs + MinimumGapMs);
    return at;
}

// With m_open emptied, the next update() sends without regard to earlier gaps.
std::vector<AlarmNotices::Notice> AlarmNotices::closeAll()
{
    std::vector<Notice> out;
    for (const auto &[key, sent] : m_open) {
        Notice gone;
        gone.key = key;
        gone.close = true;
        out.push_back(gone);
    }
    m_open.clear();
    return out;
}

AlarmBannerView alarmBanner(const AlarmModel &alarms, const QDateTime &wallNow,
                            const QLocale &locale)
{
    AlarmBannerView view;
    const auto waiting = alarms.waiting(wallNow);
    if (waiting.empty())
        return view;
    view.waiting = static_cast<int>(waiting.size());
    // Compares the enum's numbers, so LimitState must rise with gravity. The colour may come from
    // another field than the text: an older red alarm keeps the banner red above a newer
    // "Caution".
    for (const FieldAlarm *a : waiting)
        if (static_cast<int>(a->severity()) > static_cast<int>(view.severity))
            view.severity = a->severity();
    const FieldAlarm &newest = *waiting.back();
    view.newestField = newest.field();
    const AlarmNotices::Notice n = alarmNotice(newest, alarms.limits(), locale);
    view.text = QStringLiteral("%1 %2 (frame %3)")
                    .arg(n.summary, n.body.section(QLatin1Char('\n'), 0, 0))
                    .arg(newest.valueFrame());
    return view;
}
