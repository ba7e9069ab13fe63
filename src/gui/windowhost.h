#pragma once

#include "loadreport.h"

#include <QString>

#include <vector>

class LoadProgress;
class QWidget;

// What the window's commands (loading, exports, the live link) ask of the window around
// them: to draw the load again, to say something, to ask the operator. The main window is
// one; a test may be another.
class WindowHost
{
public:
    virtual ~WindowHost() = default;

    // The parent of the dialogs a command opens.
    virtual QWidget *dialogParent() = 0;
    virtual void setStatus(const QString &text) = 0;
    // The shown frame, its texts and the controls around them, drawn again.
    virtual void render() = 0;
    virtual void drawChart() = 0;
    // Every value shown and the chart emptied, the captions as designed, before a new load.
    virtual void clearLoad() = 0;
    // The grid shows this field as the selected one.
    virtual void markField(int field) = 0;
    // Exports, the snapshot and Stop Loading as a load starts or ends.
    virtual void setLoadingControls(bool loading) = 0;
    virtual void setLoadReport(const std::vector<LoadReportRow> &rows) = 0;
    // How far a running load is, with a way to stop it; hidden once the load ends.
    virtual void showProgress(const LoadProgress &progress) = 0;
    virtual void hideProgress() = 0;
    // Whether the window is gone (Exit): what a stopped read brought is shown no more.
    virtual bool windowGone() const = 0;
};
