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

    // The AX.25 address of a call sign as beacons carry it: each character shifted left.
    static void putCall(Frame &f, std::size_t at, const char *call, std::uint8_t ssid)
    {
        for (std::size_t i = 0; i < 6; ++i) {
            const char c = i < std::strlen(call) ? call[i] : ' ';
            f[at + i] = static_cast<std::uint8_t>(c << 1);
        }
        f[at + 6] = ssid;
    }

    // Beacon i: QX7RV to CQ, its information field printable (gen_packets reads text), the
    // last byte the line end that gen_packets sends with the text.
    static Frame beacon(int i)
    {
        static const char letters[]
            = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        Frame f {};
        putCall(f, 0, "CQ", 0xE0);
        putCall(f, 7, "QX7RV", 0x61);
        f[14] = 0x03;
        f[15] = 0xF0;
        for (std::size_t k = 16; k < BeaconFrameSize - 1; ++k)
            f[k] = static_cast<std::uint8_t>(letters[(static_cast<std::size_t>(i) * 7 + k) % 62]);
        f[BeaconFrameSize - 1] = '\n';
        return f;
    }

    static QByteArray monitorLine(const Frame &f)
    {
        return QByteArray("QX7RV>CQ:")
            + QByteArray(reinterpret_cast<const char *>(f.data() + 16), BeaconFrameSize - 17)
            + '\n';
    }

    static quint16 freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
    }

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
        QByteArray text;
        Bytes log;
        for (int i = 0; i < Count; ++i) {
            text += monitorLine(beacon(i));
            log = concat({log, beaconBlock(beacon(i))});
        }
        QVERIFY(writeFile(m_dir.filePath("same.kss"), log));
        QFile lines(m_dir.filePath("frames.txt"));
        QVERIFY(lines.open(QIODevice::WriteOnly) && lines.write(text) == text.size());
        lines.close();
        QProcess gen;
        gen.start(
            "gen_packets",
            {"-B", "9600", "-r", "48000", "-o", m_dir.filePath("pass.wav"), lines.fileName()});
        QVERIFY(gen.waitForFinished(60000) && gen.exitCode() == 0);
        QFile wav(m_dir.filePath("pass.wav"));
        QVERIFY(wav.open(QIODevice::ReadOnly));
        const QByteArray audio = wav.readAll().mid(44); // raw samples after the header

        const quint16 port = freePort();
        QFile config(m_dir.filePath("direwolf.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("ADEVICE null null\nCHANNEL 0\nMODEM 9600\nAGWPORT 0\n"
                                    "KISSPORT %1\n")
                         .arg(port)
                         .toLatin1());
        config.close();
        QProcess tnc;
        tnc.setProcessChannelMode(QProcess::MergedChannels);
        tnc.start(
            "direwolf",
            {"-c", config.fileName(), "-r", "48000", "-B", "9600", "-t", "0", "-q", "hd", "-"});
        QVERIFY(tnc.waitForStarted(10000));
        QByteArray tncSays;
        auto waitFor = [&](const char *what) {
            for (int i = 0; i < 300 && !tncSays.contains(what); ++i) {
                tnc.waitForReadyRead(100);
                tncSays += tnc.readAll();
            }
            return tncSays.contains(what);
        };
        QVERIFY2(waitFor("Ready to accept KISS TCP client"), tncSays.constData());

        QProcess live;
        live.start(m_bin + "/corvex-decoder",
                   {"--list", "--kiss-tcp", QStringLiteral("127.0.0.1:%1").arg(port), "--record",
                    m_dir.filePath("recorded.kss")});
        QVERIFY2(waitFor("Attached to KISS TCP client"), tncSays.constData());
        // The pass; each frame is listed while the connection is open. Then the end of the
        // audio: Dire Wolf exits at once and closes the connection, so it comes only after
        // the frames (a busy machine may still be decoding the last ones).
        tnc.write(audio);
        for (int i = 0; i < 600 && tnc.bytesToWrite() > 0; ++i)
            tnc.waitForBytesWritten(100);
        QByteArray liveOut;
        for (int i = 0; i < 600 && liveOut.count('\n') < Count; ++i) {
            live.waitForReadyRead(100);
            liveOut += live.readAllStandardOutput();
        }
        tnc.closeWriteChannel();
        QVERIFY(live.waitForFinished(60000));
        liveOut += live.readAllStandardOutput();
        QCOMPARE(live.exitCode(), 0);
        tnc.waitForFinished(10000);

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
