#pragma once

#include <QDir>
#include <QProcess>
#include <QString>

// A small tmpfs of the test's own, to be filled: a disk that runs out of room at a known
// point. Mounting needs root (CI runs as root); elsewhere the test that needs it skips.
class SmallDisk
{
public:
    SmallDisk(const QString &dir, qint64 bytes) : m_dir(dir)
    {
        QDir().mkpath(dir);
        m_mounted = mount({"-t", "tmpfs", "-o", sizeOption(bytes), "tmpfs", dir});
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute("umount", {"-l", m_dir});
    }
    bool isMounted() const { return m_mounted; }
    // Room for more: what was written stays.
    bool grow(qint64 bytes) { return mount({"-o", "remount," + sizeOption(bytes), m_dir}); }
    const QString &path() const { return m_dir; }

private:
    static QString sizeOption(qint64 bytes) { return QStringLiteral("size=%1").arg(bytes); }
    static bool mount(const QStringList &args)
    {
        QProcess p;
        p.start("mount", args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit
            && p.exitCode() == 0;
    }
    QString m_dir;
    bool m_mounted = false;
};
