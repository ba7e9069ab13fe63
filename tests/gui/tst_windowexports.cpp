#include "aboutwindow.h"
#include "archive.h"
#include "cornerstatus.h"
#include "decodersession.h"
#include "dialogs.h"
#include "fieldgrid.h"
#include "fieldlimits.h"
#include "framelisting.h"
#include "generatedlogs.h"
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

class TestWindowExports : public QObject, protected WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(writeLogs()); }

    void exportsFromTheMenu()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.action("WriteTLMFile")->trigger();
        QCOMPARE(w.view().statusText(), QStringLiteral("no input file"));
        w.action("WriteCSVFile")->trigger();
        QCOMPARE(w.view().statusText(), QStringLiteral("no input file"));

        QTemporaryDir dir(m_dir.filePath("logs.2017.XXXXXX")); // a dot in the folder name
        const QString log = dir.filePath("pass1.2017.kss");
        QVERIFY(QFile::copy(path("A.kss"), log));
        w.openLogs({log});
        w.action("WriteTLMFile")->trigger();
        QCOMPARE(w.view().statusText(), dir.filePath("pass1.tlm") + " has been written");
        QCOMPARE(session.tlmPath(), dir.filePath("pass1.tlm"));
        w.action("WriteCSVFile")->trigger();
        QCOMPARE(w.view().statusText(), dir.filePath("pass1.csv") + " has been written");
        QVERIFY(QFile::exists(dir.filePath("pass1.csv")));

        // A log named like its own report is never overwritten.
        const QString tlmLog = dir.filePath("old.tlm");
        QVERIFY(QFile::copy(path("A.kss"), tlmLog));
        w.openLogs({tlmLog});
        w.action("WriteTLMFile")->trigger();
        QVERIFY(w.view().statusText().contains("would overwrite the log itself"));
        QCOMPARE(session.frames().count(), std::size_t(5));
        DecoderSession again;
        again.loadBatch({tlmLog});
        QCOMPARE(again.frames().count(), std::size_t(5));
    }

    // A log that was read and held no beacon gives the empty reports: the TLM file's banner,
    // underline, two empty lines and the 21 pair lines, and the CSV file's header alone.
    void logWithoutBeaconsGivesEmptyReports_data()
    {
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("empty log") << Bytes();
        QTest::newRow("reception time only") << rxBlock("2017-06-30 12:00:00");
    }
    void logWithoutBeaconsGivesEmptyReports()
    {
        QFETCH(Bytes, bytes);
        QTemporaryDir dir;
        const QString log = dir.filePath("quiet.kss");
        QVERIFY(writeFile(log, bytes));
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.openLogs({log});
        QCOMPARE(session.frames().count(), std::size_t(0));
        w.action("WriteTLMFile")->trigger();
        w.action("WriteCSVFile")->trigger();
        QFile tlm(dir.filePath("quiet.tlm"));
        QVERIFY2(tlm.open(QIODevice::ReadOnly), qPrintable(w.view().statusText()));
        const QList<QByteArray> lines = tlm.readAll().split('\n');
        QCOMPARE(lines.size(), 2 + 2 + 21 + 1); // the last line end leaves an empty piece
        QCOMPARE(lines[2], QByteArray("\r"));
        QCOMPARE(lines[3], QByteArray("\r"));
        QVERIFY(lines[4].startsWith("OBC Mode"));
        QFile csv(dir.filePath("quiet.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll().count("\r\n"), 1);
    }

    // No export may replace a good file: not after an Open that read nothing, not when its
    // name is another log of the load, not through a link placed beside the log.
    void exportsNeverReplaceGoodFiles()
    {
        QTemporaryDir dir;
        auto contentOf = [](const QString &file) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        session.setImagePath(dir.path() + "/");
        const QString log = dir.filePath("pass1.kss");
        QVERIFY(QFile::copy(path("A.kss"), log));
        w.openLogs({log});
        w.action("WriteCSVFile")->trigger();
        const QByteArray good = contentOf(dir.filePath("pass1.csv"));
        QCOMPARE(good.count("\r\n"), 6);

        QStringList many;
        for (int i = 0; i < 300; ++i)
            many << dir.filePath(QStringLiteral("pass-%1.kss").arg(i, 4, 10, QChar('0')));
        dialogs.answers.push_back(many);
        w.openLogs();
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        for (const char *command : {"WriteCSVFile", "WriteTLMFile"}) {
            w.action(command)->trigger();
            QCOMPARE(w.view().statusText(), QStringLiteral("no frames loaded"));
        }
        w.snapshotButton()->click();
        QVERIFY(w.view().statusText().contains("no frames loaded"));
        QCOMPARE(contentOf(dir.filePath("pass1.csv")), good);
        QVERIFY(!QFile::exists(dir.filePath("pass1.tlm")));
        QVERIFY(!QFile::exists(dir.filePath("pass1.bmp")));

        // A log that happens to be named like another log's export, read in the same load.
        const QString csvLog = dir.filePath("pass1.csv");
        QVERIFY(QFile::remove(csvLog));
        QVERIFY(QFile::copy(path("b.kss"), csvLog));
        const QByteArray logBytes = contentOf(csvLog);
        w.openLogs({csvLog, log}); // pass1.kss is read last
        QCOMPARE(session.currentFile(), log);
        w.action("WriteCSVFile")->trigger();
        QVERIFY2(w.view().statusText().contains("another log of this load"),
                 qPrintable(w.view().statusText()));
        QCOMPARE(contentOf(csvLog), logBytes);

        // A link named like the export points elsewhere: refused, its target untouched.
        const QString elsewhere = dir.filePath("elsewhere.txt");
        QVERIFY(writeFile(elsewhere, bytesOf("not yours")));
        QVERIFY(QFile::link(elsewhere, dir.filePath("pass1.tlm")));
        w.openLogs({log});
        w.action("WriteTLMFile")->trigger();
        QVERIFY2(w.view().statusText().contains("symbolic link"),
                 qPrintable(w.view().statusText()));
        QVERIFY(!w.view().statusText().contains("has been written"));
        QCOMPARE(contentOf(elsewhere), QByteArray("not yours"));
    }
};

QTEST_MAIN(TestWindowExports)
#include "tst_windowexports.moc"
