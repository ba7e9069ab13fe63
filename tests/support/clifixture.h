/*
 * Starts corvex-decoder directly or through a shell, waits for it to end and hands back its exit
 * code and both output streams as text. Every path lies in one temporary directory, which goes
 * away with the fixture; writeLogs has to run before a test can name the logs in it.
 */
#pragma once

#include "testlogs.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// What the command line's tests share: the real program run as an operator or a script
// would, and the small logs they give it.
class CliFixture
{
protected:
    QTemporaryDir m_dir;
    QString m_bin = qEnvironmentVariable("CORVEX_BIN_DIR");

    struct Run
    {
        int status;
        QString out;
        QString err;
    };

    // An empty env means the test's own environment is inherited; one that is given replaces it
    // entirely.
    Run run(const QStringList &args, const QProcessEnvironment &env = {},
            const QByteArray &input = {})
    {
        QProcess p;
        if (!env.isEmpty())
            p.setProcessEnvironment(env);
        p.start(m_bin + "/corvex-decoder", args);
        p.write(input);
        // Closing the channel gives the program an end of input. Without it, one that reads
        // standard input to the end would wait until the timeout, and qFatal would abort the whole
        // test program.
        p.closeWriteChannel();
        if (!p.waitForFinished(60000))
            qFatal("corvex-decoder did not finish");
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // A shell line, for arguments no QString can carry (file names that are not UTF-8).
    Run runShell(const QString &line)
    {
        // Added to the inherited environment so that a line can say "$BIN" --archive "$DIR/b.kss"
        // without quoting real paths.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BIN", m_bin + "/corvex-decoder");
        env.insert("DIR", m_dir.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start("/bin/sh", {"-c", line});
        if (!p.waitForFinished(60000))
            qFatal("the shell did not finish");
        // Latin-1 turns each byte into one character, so names that are not UTF-8 survive; a UTF-8
        // letter of two bytes shows as two characters.
        return {p.exitCode(), QString::fromLatin1(p.readAllStandardOutput()),
                QString::fromLatin1(p.readAllStandardError())};
    }

    static QByteArray fileBytes(const QString &path)
    {
        // A file that cannot be opened reads the same as an empty one.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // b.kss (one beacon with known values), empty.kss (a reception time only) and A.kss.
    bool writeLogs()
    {
        if (!m_dir.isValid())
            return false;
        // Once one write fails, the remaining ones are skipped and the result is false.
        bool ok = true;
        const auto one = frameWith({{17, 0xF0},
                                    {18, 0x01},
                                    {19, 0xE9},
                                    {20, 0x20},
                                    {67, 1},
                                    {68, 2},
                                    {69, 3},
                                    {70, 4},
                                    {71, 5},
                                    {72, 6},
                                    {73, 7},
                                    {74, 0xAB}});
        ok = ok
            && (writeFile(m_dir.filePath("b.kss"),
                          concat({rxBlock("2017-06-30 12:40:00"), beaconBlock(one)})));
        ok = ok && (writeFile(m_dir.filePath("empty.kss"), rxBlock("2017-06-30 12:00:00")));
        ok = ok
            && (writeFile(m_dir.filePath("A.kss"),
                          concat({rxBlock("2017-06-30 12:30:00"), beaconBlock(frameWith({}, 0))})));
        return ok;
    }
};
