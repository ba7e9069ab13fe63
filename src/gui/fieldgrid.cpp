/*
 * Builds a caption, a value box and sometimes a unit label for each catalogue entry, and later
 * writes texts, colours and limit marks into them. The entry's index ties it together: it is the
 * slot in m_controls, the button's id in the group, the number the signals carry and the position
 * in the arrays passed in. The constructor fills the slots first and then sets captions and units
 * through resetCaptions(), which can be called again at any time. Clicks leave as signals; the
 * selection's colours change only when setHighlight() is called.
 */
#include "fieldgrid.h"

#include "fieldcaption.h"
#include "fieldcatalogue.h"
#include "panelstyle.h"
#include "valuebox.h"
#include "windowlayout.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

const QColor WindowGrey(240, 240, 240);
const QColor SelectedYellow(255, 255, 192);

void paintBase(QLineEdit *box, const QColor &color)
{
    QPalette p = box->palette();
    // setHighlight() goes over the whole catalogue each time; a box that already has its colour is
    // spared a new palette.
    if (p.color(QPalette::Base) == color)
        return;
    p.setColor(QPalette::Base, color);
    box->setPalette(p);
}

} // namespace

FieldGrid::FieldGrid(QWidget *window) : QObject(window), m_buttons(new QButtonGroup(this))
{
    m_buttons->setExclusive(true);
    const QFont controlFont = window->font();

    // Looked up by the FieldGroup's value, so each group the catalogue uses needs its slot filled:
    // a null parent would make its controls windows of their own.
    std::array<QWidget *, 4> containers {};
    for (const auto &g : layout::Groups) {
        auto *box = new QGroupBox(QString::fromLatin1(g.caption), window);
        box->setObjectName(QString::fromLatin1(g.caption));
        box->setGeometry(layout::toPixels(g.rect));
        // Children inherit this bold font, which is why the captions, values and units below are
        // each given controlFont.
        QFont titleFont = controlFont;
        titleFont.setBold(true);
        box->setFont(titleFont);
        box->setProperty(PanelStyle::GreyTitle, true);
        containers[static_cast<std::size_t>(g.group)] = box;
    }
    // Hidden fields have no group box; the window itself is their parent, and their positions
    // count from its corner.
    containers[static_cast<std::size_t>(FieldGroup::Hidden)] = window;

    for (const auto &entry : FieldCatalogue) {
        const bool hidden = entry.group == FieldGroup::Hidden;
        QWidget *parent = containers[static_cast<std::size_t>(entry.group)];
        // Columns and rows count from 1 in the catalogue and from 0 in the layout's arrays: column
        // 2, row 3 reads Columns[1] and rowY[2]. Hidden entries use neither; their row comes from
        // the index, with 12 as the first, so 14 reads HiddenRowY[2]. A hidden entry with an index
        // below 12 would read outside the array.
        layout::ColumnX x = hidden ? layout::HiddenColumn
                                   : layout::Columns[static_cast<std::size_t>(entry.column - 1)];
        const int y = hidden ? layout::HiddenRowY[static_cast<std::size_t>(entry.index - 12)]
                             : layout::Groups[static_cast<std::size_t>(entry.group)]
                                   .rowY[static_cast<std::size_t>(entry.row - 1)];

        Controls &c = m_controls[static_cast<std::size_t>(entry.index)];
        c.option = new FieldCaption(parent);
        c.option->setDesign(
            layout::toPixels({x.option, y, layout::OptionWidth, layout::OptionHeight}),
            controlFont);
        // The id is the catalogue index, so idClicked can be passed on as fieldClicked without a
        // lookup.
        m_buttons->addButton(c.option, entry.index);
        connect(c.option, &FieldCaption::ctrlClicked, this,
                [this, index = entry.index] { emit fieldCtrlClicked(index); });

        c.value = new ValueBox(parent);
        c.value->setTextMargins(0, 0, 0, 0);
        c.value->setDesign(layout::toPixels({x.value, y, layout::ValueWidth, layout::ValueHeight}),
                           controlFont, c.option);
        paintBase(c.value, WindowGrey);

        if (entry.unit.exists) {
            c.unit = new QLabel(parent);
            c.unit->setFont(controlFont);
            c.unit->setGeometry(
                layout::toPixels({x.unit, y, layout::UnitWidth, layout::UnitHeight}));
        }
        // Placed beyond the panel's edge, yet a shown widget takes Tab focus and reports
        // itself as showing; hidden, it keeps its value all the same.
        if (hidden) {
            c.option->hide();
            c.value->hide();
            if (c.unit)
                c.unit->hide();
        }
    }

    m_callSigns = new QLabel(containers[static_cast<std::size_t>(FieldGroup::ObcInms)]);
    m_callSigns->setFont(controlFont);
    m_callSigns->setGeometry(layout::toPixels(layout::CallSigns));
    m_callSigns->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette blue = m_callSigns->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_callSigns->setPalette(blue);

    // idClicked follows a click, not setChecked(): setSelected() does not come back as
    // fieldClicked.
    connect(m_buttons, &QButtonGroup::idClicked, this, &FieldGrid::fieldClicked);
    // Needs the finished loop above, since it uses each entry's option and value without a null
    // check.
    resetCaptions();
}

