#pragma once

#include "alarmmodel.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// What the desktop is told of the alarms, paced for a person: one notification per field,
// updated in place; no field updated more often than once in MinimumGapMs, however many
// frames a burst brings (the latest news waits and goes when the gap is over); once more
// than MostFields fields are in alarm at once, one notice for all of them instead
// ("7 fields in alarm"); withdrawn when acknowledged. No widgets and no bus: the window sends
// what this decides (see AlarmNotifier) and asks again at wakeAt().
class AlarmNotices
{
public:
    static constexpr std::int64_t MinimumGapMs = 5000;
    static constexpr int MostFields = 3;
    // The key of the notice that stands for all fields.
    static constexpr int AllFields = -1;

    struct Notice
    {
        int key = 0; // a field, or AllFields
        bool close = false; // withdraw it (acknowledged, or folded into the one for all)
        bool critical = false; // red: kept on screen, heard
        QString summary;
        QString body;
    };

    explicit AlarmNotices(QLocale locale = QLocale::system()) : m_locale(std::move(locale)) { }

    // The alarms changed (new frames, an acknowledgement, shelving) at nowMs, a steady
    // clock's milliseconds: the notices to send, each replacing the one with its key.
    std::vector<Notice> update(const AlarmModel &alarms, const QDateTime &wallNow,
                               std::int64_t nowMs);
    // When update() has news held back by the gap: call it again then.
    std::optional<std::int64_t> wakeAt() const;
    // Everything withdrawn (a new load): the notices to close.
    std::vector<Notice> closeAll();

private:
    struct Sent
    {
        QString text; // summary and body as last sent: unchanged news is no news
        std::int64_t atMs = 0;
        bool held = false; // newer news waits for the gap
    };
    // Offers a notice; sends it when the key's gap allows, else holds it back.
    void offer(const Notice &notice, std::int64_t nowMs, std::vector<Notice> &out);

    QLocale m_locale;
    std::map<int, Sent> m_open; // by key: what the desktop shows
};

// The notice of one field's alarm: "ALARM: Battery Voltage" (red) or "Caution: ..." (yellow),
// its value now, the bound, and how often it crossed since it was raised.
AlarmNotices::Notice alarmNotice(const FieldAlarm &alarm, const LimitTable &limits,
                                 const QLocale &locale);

// What the window's alarm banner shows: the newest alarm waiting for someone, whole, in its
// colour, and how many wait. Empty text: nothing waits and the banner hides.
struct AlarmBannerView
{
    LimitState severity = LimitState::Normal; // the worst of those waiting: red or amber
    QString text; // "ALARM: Battery Voltage 9.10 V above red high 9 V (frame 17)"
    int waiting = 0;
    int newestField = -1; // what Acknowledge acknowledges
};
AlarmBannerView alarmBanner(const AlarmModel &alarms, const QDateTime &wallNow,
                            const QLocale &locale);
