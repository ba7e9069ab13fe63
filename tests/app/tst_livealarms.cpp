#include "testlogs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// On-board 2017-06-30 12:00:00 plus the given seconds; COMMS Temp (one byte at 32) and
// Battery Voltage (big-endian raw at 22, 0.008993 V a step) as given.
QByteArray beacon(std::uint32_t second, std::uint8_t commsTemp, std::uint16_t batteryRaw = 900)
{
    const std::uint32_t t = 552139200 + second;
    return toQByteArray(beaconBlock(frameWith({{17, static_cast<std::uint8_t>(t)},
                                               {18, static_cast<std::uint8_t>(t >> 8)},
                                               {19, static_cast<std::uint8_t>(t >> 16)},
                                               {20, static_cast<std::uint8_t>(t >> 24)},
                                               {22, static_cast<std::uint8_t>(batteryRaw >> 8)},
                                               {23, static_cast<std::uint8_t>(batteryRaw)},
                                               {32, commsTemp}},
                                              0)));
}

} // namespace

// The headless listing of a live TNC with limits.ini where the program looks for it: each
// alarm's rise and clearing (or each crossing) is a line on standard error as its frame
// arrives, the listing unchanged.
class TestLiveAlarms : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_bin = qEnvironmentVariable("CORVEX_BIN_DIR");

    // A TNC the program reads: a KISS TCP port in this process, or a serial line through a
    // pair of pseudo-terminals socat joins.
    struct Tnc
    {
        QTcpServer server;
        QProcess socat;
        QString device; // the program's end of the serial line
        QFile radio; // the test's end
        QTcpSocket *peer = nullptr;
        QString argument;

        ~Tnc()
        {
            if (socat.state() != QProcess::NotRunning) {
                socat.terminate();
                socat.waitForFinished(10000);
            }
        }
        void write(const QByteArray &bytes)
        {
            if (peer) {
                peer->write(bytes);
                peer->flush();
            } else {
                radio.write(bytes);
            }
        }
    };

private slots:
    void crossingsOnStandardError_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("limits"); // empty: no limits.ini
        QTest::addColumn<QStringList>("expected");
        const QByteArray limits = "COMMS Temp = 10, 20, 30, 40\n"
                                  "Battery Voltage = , , 8.2, 9.0\n"
                                  "Fuel = 1, 2, 3, 4\n";
        const QString problem
            = "corvex-decoder: limits.ini line 3: no field is called \"Fuel\" (skipped)";
        // A line when an alarm rises or worsens, one when it clears.
        const QStringList alarms {
            problem,
            "frame 2 2017-06-30 12:00:02: COMMS Temp 35.00 C above yellow high 30 C",
            "frame 3 2017-06-30 12:00:03: COMMS Temp 45.00 C above red high 40 C",
            "frame 4 2017-06-30 12:00:04: Battery Voltage 9.10 V above red high 9 V",
            "frame 5 2017-06-30 12:00:05: Battery Voltage 8.09 V back within limits",
            "frame 5 2017-06-30 12:00:05: COMMS Temp 25.00 C back within limits",
            "frame 6 2017-06-30 12:00:06: COMMS Temp 45.00 C above red high 40 C",
        };
        // Every frame in which a field got worse.
        const QStringList crossings {
            problem,
            "frame 2 2017-06-30 12:00:02: COMMS Temp 35.00 C above yellow high 30 C",
            "frame 3 2017-06-30 12:00:03: COMMS Temp 45.00 C above red high 40 C",
            "frame 4 2017-06-30 12:00:04: Battery Voltage 9.10 V above red high 9 V",
            "frame 6 2017-06-30 12:00:06: COMMS Temp 45.00 C above red high 40 C",
        };
        QTest::newRow("KISS TCP") << false << QStringList {} << limits << alarms;
        QTest::newRow("serial") << true << QStringList {} << limits << alarms;
        QTest::newRow("every crossing")
            << false << QStringList {"--every-crossing"} << limits << crossings;
        QTest::newRow("no limits.ini") << false << QStringList {} << QByteArray() << QStringList {};
    }
    void crossingsOnStandardError()
    {
        QFETCH(bool, serial);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, limits);
        QFETCH(QStringList, expected);
        const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        const QString config = m_dir.filePath("config-" + row);
        QVERIFY(QDir().mkpath(config + "/corvex-decoder"));
        if (!limits.isEmpty()) {
            QFile file(config + "/corvex-decoder/limits.ini");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(limits);
        }

        Tnc tnc;
        if (serial) {
            if (QStandardPaths::findExecutable("socat").isEmpty())
                QSKIP("socat is not installed (scripts/deps.sh installs it)");
            tnc.device = m_dir.filePath("tnc-" + row);
            const QString theirs = m_dir.filePath("radio-" + row);
            tnc.socat.start("socat",
                            {"pty,raw,echo=0,link=" + tnc.device, "pty,raw,echo=0,link=" + theirs});
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tnc.device) && QFile::exists(theirs), 10000);
            tnc.radio.setFileName(theirs);
            QVERIFY(tnc.radio.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        } else {
            QVERIFY(tnc.server.listen(QHostAddress::LocalHost));
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("XDG_CONFIG_DIRS", m_dir.filePath("nowhere"));
        QProcess p;
        p.setProcessEnvironment(env);
        const QString recording = m_dir.filePath("alarms-" + row + ".kss");
        p.start(m_bin + "/corvex-decoder",
                QStringList {"--list", serial ? "--kiss-serial" : "--kiss-tcp",
                             serial ? tnc.device + ":38400"
                                    : QStringLiteral("127.0.0.1:%1").arg(tnc.server.serverPort()),
                             "--record", recording}
                    + options);
        QVERIFY(p.waitForStarted(20000));
        if (!serial) {
            QTRY_VERIFY_WITH_TIMEOUT(tnc.server.hasPendingConnections(), 20000);
            tnc.peer = tnc.server.nextPendingConnection();
        } else {
            // The serial line is open once the program has made its recording.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recording), 20000);
        }

        QByteArray out;
        QByteArray err;
        auto waitFor = [&](int listed) {
            for (int i = 0; i < 200 && out.count('\n') < listed; ++i) {
                QTest::qWait(50);
                out += p.readAllStandardOutput();
                err += p.readAllStandardError();
            }
            QTest::qWait(100);
            err += p.readAllStandardError();
        };
        // What standard error says beside where the recording goes, which it says once.
        auto sayings = [&] {
            QStringList lines = QString::fromUtf8(err).split('\n', Qt::SkipEmptyParts);
            const QString recordingLine = "corvex-decoder: recording to " + recording;
            return lines.removeAll(recordingLine) == 1 ? lines
                                                       : QStringList {"(no recording line)"};
        };
        // Said as the frames come, while the TNC is still sending.
        tnc.write(beacon(1, 25) + beacon(2, 35) + beacon(3, 45));
        waitFor(3);
        const int sayingsBefore = limits.isEmpty() ? 0 : 3;
        QCOMPARE(sayings(), expected.mid(0, sayingsBefore));
        tnc.write(beacon(4, 45, 1012) + beacon(5, 25) + beacon(6, 45));
        waitFor(6);
        p.terminate();
        QVERIFY(p.waitForFinished(20000));
        out += p.readAllStandardOutput();
        err += p.readAllStandardError();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(out.count('\n'), 6); // the listing is the same with limits or without
        QCOMPARE(sayings(), expected);
        delete tnc.peer;
    }
};

QTEST_GUILESS_MAIN(TestLiveAlarms)
#include "tst_livealarms.moc"
