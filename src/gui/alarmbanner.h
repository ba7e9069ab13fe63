#pragma once

#include "alarmnotices.h"

#include <QFrame>

class QAction;
class QLabel;
class QToolButton;

// The strip between the menu bar and the panel: the newest alarm waiting for someone, whole
// where it fits and otherwise cut in the middle (its start says what and how bad), red for
// red and amber for yellow, how many wait, Acknowledge and Acknowledge All; at its end the
// Follow switch and Back to Live. It is always there, so the panel never moves when an alarm
// comes or goes. A new alarm is announced to screen readers as an alert.
class AlarmBanner : public QFrame
{
    Q_OBJECT
public:
    AlarmBanner(QAction *acknowledge, QAction *acknowledgeAll, QAction *follow, QAction *backToLive,
                QWidget *parent = nullptr);

    void show(const AlarmBannerView &view);

    const QString &text() const { return m_full; }
    LimitState severity() const { return m_view.severity; }
    QLabel *textLabel() const { return m_text; }
    QLabel *countLabel() const { return m_count; }
    // How many alerts screen readers were given: one per new alarm, not per frame.
    int alerts() const { return m_alerts; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitText();
    void paint();

    QLabel *m_text;
    QLabel *m_count;
    QString m_full;
    AlarmBannerView m_view;
    int m_alerts = 0;
};
