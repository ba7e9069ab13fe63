/*
 * Finds the settings file, reads it and turns its KEY = value lines into optional settings.
 * Parsing works on bytes alone and has no failure result: a line it cannot use is skipped, and a
 * file that cannot be opened leaves each setting without a value.
 */
#include "settingsparser.h"

#include "systemfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Strips only the space character, so tabs stay; a text of spaces alone becomes empty.
QString trimSpaces(const QString &s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && s[from] == QLatin1Char(' '))
        ++from;
    while (to > from && s[to - 1] == QLatin1Char(' '))
        --to;
    return s.mid(from, to - from);
}

} // namespace

Settings parseSettings(const QByteArray &content)
{
    Settings settings;
    QString text = QString::fromLatin1(content);
    // CR LF is replaced first, so that it counts as one line end and not two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Only a "#" in the first column marks a comment. An indented one is split like any other
        // line, and its key then matches nothing.
        if (line.isEmpty() || line.front() == QLatin1Char('#'))
            continue;
        const auto eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = trimSpaces(line.left(eq)).toUpper();
        // Later "=" signs belong to the value: "LOG_PATH = a=b" gives "a=b". With nothing after
        // the sign the setting is an empty text, which differs from not being set.
        const QString value = trimSpaces(line.mid(eq + 1));
        // Unknown keys fall through the chain unnoticed. For SCREENSHOT any value but YES sets
        // false.
        if (key == QLatin1String("IMAGE_PATH"))
            settings.imagePath = value;
        else if (key == QLatin1String("STATION"))
            settings.station = value;
        else if (key == QLatin1String("CALLSIGN"))
            settings.callSign = value;
        else if (key == QLatin1String("DEFINITION"))
            settings.definition = value;
        else if (key == QLatin1String("NORAD_ID"))
            settings.noradId = value;
        else if (key == QLatin1String("LATITUDE"))
            settings.latitude = value;
        else if (key == QLatin1String("LONGITUDE"))
            settings.longitude = value;
        else if (key == QLatin1String("LOG_PATH"))
            settings.logPath = value;
        else if (key == QLatin1String("SCREENSHOT"))
            settings.showSnapshotButton = value.toUpper() == QLatin1String("YES");
    }
    return settings;
}

Settings loadSettings(const QString &path)
{
    // Only a regular file: a FIFO or a device in its place would keep the window from ever
    // appearing. Opened without waiting, so that even the open cannot hang on one.
    const ReadOnlyFile opened(path);
    // The descriptor stays owned by opened, hence DontCloseHandle; declared after it, the QFile is
    // destroyed first.
    QFile file;
    if (!opened.isOpen() || !opened.isRegular()
        || !file.open(opened.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    // Settings files are a few lines; anything huge is not ours.
    return parseSettings(file.read(1 << 20));
}

QString settingsPathIn(const QString &programDir)
{
    return QDir(programDir).filePath(QStringLiteral("conf.ini"));
}

QString configPathFor(const QString &programDir, const QString &fileName)
{
    const QString beside = QDir(programDir).filePath(fileName);
    // Existence alone decides, so even an empty file beside the program hides the one in the
    // config folders.
    if (QFileInfo::exists(beside))
        return beside;
    const QString configured = QStandardPaths::locate(QStandardPaths::GenericConfigLocation,
                                                      QStringLiteral("corvex-decoder/") + fileName);
    return configured.isEmpty() ? beside : configured;
}

QString settingsPathFor(const QString &programDir)
{
    return configPathFor(programDir, QStringLiteral("conf.ini"));
}
