#pragma once

#include <QWidget>

class LoadProgress;
class QLabel;
class QProgressBar;
class QPushButton;

// The bottom line's progress while a load runs: what is being read, how far (a moving bar
// when that cannot be told) and Stop, laid over the status line. It only shows what a
// LoadProgress says; Stop is the load's to act on.
class ProgressStrip : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressStrip(QWidget *parent = nullptr);

    void showProgress(const LoadProgress &progress);

    QLabel *label() const { return m_label; }
    QProgressBar *bar() const { return m_bar; }
    QPushButton *stopButton() const { return m_stop; }

signals:
    void stopClicked();

private:
    QLabel *m_label;
    QProgressBar *m_bar;
    QPushButton *m_stop;
};
