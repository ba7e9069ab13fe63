#pragma once

#include <QWidget>

class QLabel;
class QMenuBar;

// The menu bar's right end: a notice that must stay in sight (limits that could not be
// read) and the live link's indicator. It is the window's child laid over the menu bar, not
// the menu bar's corner widget: a menu bar shows screen readers its menus only, so a corner
// widget would never be read out.
class CornerStatus : public QWidget
{
    Q_OBJECT
public:
    CornerStatus(QMenuBar *menuBar, QWidget *window);

    // Empty text hides the notice; details are its tooltip and accessible description.
    void setNotice(const QString &text, const QString &details);
    // With trouble, the indicator is drawn as a warning, and trouble is its tooltip and
    // accessible description.
    void setLive(const QString &text, bool visible, const QString &trouble = {});
    QLabel *notice() const { return m_notice; }
    QLabel *live() const { return m_live; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void place();
    QPalette warningPalette() const;

    QMenuBar *m_menuBar;
    QLabel *m_notice;
    QLabel *m_live;
    bool m_liveTrouble = false;
};
