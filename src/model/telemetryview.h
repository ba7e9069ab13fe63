#pragma once

#include "chartfields.h"
#include "decodersession.h"
#include "fieldlimits.h"
#include "valuetexts.h"

#include <QLocale>
#include <QString>

#include <cstddef>
#include <optional>

// What the main window shows, kept apart from its widgets: the frame position and counter,
// the value texts of the shown frame, the selected field with its chart title, and the
// status line. The window renders this state and forwards its events here.
class TelemetryView
{
public:
    explicit TelemetryView(const DecoderSession &session, QLocale locale = QLocale::system());

    // A field caption was clicked (or the view chose the field itself after a load).
    void selectField(int index);
    // The scroll bar asks for a frame; the range follows the frame count first.
    void showPosition(std::size_t requested);
    // After every file read: back to the default field, then the counter and the frame.
    void refreshAfterFile();
    // Empties the value boxes, as a new Open command does before its dialog.
    void clearValues();
    // Ctrl+click on a caption: charts the field beside the selected one, or takes it off.
    ChartFields::Change toggleChartField(int index);
    // A new load charts its selected field alone.
    void dropAddedFields() { m_chartFields.clearAdded(); }

    std::size_t position() const { return m_position; }
    std::size_t maximum() const { return m_session.frames().count(); }
    const QString &counterText() const { return m_counter; }
    const FrameTexts &texts() const { return m_texts; }
    // The shown frame's texts as an 8-bit report writes them: number signs the file can hold.
    FrameTexts fileTexts() const;
    // Where each value of the shown frame stands against its limits.
    const std::array<LimitCheck, FieldSlotCount> &limitChecks() const { return m_checks; }
    const LimitTable &limits() const { return m_limits; }
    void setLimits(LimitTable limits);
    // The field last selected: its value box is highlighted and it is charted.
    int selectedField() const { return m_selected; }
    bool hasSelection() const { return m_hasSelection; }
    const QString &chartTitle() const { return m_chartTitle; }
    const ChartFields &chartFields() const { return m_chartFields; }
    // What a screen reader calls the chart: the title of every charted field.
    QString chartName() const;
    const QString &statusText() const { return m_status; }
    void setStatusText(const QString &text) { m_status = text; }
    const QLocale &locale() const { return m_locale; }

    // The chart title for a field: its caption, with the unit in brackets when it has one.
    static QString chartTitleFor(int index);

private:
    void showFrame();

    const DecoderSession &m_session;
    QLocale m_locale;
    std::size_t m_position = 1;
    QString m_counter;
    FrameTexts m_texts;
    LimitTable m_limits;
    std::array<LimitCheck, FieldSlotCount> m_checks {};
    int m_selected = 0;
    bool m_hasSelection = false;
    bool m_counted = false; // a file was read, or frames came: the counter counts
    QString m_chartTitle;
    ChartFields m_chartFields;
    QString m_status;
};
