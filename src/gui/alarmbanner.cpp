#include "alarmbanner.h"

#include <QAccessible>
#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

const QString NothingWaits = QStringLiteral("No alarms waiting");

QToolButton *buttonFor(QAction *action, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(false);
    // The key is in the tooltip: the button's own text stays short.
    button->setToolTip(
        action->shortcut().isEmpty()
            ? action->text()
            : QStringLiteral("%1 (%2)").arg(action->text(),
                                            action->shortcut().toString(QKeySequence::NativeText)));
    return button;
}

} // namespace

AlarmBanner::AlarmBanner(QAction *acknowledge, QAction *acknowledgeAll, QAction *follow,
                         QAction *backToLive, QWidget *parent)
    : QFrame(parent), m_text(new QLabel(this)), m_count(new QLabel(this))
{
    setObjectName(QStringLiteral("alarmBanner"));
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 1, 2, 1);
    row->setSpacing(4);
    m_text->setObjectName(QStringLiteral("alarmText"));
    m_text->setTextFormat(Qt::PlainText);
    // Elided by hand: a label asked to fit shrinks from the end, which would cut the
    // field's name or the severity before anything else.
    m_text->setMinimumWidth(1);
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_count->setObjectName(QStringLiteral("alarmCount"));
    row->addWidget(m_text, 1);
    row->addWidget(m_count);
    row->addWidget(buttonFor(acknowledge, this));
    row->addWidget(buttonFor(acknowledgeAll, this));
    auto *gap = new QFrame(this);
    gap->setFrameShape(QFrame::VLine);
    row->addWidget(gap);
    row->addWidget(buttonFor(follow, this));
    row->addWidget(buttonFor(backToLive, this));
    show(AlarmBannerView {});
}

void AlarmBanner::show(const AlarmBannerView &view)
{
    // A screen reader hears an alarm when it is new: another field is the newest, or more
    // wait than before, or the same one got worse. The same alarm's new value is no news.
    const bool news = view.waiting > 0
        && (view.newestField != m_view.newestField || view.waiting > m_view.waiting
            || static_cast<int>(view.severity) > static_cast<int>(m_view.severity));
    m_view = view;
    m_full = view.waiting > 0 ? view.text : NothingWaits;
    m_count->setText(view.waiting > 1 ? QStringLiteral("%1 waiting").arg(view.waiting) : QString());
    m_count->setVisible(view.waiting > 1);
    m_text->setAccessibleName(m_full);
    m_text->setToolTip(view.waiting > 0 ? m_full : QString());
    paint();
    fitText();
    if (news) {
        ++m_alerts;
        QAccessibleEvent alert(m_text, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

void AlarmBanner::paint()
{
    QFont f = font();
    f.setBold(m_view.waiting > 0);
    m_text->setFont(f);
    if (m_view.waiting == 0) {
        // The desktop's own colours, followed when they change; the quiet text greyed.
        setPalette(QPalette());
        setBackgroundRole(QPalette::Window);
        m_text->setForegroundRole(QPalette::PlaceholderText);
        return;
    }
    // Fixed colours while something waits, readable on light and dark desktops alike.
    const bool red = m_view.severity == LimitState::Alarm;
    QPalette p = palette();
    p.setColor(QPalette::Window, red ? QColor(0xb0, 0x00, 0x00) : QColor(0xff, 0xbf, 0x00));
    p.setColor(QPalette::WindowText, red ? Qt::white : Qt::black);
    setPalette(p);
    m_text->setForegroundRole(QPalette::WindowText);
}

void AlarmBanner::fitText()
{
    m_text->setText(
        m_text->fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(1, m_text->width())));
}

void AlarmBanner::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    fitText();
}
