#pragma once

#include "gotoframedialog.h"
#include "tnclink.h"

#include <QDateTime>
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
    // Where the TNC is, and where its frames go besides the window.
    struct ConnectRequest
    {
        TncTarget target;
        QString archive; // each frame stored into it as it arrives; empty for none
        QString station; // who receives them; empty for STATION of conf.ini, else the host
        QString forward; // a telemetry server each frame is posted to; empty for none
    };
    // What to connect to, starting from what was used last; no value when cancelled.
    virtual std::optional<ConnectRequest> askTncTarget(QWidget *, const ConnectRequest &)
    {
        return {};
    }
    // Which archive and on-board time range to open; no value when cancelled.
    struct ArchiveRequest
    {
        QString location; // an SQLite file or a postgresql:// URL
        std::optional<QDateTime> from;
        std::optional<QDateTime> to;
        // Frames stations store after the load join it as they come.
        bool follow = false;
        // Whether the dialog offers following (a satellite's window reads what is there).
        bool offerFollow = true;
    };
    // The archive and range to open, starting from a suggestion (the archive used last, the
    // on-board times of what is shown).
    virtual std::optional<ArchiveRequest> askArchive(QWidget *, const ArchiveRequest &)
    {
        return {};
    }
    // Where to save the chart (PNG, SVG or PDF), starting from a suggested name; no value
    // when cancelled.
    virtual std::optional<QString> chooseChartFile(QWidget *, const QString &) { return {}; }
    // A satellite's definition (.ksy) to open; no value when cancelled.
    virtual std::optional<QString> chooseDefinitionFile(QWidget *) { return {}; }
    // A yes-or-no question; no by default.
    virtual bool confirm(QWidget *, const QString &, const QString &) { return false; }
};

class QtDialogs : public Dialogs
{
public:
    std::optional<QStringList> chooseLogFiles(QWidget *parent) override;
    void showMessage(QWidget *parent, Icon icon, const QString &title,
                     const QString &text) override;
    std::optional<GoToRequest> askGoTo(QWidget *parent, const GoToContext &context) override;
    std::optional<ConnectRequest> askTncTarget(QWidget *parent,
                                               const ConnectRequest &last) override;
    bool confirm(QWidget *parent, const QString &title, const QString &text) override;
    std::optional<QString> chooseDefinitionFile(QWidget *parent) override;
    std::optional<QString> chooseChartFile(QWidget *parent, const QString &suggested) override;
    std::optional<ArchiveRequest> askArchive(QWidget *parent,
                                             const ArchiveRequest &suggested) override;
};
