/*
 * Holds the state the main window draws and rebuilds it from the session's frames. Selecting a
 * field, moving to a position and setting limits all end in showFrame(), which renews the value
 * texts and the limit checks together. The session is kept by reference, so it must outlive the
 * view.
 */
#include "telemetryview.h"

#include "fieldcatalogue.h"

TelemetryView::TelemetryView(const DecoderSession &session, QLocale locale)
    : m_session(session), m_locale(std::move(locale))
{
}

QString TelemetryView::chartTitleFor(int index)
{
    const FieldSpec *entry = fieldSpec(index);
    if (!entry)
        return {};
    const QString caption = fieldCaption(*entry);
    const auto unit = fieldUnit(*entry);
    // A missing unit and an empty one are treated alike, so no title ends in empty brackets.
    if (!unit || unit->isEmpty())
        return caption;
    return caption + QStringLiteral(" (") + *unit + QLatin1Char(')');
}

void TelemetryView::selectField(int index)
{
    m_selected = index;
    m_hasSelection = true;
    m_chartTitle = chartTitleFor(index);
    m_chartFields.setMain(index);
    showFrame();
}

ChartFields::Change TelemetryView::toggleChartField(int index)
{
    return m_chartFields.toggle(index);
}

QString TelemetryView::chartName() const
{
    QString name = m_chartTitle;
    for (const AddedField &a : m_chartFields.added())
        name += QStringLiteral(", ") + chartTitleFor(a.field);
    return name;
}

void TelemetryView::showPosition(std::size_t requested)
{
    const auto count = maximum();
    // The upper bound is at least 1, so an empty load leaves the position at 1 and std::clamp gets
    // a valid range.
    m_position = std::clamp<std::size_t>(requested, 1, std::max<std::size_t>(count, 1));
    // Empty until something was read: a first Open cancelled has counted nothing.
    m_counted = m_counted || count > 0;
    m_counter
        = m_counted ? QStringLiteral("#%1 / %2").arg(count ? m_position : 0).arg(count) : QString();
    showFrame();
}

void TelemetryView::refreshAfterFile()
{
    // Set before showPosition(), so that a file without frames is counted as "#0 / 0" instead of
    // leaving the counter empty.
    m_counted = true;
    selectField(DefaultField);
    // The old position may lie beyond a shorter load; this brings it into range and draws the
    // frame again.
    showPosition(m_position);
}

void TelemetryView::clearValues()
{
    m_texts.values = {};
}

// A load without frames shows nothing rather than what an earlier load left behind.
void TelemetryView::showFrame()
{
    const FrameTable &frames = m_session.frames();
    // Cleared first, so fields without limits, or a position without a frame, keep no check from
    // the frame shown before.
    m_checks = {};
    if (m_position >= 1 && m_position <= frames.count()) {
        const BeaconRecord record = frames.record(m_position);
        m_texts = frameTexts(record, m_locale);
        for (std::size_t f = 0; f < m_checks.size(); ++f) {
            if (m_limits.fields[f])
                m_checks[f] = checkField(m_limits, static_cast<int>(f), record.values[f], m_locale);
        }
    } else {
        m_texts = FrameTexts {};
    }
}

FrameTexts TelemetryView::fileTexts() const
{
    const FrameTable &frames = m_session.frames();
    if (m_position < 1 || m_position > frames.count())
        return {};
    return frameTexts(frames.record(m_position), m_locale, latin1NumberSigns(m_locale));
}

void TelemetryView::setLimits(LimitTable limits)
{
    m_limits = std::move(limits);
    showFrame();
}
