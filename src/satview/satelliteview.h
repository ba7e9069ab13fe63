#pragma once

#include "fieldlimits.h"
#include "namedlimits.h"
#include "satellite.h"
#include "satellitealarms.h"
#include "satelliteload.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <vector>

// A box of the grid: the fields the definition puts in one group (its -group, else the type
// they are read in), in the fields' order, the groups in the order their first field comes.
struct SatelliteGroup
{
    QString name;
    std::vector<int> fields;
};
std::vector<SatelliteGroup> satelliteGroups(const Satellite &satellite);

// A value as its box shows it: numbers with the regional settings' signs (a -format of
// "%.Nf" gives N decimals, "%x" or "%X" hex), enums by their label, b1 as true or false.
QString shownValue(const KsField &field, const KsValue &value, const QLocale &locale);

// The same as a Latin-1 report writes it: a sign the file cannot hold (a minus of its own)
// as the plain one.
QString fileValue(const KsField &field, const KsValue &value, const QLocale &locale);

// What the window shows of a satellite's load, kept apart from its widgets: the shown frame
// and its counter, its value texts against their limits, the field selected and charted,
// and the alarms the load raised.
class SatelliteView
{
public:
    explicit SatelliteView(const Satellite &satellite, QLocale locale = QLocale::system());

    const Satellite &satellite() const { return m_satellite; }
    const std::vector<SatelliteGroup> &groups() const { return m_groups; }

    // Limits by the fields' order; the load's alarms are found again.
    void setLimits(NamedLimits limits);
    const NamedLimits &limits() const { return m_limits; }
    // A new load: its first frame shown, its alarms found.
    void setLoad(SatelliteLoad load);
    const SatelliteLoad &load() const { return m_load; }
    // A live load: empty at first, its one log the recording frames are read from.
    void startLive(const QString &recording);
    // Frames that arrived join the load and its alarms; with follow the newest is shown.
    void append(std::vector<SatelliteLoad::Frame> frames, bool follow);

    // Frame n (from 1), kept within the load.
    void showPosition(std::size_t n);
    std::size_t position() const { return m_position; }
    std::size_t count() const { return m_load.frames.size(); }
    // "3 / 300"; empty before a load.
    QString counterText() const;
    // Where the shown frame came from: "received 2026-12-14 10:00:05 · kestrel1.kss".
    QString frameLine() const;
    // The shown frame's value texts and where each stands, in the fields' order; empty texts
    // before a load and where the frame has no value.
    const std::vector<QString> &texts() const { return m_texts; }
    const std::vector<LimitCheck> &checks() const { return m_checks; }
    // The shown frame's texts as fileValue writes them.
    std::vector<QString> fileTexts() const;

    void selectField(int index);
    int selectedField() const { return m_selected; }
    // The field's caption, with its unit in brackets when it has one; empty for no field.
    QString chartTitle(int field) const;
    // The field over the load, frame 1 first: NaN where a frame has no number for it. A
    // field no frame gives a number for cannot be charted. Empty for no field (a definition
    // may have none).
    std::vector<double> series(int field) const;

    // Each rise, worsening and clearing of an alarm over the load, as crossingText writes it.
    const QStringList &alarmLines() const { return m_alarmLines; }
    // The window's title: which satellite it shows.
    QString windowTitle() const;
    // The status line after a load: frames, blocks passed by, alarms, logs that failed.
    QString loadSummary() const;

private:
    void showFrame();
    void findAlarms();
    void examine(std::size_t from);

    const Satellite &m_satellite;
    QLocale m_locale;
    std::vector<SatelliteGroup> m_groups;
    NamedLimits m_limits;
    SatelliteLoad m_load;
    std::size_t m_position = 0;
    std::vector<QString> m_texts;
    std::vector<LimitCheck> m_checks;
    int m_selected = 0;
    QStringList m_alarmLines;
    std::unique_ptr<SatelliteAlarmWatch> m_watch;
    // Read again for each frame shown or charted, its objects used again.
    mutable KsRead m_read;
    mutable std::vector<KsValue> m_values;
    // Every frame of a load read for a chart or the alarms: the compiled definition's values.
    bool readFields(const QByteArray &raw) const;
    std::unique_ptr<Satellite::Scratch> m_scratch = std::make_unique<Satellite::Scratch>();
    mutable SatelliteFields m_fields;
};
