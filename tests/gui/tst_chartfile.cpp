/*
 * Drives chart saving through a real main window with scripted dialogs, then judges the outcome by
 * the bytes on disk, the messages and the status line. One generated log, written once into a
 * temporary folder before the tests run, feeds both of them. The table-driven test goes through
 * the window's save signal, while the failure test also calls saveChart directly on a bare plot.
 */
#include "chartfile.h"
#include "decodersession.h"
#include "generatedlogs.h"
#include "mainwindow.h"
#include "scripteddialogs.h"
#include "telemetryview.h"
#include "trendchart.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

// Save Chart As: the chart as PNG, SVG or PDF, chosen by the name, written whole or not at
// all.
class TestChartFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeGeneratedLog(m_dir.filePath("pass.kss"), 20));
    }

    void savesEachFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("start"); // what the file begins with; empty: no file
        // The hex escape ends at P, which is no hex digit, so the array holds the byte 0x89
        // followed by PNG.
        QTest::newRow("png") << "chart.png" << QByteArray("\x89PNG");
        QTest::newRow("svg, the ending in capitals") << "chart.SVG" << QByteArray("<?xml");
        QTest::newRow("pdf") << "chart.pdf" << QByteArray("%PDF");
        QTest::newRow("another ending") << "chart.txt" << QByteArray();
        // The ending is a valid one here, so this row fails on the location and the row above on
        // the format.
        QTest::newRow("a folder that is not there") << "missing/chart.png" << QByteArray();
    }
    void savesEachFormat()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, start);
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openLogs({m_dir.filePath("pass.kss")});
        w.selectField(1);
        const QString path = m_dir.filePath(name);
        // Clears the target so that the existence check below can only see what this save wrote.
        QFile::remove(path);
        dialogs.chartAnswer = path;
        // The answer has to be set before this, because the checks follow at once without waiting
        // on the event loop.
        emit w.chart()->saveRequested();
        QCOMPARE(dialogs.chartSuggestions,
                 std::vector<QString> {m_dir.filePath("pass-battery_voltage.png")});
        QFile file(path);
        if (start.isEmpty()) {
            QVERIFY(!file.exists());
            // A failed save gives exactly one message, and the status line repeats its text.
            QCOMPARE(dialogs.messages.size(), std::size_t(1));
            QCOMPARE(w.view().statusText(), dialogs.messages[0].text);
            return;
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith(start));
        QCOMPARE(w.view().statusText(), QStringLiteral("chart saved to ") + path);
        if (name.endsWith(".png")) {
            const QImage image = QImage::fromData(bytes);
            QCOMPARE(image.size() / image.devicePixelRatio(), w.chart()->plot()->size());
        }
        // The XML declaration alone would fit any XML file, so the root element is looked for too.
        if (name.endsWith(".SVG"))
            QVERIFY(bytes.contains("<svg"));
    }

    // A save that cannot be made leaves an earlier file as it was; a cancel writes nothing.
    void failedSaveKeepsTheOldFile()
    {
        QCustomPlot plot;
        plot.resize(200, 100);
        const QString path = m_dir.filePath("kept.png");
        {
            // The inner scope closes the file, which flushes the text to disk before the save is
            // tried.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an earlier chart");
        }
        // kept.png is a regular file, so nothing can be created beneath it.
        QVERIFY(!saveChart(plot, path + QStringLiteral("/inside")).isEmpty());
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("an earlier chart"));

        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.openLogs({m_dir.filePath("pass.kss")});
        emit w.chart()->saveRequested(); // cancelled
        // The recorded suggestion shows that the dialog was asked, so the absence of messages
        // means a cancel is not reported as an error.
        QCOMPARE(dialogs.chartSuggestions.size(), std::size_t(1));
        QVERIFY(dialogs.messages.empty());
    }
};

QTEST_MAIN(TestChartFile)
#include "tst_chartfile.moc"
