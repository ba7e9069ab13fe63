#pragma once

#include "gotoframe.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QLabel;
class QLineEdit;

// What the Go to Frame dialog shows the operator before asking.
struct GoToContext
{
    std::size_t frameCount = 0;
    std::size_t shownFrame = 0;
    QString shownSource; // the log the shown frame came from
    GoToRequest::Kind lastKind = GoToRequest::Kind::Number;
    // Why a request finds no frame, or nothing when it finds one: the dialog stays open on
    // an error, the text selected to be typed again.
    std::function<QString(const GoToRequest &)> check;
};

// Asks for a frame number, or an on-board or reception time to go to.
class GoToFrameDialog : public QDialog
{
    Q_OBJECT
public:
    GoToFrameDialog(const GoToContext &context, QWidget *parent = nullptr);

    GoToRequest request() const;

    // The error shown under the text, empty when there is none.
    QString errorText() const;

    void accept() override;

private:
    void kindChanged();

    QButtonGroup *m_kinds;
    QLineEdit *m_text;
    QLabel *m_error;
    std::size_t m_frameCount;
    std::function<QString(const GoToRequest &)> m_check;
};
