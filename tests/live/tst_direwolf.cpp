#include "direwolfpass.h"
#include "testlogs.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

// A real TNC: Dire Wolf decodes audio of our own beacons (made by its gen_packets at 9600
// baud) from standard input and serves the frames on its KISS TCP port, where the headless
// listing reads them as they come. They must list as the same frames read from a log.
class TestDireWolf : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_bin = qEnvironmentVariable("CORVEX_BIN_DIR");

    static QStringList listed(const QByteArray &out)
    {
        QStringList lines;
        for (const QByteArray &line : out.split('\n')) {
            QList<QByteArray> columns = line.split('\t');
            if (columns.size() == 5) {
                columns.removeAt(1); // reception times differ, live and from the log
                lines << QString::fromUtf8(columns.join('\t'));
            }
        }
        return lines;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("direwolf").isEmpty()
            || QStandardPaths::findExecutable("gen_packets").isEmpty())
            QSKIP("direwolf is not installed (scripts/deps.sh installs it)");
        QVERIFY(m_dir.isValid());
    }

    void framesFromDireWolfListAsFromALog()
    {
        constexpr int Count = 12;
        Bytes log;
        for (int i = 0; i < Count; ++i)
            log = concat({log, beaconBlock(direWolfBeacon(i))});
        QVERIFY(writeFile(m_dir.filePath("same.kss"), log));
        const QByteArray audio = passAudio(m_dir.path(), Count);
        QVERIFY(!audio.isEmpty());

        DireWolf tnc;
        QVERIFY2(tnc.start(m_dir.path()), tnc.output.constData());

        QProcess live;
        live.start(m_bin + "/corvex-decoder",
                   {"--list", "--kiss-tcp", QStringLiteral("127.0.0.1:%1").arg(tnc.port),
                    "--record", m_dir.filePath("recorded.kss")});
        QVERIFY2(tnc.says("Attached to KISS TCP client"), tnc.output.constData());
        // The pass; each frame is listed while the connection is open. Then the end of the
        // audio: Dire Wolf exits at once and closes the connection, so it comes only after
        // the frames (a busy machine may still be decoding the last ones).
        tnc.process.write(audio);
        for (int i = 0; i < 600 && tnc.process.bytesToWrite() > 0; ++i)
            tnc.process.waitForBytesWritten(100);
        QByteArray liveOut;
        for (int i = 0; i < 600 && liveOut.count('\n') < Count; ++i) {
            live.waitForReadyRead(100);
            liveOut += live.readAllStandardOutput();
        }
        tnc.process.closeWriteChannel();
        QVERIFY(live.waitForFinished(60000));
        liveOut += live.readAllStandardOutput();
        QCOMPARE(live.exitCode(), 0);
        tnc.process.waitForFinished(10000);

        QProcess fromLog;
        fromLog.start(m_bin + "/corvex-decoder", {"--list", m_dir.filePath("same.kss")});
        QVERIFY(fromLog.waitForFinished(60000));
        const QStringList expected = listed(fromLog.readAllStandardOutput());
        QCOMPARE(expected.size(), Count);
        QCOMPARE(listed(liveOut), expected);

        // The recording reads back as the same frames.
        QProcess recorded;
        recorded.start(m_bin + "/corvex-decoder", {"--list", m_dir.filePath("recorded.kss")});
        QVERIFY(recorded.waitForFinished(60000));
        QCOMPARE(listed(recorded.readAllStandardOutput()), expected);
    }
};

QTEST_GUILESS_MAIN(TestDireWolf)
#include "tst_direwolf.moc"
