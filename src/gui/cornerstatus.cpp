#include "cornerstatus.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>

CornerStatus::CornerStatus(QMenuBar *menuBar, QWidget *window)
    : QWidget(window), m_menuBar(menuBar), m_notice(new QLabel(this)), m_live(new QLabel(this))
{
    setObjectName(QStringLiteral("CornerStatus"));
    m_notice->setObjectName(QStringLiteral("LimitsNotice"));
    m_live->setObjectName(QStringLiteral("LiveStatus"));
    // The live indicator keeps its whole text; the notice takes what is left, its whole text
    // a tooltip away.
    m_notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_notice->setPalette(warningPalette());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 6, 0);
    row->setSpacing(12);
    row->addWidget(m_notice);
    row->addWidget(m_live);
    m_notice->hide();
    m_live->hide();
    hide();
    m_menuBar->installEventFilter(this);
}

void CornerStatus::setNotice(const QString &text, const QString &details)
{
    m_notice->setText(text);
    m_notice->setToolTip(details);
    m_notice->setAccessibleDescription(details);
    m_notice->setVisible(!text.isEmpty());
    place();
}

void CornerStatus::setLive(const QString &text, bool visible, const QString &trouble)
{
    m_live->setText(text);
    m_live->setToolTip(trouble.isEmpty() ? text : trouble);
    m_live->setAccessibleDescription(trouble);
    m_live->setPalette(trouble.isEmpty() ? palette() : warningPalette());
    m_liveTrouble = !trouble.isEmpty();
    m_live->setVisible(visible);
    place();
}

QPalette CornerStatus::warningPalette() const
{
    // Dark red reads on a light menu bar; on a dark one (a dark desktop style) it all but
    // vanishes, and a light red reads instead.
    QPalette warning = palette();
    const bool dark = m_menuBar->palette().color(QPalette::Window).lightness() < 128;
    warning.setColor(QPalette::WindowText, dark ? QColor(255, 128, 128) : QColor(176, 0, 0));
    return warning;
}

void CornerStatus::changeEvent(QEvent *event)
{
    // A new desktop style brings a new menu bar: the warnings take the colour that reads on it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        m_notice->setPalette(warningPalette());
        if (m_liveTrouble)
            m_live->setPalette(warningPalette());
    }
    QWidget::changeEvent(event);
}

bool CornerStatus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_menuBar
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move
            || event->type() == QEvent::LayoutRequest))
        place();
    return QWidget::eventFilter(watched, event);
}

// Right-aligned over the menu bar, never over its menus: the menus keep their room and the
// texts take what is left (their full text is the tooltip).
void CornerStatus::place()
{
    const bool any = !m_notice->isHidden() || !m_live->isHidden();
    setVisible(any);
    if (!any)
        return;
    int menusEnd = 0;
    for (QAction *a : m_menuBar->actions())
        menusEnd = std::max(menusEnd, m_menuBar->actionGeometry(a).right() + 1);
    const QRect bar = m_menuBar->geometry();
    // The layout leaves the notice out of its size hint (it may shrink to nothing).
    const QMargins margins = layout()->contentsMargins();
    const int wanted = margins.left() + margins.right()
        + (m_live->isHidden() ? 0 : m_live->sizeHint().width())
        + (m_notice->isHidden() ? 0 : m_notice->sizeHint().width())
        + (m_live->isHidden() || m_notice->isHidden() ? 0 : layout()->spacing());
    const int width = std::min(wanted, std::max(0, bar.width() - menusEnd));
    setGeometry(bar.right() + 1 - width, bar.top(), width, bar.height());
    raise();
}
