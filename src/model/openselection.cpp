/*
 * Measures the selection text an Open dialog would hand back and keeps the last accepted files.
 * The length is tested before anything is stored, so a refused or cancelled choice leaves the
 * earlier selection in place.
 */
#include "openselection.h"

#include "decodersession.h"

#include <QFileInfo>

qsizetype selectionTextLength(const QStringList &paths)
{
    if (paths.size() == 1)
        return paths.front().size();
    qsizetype length = 0;
    QString folder;
    bool oneFolder = true;
    for (const auto &p : paths) {
        const QFileInfo info(p);
        if (folder.isEmpty())
            folder = info.path();
        oneFolder = oneFolder && info.path() == folder;
        // The 1 is the separator before each name: folder "/a" with "x.kss" and "y.kss" gives 2 +
        // 6 + 6 = 14.
        length += 1 + info.fileName().size();
    }
    if (oneFolder)
        return folder.size() + length;
    length = 0;
    for (const auto &p : paths)
        length += p.size() + 1;
    return length;
}

OpenSelection::Outcome OpenSelection::choose(const std::optional<QStringList> &chosen)
{
    if (!chosen)
        return Outcome::Read; // cancelled: the previous selection once more
    if (selectionTextLength(*chosen) > MaxSelectionText)
        return Outcome::TooManyFiles;
    m_files = openOrder(*chosen);
    return Outcome::Read;
}
