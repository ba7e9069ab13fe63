#include "alarmbanner.h"
#include "alarmdesk.h"
#include "alarmmodel.h"
#include "alarmnotices.h"
#include "decodersession.h"
#include "desktopnotices.h"
#include "fieldlimits.h"
#include "livecontroller.h"
#include "mainwindow.h"
#include "scripteddialogs.h"
#include "testlogs.h"
#include "valuetexts.h"

#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/types.h>
#include <unistd.h>

namespace {

const QString NotificationService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationPath = QStringLiteral("/org/freedesktop/Notifications");

// A session bus of the test's own, started before the application so that every connection
// of this process goes to it. It activates no services: a notification service installed on
// the machine must not be started by the test's calls, on a desktop or off it.
class PrivateBus
{
public:
    explicit PrivateBus(const QString &folder)
    {
        const QString config = folder + QStringLiteral("/bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(
            "<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(folder)
            + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
              "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
              "</policy></busconfig>\n");
        file.close();
        const QByteArray command = "dbus-daemon --config-file='" + QFile::encodeName(config)
            + "' --fork --print-address=1 --print-pid=1 2>/dev/null";
        std::FILE *out = ::popen(command.constData(), "r");
        if (!out)
            return;
        char line[512];
        std::string address;
        if (std::fgets(line, sizeof line, out))
            address = line;
        if (std::fgets(line, sizeof line, out))
            m_pid = static_cast<pid_t>(std::atol(line));
        ::pclose(out);
        while (!address.empty() && (address.back() == '\n' || address.back() == '\r'))
            address.pop_back();
        if (address.empty() || m_pid <= 0)
            return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(address));
        m_running = true;
    }
    ~PrivateBus()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        // Gone before its folder is removed, socket and all (it is not our child to wait for).
        for (int i = 0; i < 100 && ::kill(m_pid, 0) == 0; ++i)
            ::usleep(20000);
    }
    bool isRunning() const { return m_running; }

private:
    pid_t m_pid = 0;
    bool m_running = false;
};

// What the notification service (dunst) holds: the summaries and bodies of every
// notification it was given, closing those on screen first so that its history has them.
QStringList notificationsShown()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.call(QDBusMessage::createMethodCall(NotificationService, NotificationPath,
                                            QStringLiteral("org.dunstproject.cmd0"),
                                            QStringLiteral("NotificationCloseAll")),
             QDBus::Block, 5000);
    const QDBusMessage reply
        = bus.call(QDBusMessage::createMethodCall(NotificationService, NotificationPath,
                                                  QStringLiteral("org.dunstproject.cmd0"),
                                                  QStringLiteral("NotificationListHistory")),
                   QDBus::Block, 5000);
    QStringList shown;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return shown;
    const auto history = reply.arguments().front().value<QDBusArgument>();
    history.beginArray();
    while (!history.atEnd()) {
        QVariantMap entry;
        history >> entry;
        shown << entry.value(QStringLiteral("summary")).toString() + QLatin1Char('|')
                + entry.value(QStringLiteral("body")).toString();
    }
    history.endArray();
    return shown;
}

} // namespace

// Alarms while frames arrive: a field going into red is said in the status line and, where
// a notification service runs, on the desktop; where none runs nothing else happens.
class TestAlarms : public QObject
{
    Q_OBJECT

    QTemporaryDir &m_dir;
    bool m_bus;
    QProcess m_xvfb;
    QProcess m_dunst;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The window live from a TNC in this process, with limits on COMMS Temp and Battery
    // Voltage; frames with COMMS Temp 25 (normal), 35 (caution), 45 (alarm).
    struct LiveWindow
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow window {session, dialogs};
        QTcpServer tnc;
        QTcpSocket *peer = nullptr;
        ~LiveWindow() { delete peer; }

        bool connect(const QString &recording)
        {
            window.applyLimits(parseLimits("COMMS Temp = 10, 20, 30, 40\n"
                                           "Battery Voltage = , , 8.2, 9.0\n"));
            if (!tnc.listen(QHostAddress::LocalHost)
                || !window.connectTo({TncTarget::Kind::Tcp, "127.0.0.1", tnc.serverPort(), {}, 0},
                                     recording))
                return false;
            for (int i = 0; i < 200 && !tnc.hasPendingConnections(); ++i)
                QTest::qWait(50);
            peer = tnc.nextPendingConnection();
            return peer != nullptr;
        }
        void send(std::initializer_list<std::pair<std::uint8_t, std::uint16_t>> frames)
        {
            Bytes blocks;
            for (const auto &[comms, batteryRaw] : frames)
                blocks = concat(
                    {blocks,
                     beaconBlock(frameWith({{22, static_cast<std::uint8_t>(batteryRaw >> 8)},
                                            {23, static_cast<std::uint8_t>(batteryRaw)},
                                            {32, comms}},
                                           0))});
            peer->write(toQByteArray(blocks));
            peer->flush();
        }
    };

