/*
 * Plays the user's part: a test fills in the answers beforehand, the overrides return them without
 * opening a dialog, and the test then reads what was recorded. Log files, confirmations,
 * definition files and go-to requests are scripted as lists used up one answer a call. The
 * archive, TNC and chart answers are single values, given again at every call until the test
 * changes them.
 */
#pragma once

#include "dialogs.h"
#include "tnclink.h"

#include <QStringList>

#include <optional>
#include <vector>

// Answers the window's dialogs from a script and records its messages.
class ScriptedDialogs : public Dialogs
{
public:
    // An empty optional in the list cancels that one call and leaves the later answers in place.
    std::vector<std::optional<QStringList>> answers; // cancels once these run out
    struct Message
    {
        Icon icon;
        QString title;
        QString text;
    };
    std::vector<Message> messages;
    int asked = 0;

    std::optional<QStringList> chooseLogFiles(QWidget *) override
    {
        // The index also advances on cancelled calls. With one answer and three calls made, the
        // next call reads index 3, so an answer appended at index 1 by then is not reached.
        const auto i = static_cast<std::size_t>(asked++);
        return i < answers.size() ? answers[i] : std::nullopt;
    }
    void showMessage(QWidget *, Icon icon, const QString &title, const QString &text) override
    {
        messages.push_back({icon, title, text});
    }
    std::vector<bool> confirms; // no once these run out
    std::vector<QString> questions;
    std::vector<QString> questionTitles;
    bool confirm(QWidget *, const QString &title, const QString &text) override
    {
        questions.push_back(text);
        questionTitles.push_back(title);
        // Taken before the erase, which moves the next answer to the front.
        const bool yes = !confirms.empty() && confirms.front();
        if (!confirms.empty())
            confirms.erase(confirms.begin());
        return yes;
    }
    std::vector<ArchiveRequest> archiveSuggestions;
    std::optional<ArchiveRequest> archiveAnswer; // cancels without one
    std::optional<ArchiveRequest> askArchive(QWidget *, const ArchiveRequest &suggested) override
    {
        archiveSuggestions.push_back(suggested);
        return archiveAnswer;
    }
    std::vector<TncTarget> tncSuggestions;
    std::optional<TncTarget> tncAnswer; // cancels without one
    // Where the frames go besides the window, with tncAnswer.
    Dialogs::ConnectRequest destinations;
    std::vector<Dialogs::ConnectRequest> connectSuggestions;
    std::optional<ConnectRequest> askTncTarget(QWidget *, const ConnectRequest &last) override
    {
        // Recorded before the answer is looked at, so cancelled requests are kept too.
        tncSuggestions.push_back(last.target);
        connectSuggestions.push_back(last);
        if (!tncAnswer)
            return std::nullopt;
        // Only the target is replaced: whatever target a test puts into destinations is
        // overwritten by tncAnswer.
        ConnectRequest r = destinations;
        r.target = *tncAnswer;
        return r;
    }
    std::vector<QString> chartSuggestions;
    std::optional<QString> chartAnswer; // cancels without one
    std::optional<QString> chooseChartFile(QWidget *, const QString &suggested) override
    {
        chartSuggestions.push_back(suggested);
        return chartAnswer;
    }
    std::vector<QString> definitionAnswers; // cancels once these run out
    std::optional<QString> chooseDefinitionFile(QWidget *) override
    {
        if (definitionAnswers.empty())
            return std::nullopt;
        const QString path = definitionAnswers.front();
        definitionAnswers.erase(definitionAnswers.begin());
        return path;
    }
    std::vector<GoToRequest> goTos; // cancels once these run out
    std::vector<GoToContext> goToContexts;
    std::optional<GoToRequest> askGoTo(QWidget *, const GoToContext &context) override
    {
        goToContexts.push_back(context);
        if (goTos.empty())
            return std::nullopt;
        const GoToRequest r = goTos.front();
        goTos.erase(goTos.begin());
        return r;
    }
};
