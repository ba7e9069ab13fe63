#include "alarmdesk.h"
#include "cornerstatus.h"
#include "decodersession.h"
#include "exportcommands.h"
#include "generatedlogs.h"
#include "livecontroller.h"
#include "livelink.h"
#include "loadcontrol.h"
#include "loadprogress.h"
#include "scripteddialogs.h"
#include "telemetryview.h"
#include "testlogs.h"
#include "windowhost.h"

#include <QAction>
#include <QFile>
#include <QMenuBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// The window's commands driven without a window: a host that records what they ask of it.
class RecordingHost : public WindowHost
{
public:
    QStringList statuses;
    std::vector<bool> loadingControls;
    std::vector<LoadReportRow> report;
    int renders = 0;
    int clears = 0;

    QWidget *dialogParent() override { return nullptr; }
    void setStatus(const QString &text) override { statuses << text; }
    void render() override { ++renders; }
    void drawChart() override { }
    void clearLoad() override { ++clears; }
    void markField(int) override { }
    void setLoadingControls(bool loading) override { loadingControls.push_back(loading); }
    void setLoadReport(const std::vector<LoadReportRow> &rows) override { report = rows; }
    QStringList progressLabels;
    int progressHidden = 0;
    void showProgress(const LoadProgress &progress) override { progressLabels << progress.label(); }
    void hideProgress() override { ++progressHidden; }
    bool windowGone() const override { return false; }
};

class TestWindowCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeGeneratedLog(m_dir.filePath("pass.kss"), 12));
    }

    // A load through the Open command's part: the controls off while it reads and on after,
    // the status line naming the log, the load report of the log and the total.
    void loadsLogsWithoutAWindow()
    {
        DecoderSession session;
        TelemetryView view(session);
        ScriptedDialogs dialogs;
        RecordingHost host;
        LoadControl loading(session, view, dialogs, host);
        dialogs.answers.push_back(QStringList {m_dir.filePath("pass.kss")});
        loading.openLogs();
        QCOMPARE(session.frames().count(), std::size_t(12));
        QCOMPARE(host.loadingControls, (std::vector<bool> {true, false}));
        QCOMPARE(host.statuses.value(0), m_dir.filePath("pass.kss"));
        QCOMPARE(host.report.size(), std::size_t(2));
        QCOMPARE(host.clears, 1);
        QVERIFY(!loading.isLoading() && !loading.loadStopped());
        // Read within the moment the progress waits for: never shown, and put away at the end.
        QVERIFY(host.progressLabels.isEmpty());
        QCOMPARE(host.progressHidden, 1);

        // An archive that is not there: said, and the load stays.
        QVERIFY(!loading.openArchive({m_dir.filePath("none.db"), std::nullopt, std::nullopt}));
        QVERIFY(host.statuses.last().startsWith("there is no archive"));
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QCOMPARE(session.frames().count(), std::size_t(12));
    }

    // The outputs' part refuses with nothing loaded and writes beside the log once there is.
    void exportsWithoutAWindow()
    {
        DecoderSession session;
        TelemetryView view(session);
        ScriptedDialogs dialogs;
        RecordingHost host;
        LoadControl loading(session, view, dialogs, host);
        ExportCommands exports(session, view, dialogs, host, loading);
        exports.writeTlmFile();
        QCOMPARE(host.statuses.last(), QStringLiteral("no input file"));
        exports.takeSnapshot([] { return QImage(); });
        QCOMPARE(host.statuses.last(), QStringLiteral("The snapshot was not saved: no input file"));

        loading.openLogs({m_dir.filePath("pass.kss")});
        exports.writeCsvFile();
        QCOMPARE(host.statuses.last(), m_dir.filePath("pass.csv") + " has been written");
        QVERIFY(QFile::exists(m_dir.filePath("pass.csv")));
    }

    // The operator connects first and the TNC starts later: the live part tries again, says
    // so in the status line each time with the wait, reaches the TNC by itself and then says
    // where the frames go; no dialog on the way.
    void liveLinkReachesATncStartedLater()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        DecoderSession session;
        TelemetryView view(session);
        ScriptedDialogs dialogs;
        RecordingHost host;
        LoadControl loading(session, view, dialogs, host);
        QWidget window;
        auto *menuBar = new QMenuBar(&window);
        auto *corner = new CornerStatus(menuBar, &window);
        QAction disconnect;
        AlarmDesk alarms(view.locale());
        LiveLink link(session, view, dialogs, host, loading, alarms, corner, &disconnect);
        const QString recording = m_dir.filePath("late.kss");
        QVERIFY(link.connectTo({TncTarget::Kind::Tcp, "127.0.0.1", port, {}, 0}, recording));
        const QString target = QStringLiteral("127.0.0.1:%1: ").arg(port);
        QTRY_COMPARE_WITH_TIMEOUT(host.statuses.size(), 3, 10000); // a second, then two
        QCOMPARE(host.statuses[0], QStringLiteral("connecting to 127.0.0.1:%1").arg(port));
        for (int i = 1; i < 3; ++i) {
            QVERIFY2(host.statuses[i].startsWith(target), qPrintable(host.statuses[i]));
            QVERIFY2(host.statuses[i].contains("refused", Qt::CaseInsensitive),
                     qPrintable(host.statuses[i]));
        }
        QVERIFY(host.statuses[1].endsWith("; retrying in 1 s"));
        QVERIFY(host.statuses[2].endsWith("; retrying in 2 s"));
        QVERIFY(disconnect.isEnabled());

        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost, port));
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 10000);
        QTcpSocket *peer = tnc.nextPendingConnection();
        QTRY_VERIFY_WITH_TIMEOUT(link.live()->isConnected(), 10000);
        QCOMPARE(host.statuses.last(), "recording to " + recording);
        peer->write(toQByteArray(beaconBlock(frameWith({}, 0x42))));
        peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(session.frames().count(), std::size_t(1), 10000);
        QCOMPARE(host.statuses.size(), 4);
        QVERIFY(dialogs.messages.empty());
        link.disconnectTnc();
        QVERIFY(!disconnect.isEnabled());
        delete peer;
    }
};

QTEST_MAIN(TestWindowCommands)
#include "tst_windowcommands.moc"