public:
    TestAlarms(QTemporaryDir &dir, bool bus) : m_dir(dir), m_bus(bus) { }

private slots:
    void initTestCase()
    {
        if (!m_bus)
            QSKIP("dbus-daemon did not start (scripts/deps.sh installs dbus-daemon)");
        QVERIFY2(QDBusConnection::sessionBus().isConnected(),
                 qPrintable(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS") + ": "
                            + QDBusConnection::sessionBus().lastError().message()));
    }

    // No notification service: the status line and the banner say it, nothing waits, no
    // dialog, and the frames go on arriving.
    void withoutANotificationServiceOnlyTheWindow()
    {
        QVERIFY(
            !QDBusConnection::sessionBus().interface()->isServiceRegistered(NotificationService));
        QElapsedTimer sent;
        sent.start();
        DesktopNotices desktop;
        QSignalSpy unavailable(&desktop, &DesktopNotices::unavailable);
        AlarmNotices::Notice notice;
        notice.summary = "ALARM: nobody listens";
        QVERIFY(desktop.send({notice}, true));
        QVERIFY(sent.elapsed() < 1000);
        QVERIFY(unavailable.wait(10000));

        LiveWindow w;
        QVERIFY(w.connect(path("quiet.kss")));
        w.send({{25, 900}, {35, 900}});
        QTRY_COMPARE_WITH_TIMEOUT(w.window.view().maximum(), std::size_t(2), 10000);
        QVERIFY(w.window.view().statusText().startsWith("recording to ")); // a caution is no alarm
        w.send({{45, 900}});
        QTRY_VERIFY_WITH_TIMEOUT(w.window.view().statusText().startsWith("ALARM: "), 10000);
        QCOMPARE(w.window.view().statusText(),
                 QStringLiteral("ALARM: frame 3 2000-01-01 00:00:00: COMMS Temp %1 C above red "
                                "high 40 C")
                     .arg(valueText(6, 45, w.window.view().locale())));
        QVERIFY(w.dialogs.messages.empty());
        const AlarmBanner *banner = w.window.alarmBanner();
        QCOMPARE(banner->severity(), LimitState::Alarm);
        QVERIFY2(banner->text().startsWith("ALARM: COMMS Temp "), qPrintable(banner->text()));
        QVERIFY(!w.window.alarms()->desktopAnswers()); // so a beep stands in for the sound
        w.send({{46, 1012}, {47, 900}}); // one more field into red; COMMS Temp stays there
        QTRY_COMPARE_WITH_TIMEOUT(w.window.view().maximum(), std::size_t(5), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(w.window.view().statusText().startsWith("ALARM: frame 4 "), 10000);
        QVERIFY2(w.window.view().statusText().contains("Battery Voltage"),
                 qPrintable(w.window.view().statusText()));
        // The newest first, both counted; a screen reader was told of each rise (COMMS Temp's
        // caution, its red, Battery Voltage's red), not of each frame.
        QVERIFY2(banner->text().startsWith("ALARM: Battery Voltage "), qPrintable(banner->text()));
        QCOMPARE(banner->countLabel()->text(), QStringLiteral("2 waiting"));
        // Everything on the banner inside the window, the text taking what is left.
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(banner->width() <= w.window.width());
        for (const QWidget *child : banner->findChildren<QWidget *>())
            QVERIFY2(banner->rect().contains(child->geometry()),
                     qPrintable(child->objectName()
                                + QStringLiteral(" %1 of %2")
                                      .arg(child->geometry().right())
                                      .arg(banner->width())));
        QCOMPARE(banner->alerts(), 3);
        w.window.action("Acknowledge")->trigger();
        QVERIFY2(banner->text().startsWith("ALARM: COMMS Temp "), qPrintable(banner->text()));
        w.window.action("AcknowledgeAll")->trigger();
        QCOMPARE(banner->text(), QStringLiteral("No alarms waiting"));
        QVERIFY(!w.window.action("Acknowledge")->isEnabled());
        // The sound switch outlives the window.
        QVERIFY(w.window.action("AlarmSound")->isChecked());
        w.window.action("AlarmSound")->trigger();
        QVERIFY(!w.window.alarms()->sound());
        {
            DecoderSession session;
            ScriptedDialogs dialogs;
            MainWindow next(session, dialogs);
            QVERIFY(!next.action("AlarmSound")->isChecked() && !next.alarms()->sound());
            next.action("AlarmSound")->trigger();
        }
        QVERIFY(w.window.live()->isActive());
        w.window.disconnectTnc();
    }

    // A notification service on the desktop (dunst, on a virtual X display): the alarm is
    // shown there too, and only alarms are.
    void alarmReachesTheDesktop()
    {
        if (QStandardPaths::findExecutable("dunst").isEmpty()
            || QStandardPaths::findExecutable("Xvfb").isEmpty())
            QSKIP("dunst or Xvfb is not installed (scripts/deps.sh installs them)");
        // dunst draws its notifications and needs an X display even when nobody looks.
        const QString displayFile = path("display");
        m_xvfb.start("/bin/sh",
                     {"-c",
                      "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 "
                      "640x480x24 3>\"$0\"",
                      displayFile});
        QTRY_VERIFY_WITH_TIMEOUT(QFile(displayFile).size() > 0, 20000);
        QFile display(displayFile);
        QVERIFY(display.open(QIODevice::ReadOnly));
        const QByteArray number = display.readAll().trimmed();
        QFile config(path("dunstrc"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[global]\n");
        config.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", ":" + QString::fromLatin1(number));
        env.remove("WAYLAND_DISPLAY");
        m_dunst.setProcessEnvironment(env);
        m_dunst.start("dunst", {"-config", config.fileName()});
        QTRY_VERIFY_WITH_TIMEOUT(
            QDBusConnection::sessionBus().interface()->isServiceRegistered(NotificationService),
            20000);

        LiveWindow w;
        QVERIFY(w.connect(path("loud.kss")));
        w.send({{25, 900}, {35, 900}, {45, 900}});
        QTRY_VERIFY_WITH_TIMEOUT(w.window.view().statusText().startsWith("ALARM: "), 10000);
        QStringList shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = notificationsShown()).size() == 1, 10000);
        QVERIFY2(shown[0].startsWith("ALARM: COMMS Temp|"), qPrintable(shown[0]));
        QVERIFY2(shown[0].contains(" C above red high 40 C\nframe 3, on board "),
                 qPrintable(shown[0]));

        // Another field into red: a notification of its own, while COMMS Temp's crossing again
        // waits for its 5 s to pass.
        w.send({{25, 900}, {45, 1012}});
        QTRY_VERIFY_WITH_TIMEOUT((shown = notificationsShown()).size() == 2, 10000);
        QVERIFY2(shown.filter("ALARM: Battery Voltage|").size() == 1
                     && shown.join('\n').contains(" V above red high 9 V\nframe 5, on board "),
                 qPrintable(shown.join('\n')));
        QVERIFY(w.dialogs.messages.empty());
        w.window.disconnectTnc();
    }

    // A field hovering at its bound through a burst of 1,000 frames a second for 5 s: the
    // service is called a handful of times, not thousands, and shows one notification for
    // it, which goes when the alarm is acknowledged.
    void aBurstIsAHandfulOfCalls()
    {
        if (m_dunst.state() != QProcess::Running)
            QSKIP("no notification service (alarmReachesTheDesktop starts it)");
        // Every Notify call the service gets, as the bus sees it.
        QProcess monitor;
        monitor.start("dbus-monitor",
                      {"--address", qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                       "type='method_call',interface='org.freedesktop.Notifications',"
                       "member='Notify'"});
        QVERIFY(monitor.waitForStarted(10000));
        QTest::qWait(500);
        const auto before = notificationsShown().size();

        LimitTable limits;
        limits.fields[6] = FieldLimits {10.0, 20.0, 30.0, 40.0};
        AlarmModel model;
        model.setLimits(limits);
        AlarmNotices notices;
        DesktopNotices desktop;
        FrameTable table;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            for (int i = 0; i < 10; ++i) {
                const Frame f = frameWith({{32, std::uint8_t(table.count() % 2 ? 25 : 45)}}, 0);
                table.append(BeaconFrame(f), QString());
            }
            model.examine(table);
            desktop.send(notices.update(model, QDateTime::currentDateTimeUtc(), clock.elapsed()),
                         true);
            QTest::qWait(10);
        }
        QTest::qWait(500);
        const QString seen = QString::fromUtf8(monitor.readAllStandardOutput());
        const int calls = seen.count("member=Notify");
        QVERIFY2(calls >= 1 && calls <= 3, qPrintable(QString::number(calls)));
        // Red, with sound on: critical, and the desktop's warning sound asked for.
        QVERIFY2(seen.contains("\"sound-name\"") && seen.contains("\"dialog-warning\""),
                 qPrintable(seen.left(2000)));
        // Acknowledged, it goes; replaced in place, it was one notification all along.
        model.acknowledgeAll();
        desktop.send(notices.update(model, QDateTime::currentDateTimeUtc(), clock.elapsed()), true);
        QTRY_COMPARE_WITH_TIMEOUT(notificationsShown().size(), before + 1, 10000);
        monitor.terminate();
        monitor.waitForFinished(5000);
    }

    void cleanupTestCase()
    {
        for (QProcess *p : {&m_dunst, &m_xvfb}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                p->waitForFinished(10000);
            }
        }
    }
};

int main(int argc, char *argv[])
{
    QTemporaryDir dir;
    // The sound switch is remembered: in the test's own folder, not the user's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    const PrivateBus bus(dir.path());
    QApplication app(argc, argv);
    TestAlarms test(dir, bus.isRunning());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_alarms.moc"
