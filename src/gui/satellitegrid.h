#pragma once

#include "fieldlimits.h"
#include "satelliteview.h"

#include <QWidget>

#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QRadioButton;

// The fields of a satellite in the boxes of their groups: a caption that selects the field,
// a value box and the unit, laid out by the window's layouts so any number of fields fits.
// One exclusive button group spans every box.
class SatelliteGrid : public QWidget
{
    Q_OBJECT
public:
    SatelliteGrid(const Satellite &satellite, const std::vector<SatelliteGroup> &groups,
                  QWidget *parent = nullptr);

    void setTexts(const std::vector<QString> &texts, const std::vector<LimitCheck> &checks);
    void setSelected(int field);
    QRadioButton *caption(int field) const
    {
        return m_fields[static_cast<std::size_t>(field)].caption;
    }
    QLineEdit *valueBox(int field) const { return m_fields[static_cast<std::size_t>(field)].value; }

signals:
    void fieldClicked(int field);

private:
    struct Controls
    {
        QRadioButton *caption = nullptr;
        QLineEdit *value = nullptr;
        QLabel *unit = nullptr;
    };
    std::vector<Controls> m_fields;
    QButtonGroup *m_buttons;
};
