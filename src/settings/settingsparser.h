#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What conf.ini sets; a key the file does not set has no value, and the program keeps its
// default for it.
struct Settings
{
    std::optional<QString> imagePath; // snapshot folder prefix, letter case kept
    std::optional<bool> showSnapshotButton;
    std::optional<QString> logPath; // where live recordings go, letter case kept
    std::optional<QString> station; // who received the logs an archive import takes
    // DEFINITION: the .ksy file of the satellite the window shows at start instead of
    // Corvex, until the operator chooses in the window.
    std::optional<QString> definition;
    // What forwarding to telemetry servers says of the station and the satellite, as given:
    // checked where they are used.
    std::optional<QString> callSign; // CALLSIGN
    std::optional<QString> noradId; // NORAD_ID
    std::optional<QString> latitude; // LATITUDE, degrees north (negative: south)
    std::optional<QString> longitude; // LONGITUDE, degrees east (negative: west)
};

// Lines end with CR LF, CR or LF. Empty lines and lines starting with "#" are skipped; any
// other line is KEY = value, split at the first "=", spaces around both trimmed. Keys and
// the value "YES" match in any letter case; the last occurrence of a key wins.
Settings parseSettings(const QByteArray &content);

// Reads the file; a missing, unreadable or malformed file gives no settings.
Settings loadSettings(const QString &path);

// conf.ini in the given program folder.
QString settingsPathIn(const QString &programDir);
// The conf.ini that applies: the one beside the program wins (a copy run from its own
// folder); else corvex-decoder/conf.ini in the XDG config folders ($XDG_CONFIG_HOME, then
// $XDG_CONFIG_DIRS). Without any, the one beside the program, which sets nothing.
QString settingsPathFor(const QString &programDir);
// The same lookup for another file kept beside conf.ini (limits.ini).
QString configPathFor(const QString &programDir, const QString &fileName);
