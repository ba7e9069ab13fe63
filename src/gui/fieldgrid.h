#pragma once

#include "fieldcaption.h"
#include "valuebox.h"
#include "valuetexts.h"

#include <QObject>

#include <array>

class QButtonGroup;
class QLabel;
class QWidget;

// The grid of named fields: one caption button, value box and (where the field has one)
// unit label per catalogue entry, placed in the three group boxes. One exclusive button
// group spans all three, so at most one field is selected in the whole window.
class FieldGrid : public QObject
{
    Q_OBJECT
public:
    explicit FieldGrid(QWidget *window);

    FieldCaption *option(int index) const;
    ValueBox *valueBox(int index) const;
    QLabel *unitLabel(int index) const; // nullptr for a field without a unit label

    // Writes the catalogue's captions and units into the controls again.
    void resetCaptions();
    void setTexts(const FrameTexts &texts);
    // White boxes with the selected one light yellow; before any selection, window grey.
    void setHighlight(bool active, int selected);
    void setSelected(int index);
    // Marks the boxes whose values are beyond their limits.
    void setLimitChecks(const std::array<LimitCheck, FieldSlotCount> &checks);

signals:
    void fieldClicked(int index);
    // A caption clicked with Ctrl: the selection stays as it was.
    void fieldCtrlClicked(int index);

private:
    struct Controls
    {
        FieldCaption *option = nullptr;
        ValueBox *value = nullptr;
        QLabel *unit = nullptr;
    };
    std::array<Controls, FieldSlotCount> m_controls {};
    QButtonGroup *m_buttons;
    QLabel *m_callSigns;
};
