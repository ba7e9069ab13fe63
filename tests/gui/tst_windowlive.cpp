#include "aboutwindow.h"
#include "archive.h"
#include "cornerstatus.h"
#include "decodersession.h"
#include "dialogs.h"
#include "fieldgrid.h"
#include "fieldlimits.h"
#include "framelisting.h"
#include "generatedlogs.h"
#include "httpsink.h"
#include "livecontroller.h"
#include "loadreportwindow.h"
#include "mainwindow.h"
#include "scripteddialogs.h"
#include "settingsparser.h"
#include "testlogs.h"
#include "trendchart.h"
#include "valuetexts.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

class TestWindowLive : public QObject, protected WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(writeLogs()); }

    // Frames from a TNC join the load as they arrive: the view follows the newest unless
    // the operator scrolled back, and the recording opens to the same frames.
    void liveFramesFromATnc()
    {
        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString recording = path("live.kss");
        QFile::remove(recording);
        QVERIFY(
            w.connectTo({TncTarget::Kind::Tcp, "127.0.0.1", tnc.serverPort(), {}, 0}, recording));
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 10000);
        QTcpSocket *peer = tnc.nextPendingConnection();
        QTRY_VERIFY_WITH_TIMEOUT(w.live()->isConnected(), 10000);
        QVERIFY(w.action("MenuFileDisconnect")->isEnabled());
        QVERIFY(w.liveStatus()->isVisible());
        w.selectField(1); // chosen while waiting for the pass: it stays when frames come

        auto send = [&](int from, int count) {
            Bytes blocks;
            for (int i = from; i < from + count; ++i)
                blocks = concat({blocks,
                                 beaconBlock(frameWith({{21, static_cast<std::uint8_t>(i % 3)}},
                                                       static_cast<std::uint8_t>(i)))});
            peer->write(toQByteArray(blocks));
            peer->flush();
        };
        send(1, 5);
        QTRY_COMPARE_WITH_TIMEOUT(w.view().maximum(), std::size_t(5), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(w.view().position(), std::size_t(5), 10000);
        QCOMPARE(w.view().counterText(), QStringLiteral("#5 / 5"));
        send(6, 3);
        QTRY_COMPARE_WITH_TIMEOUT(w.view().position(), std::size_t(8), 10000); // follows
        QTRY_COMPARE_WITH_TIMEOUT(w.chart()->pointCount(), std::size_t(8), 5000);
        QCOMPARE(w.view().selectedField(), 1);
        QCOMPARE(w.view().chartTitle(), TelemetryView::chartTitleFor(1));
        QCOMPARE(w.chart()->markerKey(), 8.0);
        QVERIFY2(w.liveStatus()->text().contains("connected to 127.0.0.1:"),
                 qPrintable(w.liveStatus()->text()));
        QVERIFY(w.liveStatus()->text().contains("8 frames"));

        w.showFrame(3); // scrolled back: stays there while frames arrive
        send(9, 4);
        QTRY_COMPARE_WITH_TIMEOUT(w.view().maximum(), std::size_t(12), 10000);
        QCOMPARE(w.view().position(), std::size_t(3));
        QCOMPARE(w.view().counterText(), QStringLiteral("#3 / 12"));

        // A zoom holding the newest frame moves on with it at its width; one moved to earlier
        // frames holds the window until Back to Live, after which it ends at the load's end.
        QTRY_COMPARE_WITH_TIMEOUT(w.chart()->pointCount(), std::size_t(12), 5000);
        w.chart()->zoomAround(12, 0.5);
        const double width = w.chart()->zoom().visible().width();
        send(13, 4);
        QTRY_COMPARE_WITH_TIMEOUT(w.chart()->pointCount(), std::size_t(16), 5000);
        QCOMPARE(w.chart()->zoom().visible().width(), width);
        QVERIFY(w.chart()->zoom().visible().hi >= 16);
        w.chart()->zoomAround(2, 0.5);
        QVERIFY(w.chart()->isHeld());
        QVERIFY(!w.action("Follow")->isChecked());
        w.action("BackToLive")->trigger();
        QCOMPARE(w.view().position(), std::size_t(16));
        QVERIFY(w.action("Follow")->isChecked() && !w.chart()->isHeld());
        send(17, 2);
        QTRY_COMPARE_WITH_TIMEOUT(w.chart()->pointCount(), std::size_t(18), 5000);
        QCOMPARE(w.chart()->zoom().visible().hi, 18.5);
        QCOMPARE(w.view().position(), std::size_t(18));
        w.showFrame(3);
        w.chart()->zoomAround(2, 100);
        w.chart()->zoomAround(2, 0.25);
        const KeyRange back = w.chart()->zoom().visible();
        send(19, 2);
        QTRY_COMPARE_WITH_TIMEOUT(w.chart()->pointCount(), std::size_t(20), 5000);
        QVERIFY(w.chart()->zoom().visible() == back);

        // Open asks first; a no keeps the connection.
        w.openLogs();
        QCOMPARE(dialogs.questions.size(), std::size_t(1));
        QVERIFY(w.live()->isActive());
        QCOMPARE(dialogs.asked, 0);
        // So does another Connect.
        dialogs.tncAnswer = TncTarget {TncTarget::Kind::Tcp, "127.0.0.1", 1, {}, 0};
        w.action("MenuFileConnect")->trigger();
        QCOMPARE(dialogs.questions.size(), std::size_t(2));
        QVERIFY(dialogs.questions[1].contains("connect to 127.0.0.1:1 instead"));
        QCOMPARE(w.live()->target().port, tnc.serverPort());
        QVERIFY(w.live()->isActive());

        QVERIFY(w.view().statusText().startsWith("recording to "));
        w.disconnectTnc();
        QVERIFY(!w.live()->isActive());
        QVERIFY(!w.action("MenuFileDisconnect")->isEnabled());
        QCOMPARE(w.view().maximum(), std::size_t(20)); // what came stays loaded
        QCOMPARE(w.view().statusText(), "disconnected; recorded to " + recording);
        w.openLogs({recording});
        QCOMPARE(session.frames().count(), std::size_t(20));
        for (std::size_t n = 1; n <= 20; ++n)
            QCOMPARE(session.frames().frame(n)[20], std::uint8_t((n) % 3));
        delete peer;
    }

    // Connect asks before the frames on show go, and they go only once the TNC answers: a
    // refusal, or a TNC that cannot be reached, leaves them in view. The next Connect offers
    // the target used last, also one given on the command line.
    void connectKeepsTheLoadUntilTheTncAnswers()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const TncTarget nobody {TncTarget::Kind::Tcp, "127.0.0.1", probe.serverPort(), {}, 0};
        probe.close();
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.openLogs({path("A.kss")});
        w.showFrame(2);

        dialogs.tncAnswer = nobody;
        w.action("MenuFileConnect")->trigger(); // no: nothing changes
        QCOMPARE(dialogs.questionTitles, std::vector<QString> {"Connect to TNC"});
        QVERIFY2(dialogs.questions[0].contains("replace the 5 frames on show"),
                 qPrintable(dialogs.questions[0]));
        QVERIFY(!w.live()->isActive());
        QCOMPARE(w.view().counterText(), QStringLiteral("#2 / 5"));

        dialogs.confirms = {true};
        const QString recording = path("nobody.kss");
        QFile::remove(recording);
        QVERIFY(w.connectTo(nobody, recording)); // as --kiss-tcp does
        // Refused: said, and tried again or given up; either way the load stays.
        QTRY_VERIFY_WITH_TIMEOUT(w.live()->statusText({}).contains("refused"), 10000);
        QCOMPARE(session.frames().count(), std::size_t(5));
        QCOMPARE(w.view().counterText(), QStringLiteral("#2 / 5"));
        w.disconnectTnc();
        QCOMPARE(session.frames().count(), std::size_t(5));
        QVERIFY(!QFile::exists(recording));

        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        dialogs.tncAnswer = TncTarget {TncTarget::Kind::Tcp, "127.0.0.1", tnc.serverPort(), {}, 0};
        dialogs.confirms = {true};
        w.action("MenuFileConnect")->trigger();
        QCOMPARE(dialogs.tncSuggestions.size(), std::size_t(2));
        QCOMPARE(dialogs.tncSuggestions[1].port, nobody.port); // the one used last
        QTRY_VERIFY_WITH_TIMEOUT(w.live()->isConnected(), 10000);
        QCOMPARE(session.frames().count(), std::size_t(0));
        QVERIFY(w.view().statusText().startsWith("recording to "));
        w.disconnectTnc();
    }

    // Connect can store each frame into an archive and post it to a telemetry server, as a
    // station does; Disconnect says what became of them, and the next Connect offers both.
    void connectStoresAndForwards()
    {
        const QString db = path("connected.db");
        QFile::remove(db);
        HttpSink sink;
        QVERIFY(sink.listen());
        QTcpServer tnc;
        QVERIFY(tnc.listen(QHostAddress::LocalHost));
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.applySettings(parseSettings("CALLSIGN=OE1XYZ\nNORAD_ID=99999\nLATITUDE=48.21\n"
                                      "LONGITUDE=16.37\nLOG_PATH="
                                      + path("connected").toUtf8()));
        dialogs.tncAnswer = TncTarget {TncTarget::Kind::Tcp, "127.0.0.1", tnc.serverPort(), {}, 0};
        dialogs.destinations = {{}, db, "GS-W", sink.url()};
        w.action("MenuFileConnect")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(tnc.hasPendingConnections(), 10000);
        QTcpSocket *peer = tnc.nextPendingConnection();
        for (const int f : {1, 2, 3})
            peer->write(
                toQByteArray(beaconBlock(frameWith({{17, std::uint8_t(f)}}, std::uint8_t(f)))));
        QTRY_COMPARE_WITH_TIMEOUT(session.frames().count(), std::size_t(3), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sink.bodies.size(), 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(w.liveStatus()->text().contains("3 stored"), 10000);
        w.disconnectTnc();
        QVERIFY2(w.view().statusText().contains("3 frames stored into " + db),
                 qPrintable(w.view().statusText()));
        QVERIFY2(
            w.view().statusText().contains("forwarding to " + sink.url() + ": 3 sent, 0 dropped"),
            qPrintable(w.view().statusText()));
        {
            QString error;
            Archive archive;
            QVERIFY(archive.open(*parseArchiveLocation(db, error), Archive::Access::Read, error));
            QCOMPARE(archive.receptionCount(), std::size_t(3));
        }
        QVERIFY(QDir(path("connected")).entryList({"*.unstored"}, QDir::Files).isEmpty());

        dialogs.tncAnswer.reset();
        w.action("MenuFileConnect")->trigger();
        QCOMPARE(dialogs.connectSuggestions.back().archive, db);
        QCOMPARE(dialogs.connectSuggestions.back().forward, sink.url());

        // Forwarding needs the station's identity: without it, no connection is made.
        DecoderSession empty;
        MainWindow bare(empty, dialogs);
        dialogs.tncAnswer = TncTarget {TncTarget::Kind::Tcp, "127.0.0.1", tnc.serverPort(), {}, 0};
        dialogs.destinations = {{}, {}, {}, sink.url()};
        bare.action("MenuFileConnect")->trigger();
        QVERIFY(!bare.live()->isActive());
        QVERIFY(!dialogs.messages.empty());
        QVERIFY(dialogs.messages.back().text.contains("call sign"));
        delete peer;
    }

    // A TNC not running yet is tried again, said in the status line and the indicator, no
    // dialog; the window stays usable, and Disconnect ends the trying.
    void unreachableTncLeavesTheWindowUsable()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        QVERIFY(w.connectTo({TncTarget::Kind::Tcp, "127.0.0.1", port, {}, 0}, path("refused.kss")));
        const QString target = QStringLiteral("127.0.0.1:%1").arg(port);
        QTRY_VERIFY_WITH_TIMEOUT(w.view().statusText().endsWith("; retrying in 1 s"), 10000);
        QVERIFY2(w.view().statusText().startsWith(target + ": "),
                 qPrintable(w.view().statusText()));
        QVERIFY2(w.view().statusText().contains("refused", Qt::CaseInsensitive),
                 qPrintable(w.view().statusText()));
        QTRY_VERIFY_WITH_TIMEOUT(w.view().statusText().endsWith("; retrying in 2 s"), 10000);
        QVERIFY(w.liveStatus()->text().startsWith(w.view().statusText()));
        QVERIFY(dialogs.messages.empty());
        QVERIFY(w.live()->isActive());
        QVERIFY(w.action("MenuFileDisconnect")->isEnabled());

        w.action("MenuFileDisconnect")->trigger();
        QVERIFY(!w.live()->isActive());
        QCOMPARE(w.view().statusText(), QStringLiteral("disconnected; nothing was recorded"));
        QTcpServer late; // no attempt reaches a TNC that starts after Disconnect
        QVERIFY(late.listen(QHostAddress::LocalHost, port));
        QTest::qWait(2500);
        QVERIFY(!late.hasPendingConnections());
        late.close();

        w.openLogs({path("A.kss")}); // no question: nothing is connected
        QVERIFY(dialogs.questions.empty());
        QCOMPARE(session.frames().count(), std::size_t(5));
        QVERIFY(!QFile::exists(path("refused.kss"))); // no empty recording left behind
        // A recording that cannot be made (a log is there): said at once, nothing connects.
        QVERIFY(!w.connectTo({TncTarget::Kind::Tcp, "127.0.0.1", port, {}, 0}, path("A.kss")));
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QVERIFY(dialogs.messages[0].text.startsWith("cannot record to "));
    }
};

QTEST_MAIN(TestWindowLive)
#include "tst_windowlive.moc"
