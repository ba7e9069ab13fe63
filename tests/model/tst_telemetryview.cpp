/*
 * Checks how a TelemetryView follows the DecoderSession it is built on. A test loads a batch into
 * the session, calls refreshAfterFile or showPosition, and compares the counter, the selected
 * field and the texts with what the session's frames hold. Loading alone is a separate step from
 * showing, so the view is asked about a load only after one of those calls. The logs are written
 * once and shared, while each test makes its own session and view.
 */
#include "generatedlogs.h"
#include "telemetryview.h"

#include <QTemporaryDir>
#include <QTest>

class TestTelemetryView : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_log120;
    QString m_log20;
    QString m_empty;

private slots:
    void initTestCase()
    {
        m_log120 = m_dir.filePath("p120.kss");
        m_log20 = m_dir.filePath("p20.kss");
        m_empty = m_dir.filePath("empty.kss");
        QVERIFY(writeGeneratedLog(m_log120, 120));
        QVERIFY(writeGeneratedLog(m_log20, 20, 60, 2));
        // Opening for writing is enough to create a file of no bytes; it is closed when f goes out
        // of scope.
        QFile f(m_empty);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    void firstLoadOpensOnFrameOneWithTheDefaultField()
    {
        DecoderSession session;
        TelemetryView view(session, QLocale(QLocale::English, QLocale::UnitedStates));
        // Before a load the counter is empty, unlike the "#0 / 0" of a load that had no frames.
        QVERIFY(view.counterText().isEmpty());
        QVERIFY(!view.hasSelection());

        session.loadBatch({m_log120});
        view.refreshAfterFile();
        QCOMPARE(view.counterText(), QStringLiteral("#1 / 120"));
        QCOMPARE(view.selectedField(), 215);
        QCOMPARE(view.chartTitle(), QStringLiteral("OBC HK Packet Cnt"));
        QCOMPARE(view.texts().rxTime, session.frames().rxTime(1));
    }

    void smallerLoadLowersThePosition()
    {
        DecoderSession session;
        TelemetryView view(session);
        session.loadBatch({m_log120});
        view.refreshAfterFile();
        view.showPosition(50);
        view.selectField(1);
        QCOMPARE(view.counterText(), QStringLiteral("#50 / 120"));

        session.loadBatch({m_log20});
        view.refreshAfterFile();
        // Position 50 does not exist among 20 frames, so it falls to the last one, 20, and not
        // back to 1.
        QCOMPARE(view.position(), std::size_t(20));
        QCOMPARE(view.counterText(), QStringLiteral("#20 / 20"));
        QCOMPARE(view.selectedField(), 215); // back to the default after every file
        QCOMPARE(view.texts().callSigns, session.frames().record(20).callSigns);
        QCOMPARE(view.texts().values[215],
                 QString::number(session.frames().record(20).values[215]));
    }

    void positionIsClampedToTheLoad_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<QString>("counter");
        QTest::newRow("below") << 0 << "#1 / 120";
        QTest::newRow("inside") << 77 << "#77 / 120";
        QTest::newRow("beyond") << 500 << "#120 / 120";
    }
    void positionIsClampedToTheLoad()
    {
        QFETCH(int, requested);
        QFETCH(QString, counter);
        DecoderSession session;
        TelemetryView view(session);
        session.loadBatch({m_log120});
        // Without refreshAfterFile, showPosition must itself take its bound from the session: 500
        // becomes 120, and 0 becomes 1 because positions count from 1.
        view.showPosition(static_cast<std::size_t>(requested));
        QCOMPARE(view.counterText(), counter);
    }

    void loadWithoutFramesShowsNothingOfTheOldOne()
    {
        DecoderSession session;
        TelemetryView view(session);
        session.loadBatch({m_log120});
        view.refreshAfterFile();
        // Moving to frame 30 first gives the empty load below an old position to leave behind.
        view.showPosition(30);

        session.loadBatch({m_empty});
        view.refreshAfterFile();
        QCOMPARE(view.counterText(), QStringLiteral("#0 / 0"));
        QCOMPARE(view.maximum(), std::size_t(0));
        for (const auto &text : view.texts().values)
            QVERIFY(text.isEmpty());
        QVERIFY(view.texts().callSigns.isEmpty() && view.texts().rxTime.isEmpty()
                && view.texts().obcTime.isEmpty() && view.texts().asciiTime.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTelemetryView)
#include "tst_telemetryview.moc"
