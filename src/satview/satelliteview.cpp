/*
 * Holds the state behind a window on one satellite's frames: the load, the frame shown, its texts
 * and limit checks, the alarm lines and the chart's values. Frames are kept as raw bytes and
 * decoded again on demand, so showing, charting and watching share the same working objects and
 * overwrite each other's results. Changing the load or the limits runs the alarms over the frames
 * from the start, then decodes the shown frame again; live frames are only added to that run.
 * Positions count from 1, with 0 for no frame.
 */
#include "satelliteview.h"

#include "satellitealarms.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

// Groups stand in the order of their first field, and a field joins its group even when others lie
// between. Fields grouped A, B, A give A with 0 and 2, and B with 1. The numbers are indexes into
// the satellite's fields.
std::vector<SatelliteGroup> satelliteGroups(const Satellite &satellite)
{
    std::vector<SatelliteGroup> groups;
    const std::vector<KsField> &fields = satellite.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        QString name = fields[i].shown.group;
        // A field without a group of its own is listed under its type's name.
        if (name.isEmpty())
            name = fields[i].typeName;
        auto g = std::find_if(groups.begin(), groups.end(),
                              [&name](const SatelliteGroup &s) { return s.name == name; });
        if (g == groups.end())
            g = groups.insert(groups.end(), SatelliteGroup {name, {}});
        g->fields.push_back(static_cast<int>(i));
    }
    return groups;
}

QString shownValue(const KsField &field, const KsValue &value, const QLocale &regional)
{
    // The regional signs, never a group separator: a value reads as one number.
    QLocale locale = regional;
    locale.setNumberOptions(regional.numberOptions() | QLocale::OmitGroupSeparator);
    // Takes formats of one or two decimals digits such as "%.2f", which shows 3.14159 as 3.14 with
    // a point locale. Others, such as "%5.1f", do not match and the value is written in its
    // shortest form.
    static const QRegularExpression decimals(QStringLiteral("^%\\.(\\d{1,2})([fe])$"));
    const QString &format = field.shown.format;
    if (const auto *d = std::get_if<double>(&value)) {
        if (const auto m = decimals.match(format); m.hasMatch())
            return locale.toString(*d, m.captured(2).at(0).toLatin1(), m.captured(1).toInt());
        if (!std::isfinite(*d))
            return QString::fromUtf8(valueText(field, value));
        return locale.toString(*d, 'g', QLocale::FloatingPointShortest);
    }
    const auto *integer = std::get_if<std::int64_t>(&value);
    // A labelled integer skips both the hexadecimal form and the sign change and goes to valueText
    // below.
    const bool labelled = integer && field.labels && field.labels->count(*integer);
    if (isInteger(value) && !labelled) {
        if (format == QLatin1String("%x") || format == QLatin1String("%X")) {
            // Taken as unsigned 64 bits, so a negative value shows as its two's complement: -1
            // with "%x" gives 0xffffffffffffffff. The prefix is added after the upper-casing and
            // keeps its small x.
            const auto bits = static_cast<std::uint64_t>(integerOf(value));
            const QString hex = QString::number(bits, 16);
            return QStringLiteral("0x") + (format == QLatin1String("%X") ? hex.toUpper() : hex);
        }
        QString text = QString::fromUtf8(valueText(field, value));
        // Only a leading hyphen is a sign here; the locale's own may be a different character.
        if (text.startsWith(QLatin1Char('-')))
            text.replace(0, 1, locale.negativeSign());
        return text;
    }
    return QString::fromUtf8(valueText(field, value));
}

// Gives the shown text with signs a Latin-1 file can hold. A locale's minus U+2212 becomes "-",
// while a decimal comma fits and stays.
QString fileValue(const KsField &field, const KsValue &value, const QLocale &locale)
{
    QString text = shownValue(field, value, locale);
    // Labels aside, a value that is no number has no signs to replace, and its text must not be
    // altered.
    if (!isNumber(value))
        return text;
    const auto fits = [](const QString &sign) {
        return std::all_of(sign.begin(), sign.end(), [](QChar c) { return c.unicode() < 0x100; });
    };
    if (!fits(locale.negativeSign()))
        text.replace(locale.negativeSign(), QStringLiteral("-"));
    if (!fits(locale.decimalPoint()))
        text.replace(locale.decimalPoint(), QStringLiteral("."));
    if (!fits(locale.exponential()))
        text.replace(locale.exponential(), QStringLiteral("e"));
    return text;
}

