#pragma once

#include "dialogs.h"

#include <cstdio>

// The window's questions answered with "cancel" and its messages printed, for benchmarks
// that drive the window without anyone at it.
class NoDialogs : public Dialogs
{
public:
    std::optional<QStringList> chooseLogFiles(QWidget *) override { return std::nullopt; }
    void showMessage(QWidget *, Icon, const QString &, const QString &text) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    std::optional<GoToRequest> askGoTo(QWidget *, const GoToContext &) override { return {}; }
};
