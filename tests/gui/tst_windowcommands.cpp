#include "decodersession.h"
#include "exportcommands.h"
#include "generatedlogs.h"
#include "loadcontrol.h"
#include "scripteddialogs.h"
#include "telemetryview.h"
#include "windowhost.h"

#include <QFile>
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
};

QTEST_MAIN(TestWindowCommands)
#include "tst_windowcommands.moc"