SatelliteView::SatelliteView(const Satellite &satellite, QLocale locale)
    : m_satellite(satellite), m_locale(std::move(locale)), m_groups(satelliteGroups(satellite))
{
    // One place per field from the start, so texts and checks can be indexed by field before a
    // load is set.
    m_texts.resize(satellite.fields().size());
    m_checks.resize(satellite.fields().size());
}

void SatelliteView::setLimits(NamedLimits limits)
{
    // The limits are stored first because the new watch is made from them, and the frame is shown
    // last because its checks use them too.
    m_limits = std::move(limits);
    findAlarms();
    showFrame();
}

void SatelliteView::setLoad(SatelliteLoad load)
{
    m_load = std::move(load);
    // A new load opens at its first frame.
    m_position = m_load.frames.empty() ? 0 : 1;
    findAlarms();
    showFrame();
}

void SatelliteView::showPosition(std::size_t n)
{
    if (m_load.frames.empty())
        return;
    // Positions outside the load go to the nearest end: of 10 frames, 0 shows the first and 99 the
    // last.
    m_position = std::clamp<std::size_t>(n, 1, m_load.frames.size());
    showFrame();
}

void SatelliteView::showFrame()
{
    const std::vector<KsField> &fields = m_satellite.fields();
    // Cleared before reading, so a frame that fails to read shows blanks instead of the previous
    // frame's values.
    std::fill(m_texts.begin(), m_texts.end(), QString());
    std::fill(m_checks.begin(), m_checks.end(), LimitCheck {});
    if (m_position == 0)
        return;
    m_satellite.read(m_load.frames[m_position - 1].raw, m_read);
    if (!m_read.ok() || !m_read.root)
        return;
    m_satellite.values(*m_read.root, m_values);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        m_texts[i] = shownValue(fields[i], m_values[i], m_locale);
        // The limits may cover fewer fields than the satellite has, as before setLimits is called,
        // so the index is tested first. Fields without limits or without a number keep the default
        // check.
        if (i < m_limits.fields.size() && m_limits.fields[i] && isNumber(m_values[i]))
            m_checks[i] = checkLimits(*m_limits.fields[i], numberOf(m_values[i]),
                                      fields[i].shown.unit, m_locale);
    }
}

std::vector<QString> SatelliteView::fileTexts() const
{
    // Without a shown or readable frame the result still has one text per field, each empty.
    std::vector<QString> texts(m_texts.size());
    if (m_position == 0)
        return texts;
    // Charting and the alarms read other frames into the same objects since.
    m_satellite.read(m_load.frames[m_position - 1].raw, m_read);
    if (!m_read.ok() || !m_read.root)
        return texts;
    m_satellite.values(*m_read.root, m_values);
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = fileValue(m_satellite.fields()[i], m_values[i], m_locale);
    return texts;
}

void SatelliteView::findAlarms()
{
    m_alarmLines.clear();
    // A fresh watch forgets the alarms that stood, so the run from the first frame does not depend
    // on earlier loads or limits.
    m_watch = std::make_unique<SatelliteAlarmWatch>(m_satellite, m_limits);
    examine(0);
}

// Takes the index of the first frame not yet examined. The watch carries its state from frame to
// frame, so the frames must come in order and once each.
void SatelliteView::examine(std::size_t from)
{
    if (!m_watch || m_watch->isEmpty())
        return;
    for (std::size_t i = from; i < m_load.frames.size(); ++i) {
        const SatelliteLoad::Frame &f = m_load.frames[i];
        // An unreadable frame is passed over and leaves the alarms as the frame before it did.
        if (!readFields(f.raw))
            continue;
        // The quick reading gives scalars whose texts may lie in the fields' buffer; the watch
        // takes full values, made here from both.
        m_values.resize(m_fields.values.size());
        for (std::size_t n = 0; n < m_values.size(); ++n)
            m_values[n] = ksValueOf(m_fields.values[n], m_fields.buffer);
        // The index is from 0 but the alarm line's frame number is from 1, like the position
        // shown.
        m_alarmLines << m_watch->examine(i + 1, f.rxTime, m_values);
    }
}

void SatelliteView::startLive(const QString &recording)
{
    SatelliteLoad load;
    load.logs << recording;
    // The recording gets an empty result to keep one result per log, and frames with log index 0
    // find its name.
    load.results.emplace_back();
    setLoad(std::move(load));
}

void SatelliteView::append(std::vector<SatelliteLoad::Frame> frames, bool follow)
{
    // Taken before the new frames are added, so only those are examined.
    const std::size_t from = m_load.frames.size();
    for (SatelliteLoad::Frame &f : frames)
        m_load.frames.push_back(std::move(f));
    examine(from);
    // Following jumps to the newest frame; otherwise the position stays, except that the first
    // frames to arrive show frame 1. At 4 of 10 with 3 more, following shows 13, else 4 remains.
    if (follow || m_position == 0)
        m_position = m_load.frames.empty() ? 0 : (follow ? m_load.frames.size() : 1);
    showFrame();
}

