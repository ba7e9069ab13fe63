// libFuzzer target: any bytes are conf.ini, and the same bytes are a remembered-choices file
// (live.ini, archive.ini) as QSettings reads it. What conf.ini gives must read back the same
// when written out; what the remembered files give must be a TNC the program can open and
// must be remembered and read back unchanged.
#include "archivelocation.h"
#include "fuzzinput.h"
#include "settingsparser.h"
#include "tncsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <utility>

namespace {

// Made once: a directory per run would cost more than the parsing.
QTemporaryDir *workDir = nullptr;
int fileNumber = 0;

// A file name not used before in this run: QSettings keeps what it read of a path, so a
// reused name could be answered from that instead of the bytes written there now.
QString freshPath(const char *name)
{
    return workDir->filePath(QStringLiteral("%1-%2").arg(++fileNumber).arg(QLatin1String(name)));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    require(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
}

using Entry = std::optional<QString> Settings::*;
constexpr Entry TextEntries[]
    = {&Settings::imagePath, &Settings::logPath,  &Settings::station,  &Settings::callSign,
       &Settings::noradId,   &Settings::latitude, &Settings::longitude};
constexpr const char *TextKeys[]
    = {"IMAGE_PATH", "LOG_PATH", "STATION", "CALLSIGN", "NORAD_ID", "LATITUDE", "LONGITUDE"};

bool same(const Settings &a, const Settings &b)
{
    for (const Entry e : TextEntries)
        if (a.*e != b.*e)
            return false;
    return a.showSnapshotButton == b.showSnapshotButton;
}

void checkConf(const QByteArray &bytes)
{
    const Settings s = parseSettings(bytes);
    QByteArray written;
    for (std::size_t i = 0; i < std::size(TextEntries); ++i) {
        const auto &value = s.*TextEntries[i];
        if (!value)
            continue;
        // A value is one line, trimmed of the spaces around it.
        require(!value->contains(QLatin1Char('\n')) && !value->contains(QLatin1Char('\r')));
        require(!value->startsWith(QLatin1Char(' ')) && !value->endsWith(QLatin1Char(' ')));
        written += QByteArray(TextKeys[i]) + " = " + value->toLatin1() + "\r\n";
    }
    if (s.showSnapshotButton)
        written += *s.showSnapshotButton ? "screenshot=yes\n" : "SCREENSHOT=no\n";
    require(same(parseSettings(written), s));
}

bool same(const TncTarget &a, const TncTarget &b)
{
    return a.kind == b.kind && a.host == b.host && a.port == b.port && a.device == b.device
        && a.baud == b.baud;
}

void checkRemembered(const QByteArray &bytes)
{
    const QString path = freshPath("live.ini");
    writeFile(path, bytes);
    TncTarget target;
    {
        const QSettings remembered(path, QSettings::IniFormat);
        target = rememberedTarget(remembered);
        // What the Connect dialog and the archive's window are offered.
        for (const char *key : {"store/archive", "archive/location"}) {
            QString error;
            const auto location
                = parseArchiveLocation(remembered.value(QLatin1String(key)).toString(), error);
            require(location.has_value() == error.isEmpty());
        }
        (void)remembered.value(QStringLiteral("store/station")).toString();
        (void)remembered.value(QStringLiteral("forward/url")).toString();
        (void)remembered.value(QStringLiteral("archive/follow")).toBool();
    }
    QFile::remove(path);
    // A target the link can open: a real port and baud rate.
    require(target.port != 0);
    require(target.baud > 0);

    // Remembered and read back from another file, it is the same target. Most inputs give
    // the default one, which needs trying only once: files are what makes this target slow.
    static bool defaultTried = false;
    if (same(target, TncTarget {}) && std::exchange(defaultTried, true))
        return;
    const QString again = freshPath("live.ini");
    {
        QSettings out(again, QSettings::IniFormat);
        rememberTarget(out, target);
        out.sync();
        require(out.status() == QSettings::NoError);
    }
    const QString copy = freshPath("live.ini");
    require(QFile::copy(again, copy));
    {
        const QSettings in(copy, QSettings::IniFormat);
        require(same(rememberedTarget(in), target));
    }
    QFile::remove(again);
    QFile::remove(copy);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    // In memory where the system offers it: QSettings flushes every file it writes to disk.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/corvex-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/corvex-fuzz-XXXXXX"));
    require(dir.isValid());
    workDir = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    checkConf(bytes);
    checkRemembered(bytes);
    return 0;
}