// Returns nullptr for an index outside 0 to FieldSlotCount - 1, and for a slot that no catalogue
// entry fills.
FieldCaption *FieldGrid::option(int index) const
{
    return index >= 0 && index < FieldSlotCount ? m_controls[static_cast<std::size_t>(index)].option
                                                : nullptr;
}

ValueBox *FieldGrid::valueBox(int index) const
{
    return index >= 0 && index < FieldSlotCount ? m_controls[static_cast<std::size_t>(index)].value
                                                : nullptr;
}

QLabel *FieldGrid::unitLabel(int index) const
{
    return index >= 0 && index < FieldSlotCount ? m_controls[static_cast<std::size_t>(index)].unit
                                                : nullptr;
}

void FieldGrid::resetCaptions()
{
    for (const auto &entry : FieldCatalogue) {
        const Controls &c = m_controls[static_cast<std::size_t>(entry.index)];
        const QString caption = fieldCaption(entry);
        const QString unit = fieldUnit(entry).value_or(QString());
        c.option->setCaption(caption);
        // Named by their field, not by the group box around them, which is what a screen
        // reader would otherwise call all sixty of them.
        c.value->setAccessibleName(caption);
        c.value->setUnit(unit);
        // The unit follows its value box. isHidden() is asked rather than isVisible(), because the
        // constructor gets here possibly before the window is shown, when no child is visible yet.
        if (c.unit) {
            c.unit->setText(unit);
            c.unit->setAccessibleName(unit);
            c.unit->setAccessibleDescription(QStringLiteral("unit of ") + caption);
            // An empty label shows nothing; hidden, a screen reader does not stop at it either.
            c.unit->setVisible(!unit.isEmpty() && !c.value->isHidden());
        }
    }
}

void FieldGrid::setTexts(const FrameTexts &texts)
{
    for (const auto &entry : FieldCatalogue) {
        m_controls[static_cast<std::size_t>(entry.index)].value->showText(
            texts.values[static_cast<std::size_t>(entry.index)]);
    }
    m_callSigns->setText(texts.callSigns);
}

void FieldGrid::setHighlight(bool active, int selected)
{
    for (const auto &entry : FieldCatalogue) {
        // While inactive, selected is not looked at. While active, an index that matches no entry
        // leaves all the boxes white.
        const QColor color = !active  ? WindowGrey
            : entry.index == selected ? SelectedYellow
                                      : QColor(Qt::white);
        paintBase(m_controls[static_cast<std::size_t>(entry.index)].value, color);
    }
}

void FieldGrid::setSelected(int index)
{
    // An index without a button is ignored and the earlier selection stays; the exclusive group
    // unchecks the old button when a new one is checked.
    if (QRadioButton *b = option(index))
        b->setChecked(true);
}

void FieldGrid::setLimitChecks(const std::array<LimitCheck, FieldSlotCount> &checks)
{
    for (const auto &entry : FieldCatalogue) {
        const auto i = static_cast<std::size_t>(entry.index);
        m_controls[i].value->showLimit(checks[i]);
    }
}