QString SatelliteView::counterText() const
{
    if (m_load.frames.empty())
        return {};
    return QStringLiteral("%1 / %2").arg(m_position).arg(m_load.frames.size());
}

QString SatelliteView::frameLine() const
{
    if (m_position == 0)
        return {};
    const SatelliteLoad::Frame &f = m_load.frames[m_position - 1];
    const QString log = m_load.logs.value(f.log);
    // Only the part after the last slash is shown; a name without one is shown whole.
    const QString name = log.section(QLatin1Char('/'), -1);
    // Both texts go in with one arg call, so a "%1" inside a log's name is not taken for a place
    // to fill.
    return f.rxTime.isEmpty() ? QStringLiteral("no reception time · %1").arg(name)
                              : QStringLiteral("received %1 · %2").arg(f.rxTime, name);
}

void SatelliteView::selectField(int index)
{
    // An index outside the fields is ignored and the earlier selection stays.
    if (index >= 0 && index < static_cast<int>(m_satellite.fields().size()))
        m_selected = index;
}

QString SatelliteView::chartTitle(int field) const
{
    if (field < 0 || field >= static_cast<int>(m_satellite.fields().size()))
        return {};
    const KsField &f = m_satellite.fields()[static_cast<std::size_t>(field)];
    const QString caption = fieldCaption(f);
    return f.shown.unit.isEmpty() ? caption : QStringLiteral("%1 [%2]").arg(caption, f.shown.unit);
}

// Gives one value per frame, so that a value's index is its frame's position less one. A frame
// that cannot be read, or whose field is no number, gives NaN rather than being left out. A field
// index out of range gives an empty list.
std::vector<double> SatelliteView::series(int field) const
{
    std::vector<double> out;
    if (field < 0 || field >= static_cast<int>(m_satellite.fields().size()))
        return out;
    out.reserve(m_load.frames.size());
    const auto i = static_cast<std::size_t>(field);
    for (const SatelliteLoad::Frame &f : m_load.frames) {
        double value = std::numeric_limits<double>::quiet_NaN();
        if (readFields(f.raw) && i < m_fields.values.size()) {
            const KsScalar &v = m_fields.values[i];
            switch (v.kind) {
            case KsScalar::Kind::Integer:
                value = static_cast<double>(v.integer());
                break;
            case KsScalar::Kind::Unsigned:
                value = static_cast<double>(v.bits);
                break;
            case KsScalar::Kind::Float:
                value = v.real();
                break;
            case KsScalar::Kind::Bool:
                // Flags are charted as steps between 0 and 1.
                value = v.boolean() ? 1 : 0;
                break;
            case KsScalar::Kind::None:
            case KsScalar::Kind::Bytes:
            case KsScalar::Kind::Text:
                break;
            }
        }
        out.push_back(value);
    }
    return out;
}

// Overwrites m_fields at each call, so a caller must be done with one frame's values before it
// reads the next.
bool SatelliteView::readFields(const QByteArray &raw) const
{
    return m_satellite.readFields(std::span(reinterpret_cast<const std::uint8_t *>(raw.data()),
                                            static_cast<std::size_t>(raw.size())),
                                  m_fields, *m_scratch);
}

QString SatelliteView::windowTitle() const
{
    return QStringLiteral("%1 - Corvex Telemetry Decoder").arg(m_satellite.title());
}

QString SatelliteView::loadSummary() const
{
    std::size_t passed = 0;
    for (const SatelliteLogResult &r : m_load.results)
        passed += r.file.otherBlocks;
    // An archive is named, while logs are only counted.
    const QString from = m_load.fromArchive && !m_load.logs.isEmpty()
        ? QStringLiteral("the archive ") + m_load.logs.front()
        : QStringLiteral("%1 log(s)").arg(m_load.logs.size());
    QString text = QStringLiteral("%1 frames of %2 from %3, %4 other block(s) passed by")
                       .arg(m_load.frames.size())
                       .arg(m_satellite.title(), from)
                       .arg(passed);
    // Alarms and failures are mentioned only when there are some, and the full stop is added last,
    // whichever parts are present.
    if (!m_alarmLines.isEmpty())
        text += QStringLiteral(", %1 alarm event(s)").arg(m_alarmLines.size());
    if (!m_load.failures.isEmpty())
        text += QStringLiteral("; ") + m_load.failures.join(QStringLiteral("; "));
    return text + QLatin1Char('.');
}
