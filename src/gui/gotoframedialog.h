#pragma once

#include "gotoframe.h"

#include <QDialog>

class QButtonGroup;
class QLineEdit;

// What the Go to Frame dialog shows the operator before asking.
struct GoToContext
{
    std::size_t frameCount = 0;
    std::size_t shownFrame = 0;
    QString shownSource; // the log the shown frame came from
    GoToRequest::Kind lastKind = GoToRequest::Kind::Number;
};

// Asks for a frame number, or an on-board or reception time to go to.
class GoToFrameDialog : public QDialog
{
    Q_OBJECT
public:
    GoToFrameDialog(const GoToContext &context, QWidget *parent = nullptr);

    GoToRequest request() const;

private:
    void kindChanged();

    QButtonGroup *m_kinds;
    QLineEdit *m_text;
    std::size_t m_frameCount;
};
