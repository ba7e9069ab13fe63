#pragma once

#include "gotoframedialog.h"

#include <QStringList>

#include <optional>

class QWidget;

// The modal questions and messages the window puts to the operator. Tests answer them
// with a script instead of a person.
class Dialogs
{
public:
    enum class Icon { None, Information, Critical };

    virtual ~Dialogs() = default;
    // The chosen log files, or no value when the operator cancels.
    virtual std::optional<QStringList> chooseLogFiles(QWidget *parent) = 0;
    virtual void showMessage(QWidget *parent, Icon icon, const QString &title, const QString &text)
        = 0;
    // Where to go, or no value when the operator cancels.
    virtual std::optional<GoToRequest> askGoTo(QWidget *parent, const GoToContext &context) = 0;
};

class QtDialogs : public Dialogs
{
public:
    std::optional<QStringList> chooseLogFiles(QWidget *parent) override;
    void showMessage(QWidget *parent, Icon icon, const QString &title,
                     const QString &text) override;
    std::optional<GoToRequest> askGoTo(QWidget *parent, const GoToContext &context) override;
};
