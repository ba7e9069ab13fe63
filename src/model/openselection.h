#pragma once

#include <QStringList>

#include <functional>
#include <optional>

// The selection text an old-style Open dialog hands back holds at most this many
// characters: the folder, then each name, NUL-separated.
inline constexpr qsizetype MaxSelectionText = 2048;
qsizetype selectionTextLength(const QStringList &paths);

// Which logs an Open command reads. It keeps the last selection sorted in open order; a
// cancelled dialog reads that selection again, and a selection too long for the dialog's
// text is refused.
class OpenSelection
{
public:
    enum class Outcome { Read, TooManyFiles };

    // chosen is the dialog's answer: no value when it was cancelled.
    Outcome choose(const std::optional<QStringList> &chosen);
    const QStringList &files() const { return m_files; }

private:
    QStringList m_files;
};
