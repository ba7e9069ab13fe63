#pragma once

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

// A throw-away PostgreSQL cluster of the test's own, which it may stop and start again as a
// server goes away in the middle of a pass.
class OwnCluster
{
public:
    explicit OwnCluster(const QString &dir) : m_dir(dir) { }
    ~OwnCluster() { script("stop"); }
    bool start()
    {
        // The server runs as postgres when the tests run as root, and must reach its folder
        // inside the test's own.
        const QString parent = QFileInfo(m_dir).absolutePath();
        QFile::setPermissions(parent,
                              QFile::permissions(parent) | QFile::ExeGroup | QFile::ExeOther);
        if (!script("start"))
            return false;
        QFile url(m_dir + "/url");
        m_url = url.open(QIODevice::ReadOnly) ? QString::fromUtf8(url.readAll()).trimmed()
                                              : QString();
        return !m_url.isEmpty();
    }
    bool pause() { return script("pause"); }
    bool resume() { return script("resume"); }
    const QString &url() const { return m_url; }

private:
    bool script(const char *command)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/scripts/pg-cluster.sh",
                {QString::fromLatin1(command), m_dir});
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit
            && p.exitCode() == 0;
    }
    QString m_dir;
    QString m_url;
};
