#include "alarmbanner.h"
#include "alarmdesk.h"
#include "crossingstable.h"
#include "decodersession.h"
#include "fieldlimits.h"
#include "generatedlogs.h"
#include "mainwindow.h"
#include "outoflimitswindow.h"
#include "scripteddialogs.h"
#include "telemetryview.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// View > Out of Limits against an independent reading of the same limits: the shown
// frame's fields beyond a bound, the load's crossings, and a click that shows a crossing's
// frame.
class TestOutOfLimits : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Limits that put part of the load beyond a bound: Battery Voltage above its middle value
    // is a caution, EPS Temp above its middle an alarm.
    static LimitTable limitsFor(const FrameTable &frames)
    {
        std::vector<double> volts, temps;
        for (std::size_t n = 1; n <= frames.count(); ++n) {
            volts.push_back(frames.record(n).values[1]);
            temps.push_back(frames.record(n).values[7]);
        }
        std::sort(volts.begin(), volts.end());
        std::sort(temps.begin(), temps.end());
        return parseLimits(QStringLiteral("Battery Voltage = , , %1, \n7 = , , , %2\n")
                               .arg(volts[volts.size() / 2], 0, 'g', 17)
                               .arg(temps[temps.size() / 2], 0, 'g', 17)
                               .toUtf8());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeGeneratedLog(m_dir.filePath("pass.kss"), 40, 20, 7));
    }

    void showsTheFrameAndTheLoad()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.openLogs({m_dir.filePath("pass.kss")});
        const FrameTable &frames = session.frames();
        const LimitTable limits = limitsFor(frames);
        w.applyLimits(limits);
        w.action("OutOfLimits")->trigger();
        OutOfLimitsWindow *window = w.outOfLimitsWindow();
        QVERIFY(window && window->isVisible());

        // Each frame's rows are the fields the limits put beyond a bound; the crossings are
        // the frames where a field got worse than in the frame before.
        std::size_t crossings = 0;
        std::array<LimitState, 2> last {LimitState::Normal, LimitState::Normal};
        for (std::size_t n = 1; n <= frames.count(); ++n) {
            w.showFrame(n);
            QStringList expected;
            for (std::size_t k = 0; k < 2; ++k) {
                const int field = k == 0 ? 1 : 7;
                const LimitCheck check = checkField(
                    limits, field, frames.record(n).values[std::size_t(field)], w.view().locale());
                if (check.state != LimitState::Normal)
                    expected << check.crossed;
                if (int(check.state) > int(last[k]))
                    ++crossings;
                last[k] = check.state;
            }
            QStringList shown;
            for (int r = 0; r < window->frameTable()->rowCount(); ++r)
                shown << window->frameTable()->item(r, 3)->text();
            QCOMPARE(shown, expected);
        }
        QVERIFY(crossings > 2);
        const QAbstractItemModel *model = window->crossingView()->model();
        QCOMPARE(std::size_t(model->rowCount()), crossings);

        // A read load lists them in frame order; a click shows the crossing's frame.
        const int row = model->rowCount() - 1;
        const auto frame = model->index(row, 0).data().toULongLong();
        QVERIFY(frame > model->index(0, 0).data().toULongLong());
        w.showFrame(1);
        window->crossingView()->scrollTo(model->index(row, 2));
        QTest::mouseClick(window->crossingView()->viewport(), Qt::LeftButton, {},
                          window->crossingView()->visualRect(model->index(row, 2)).center());
        QCOMPARE(w.view().position(), std::size_t(frame));

        // A new load starts the list again.
        w.openLogs({m_dir.filePath("pass.kss")});
        QCOMPARE(std::size_t(model->rowCount()), crossings);
    }

    // While frames arrive the newest crossing comes first, each arrival adding rows at the
    // top rather than rebuilding the list.
    void newestFirstWhileLive()
    {
        DecoderSession session;
        session.loadBatch({m_dir.filePath("pass.kss")});
        const FrameTable &all = session.frames();
        CrossingsTable table(QLocale::c());
        table.setLimits(limitsFor(all));
        table.update(all, false);
        const int total = table.rowCount();
        QVERIFY(total > 2);
        std::vector<std::size_t> inOrder;
        for (int r = 0; r < total; ++r)
            inOrder.push_back(table.frameAt(r));
        QVERIFY(std::is_sorted(inOrder.begin(), inOrder.end()));

        FrameTable arriving;
        arriving.beginSource(QStringLiteral("live.kss"));
        table.reset();
        table.update(arriving, true);
        QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
        for (std::size_t n = 1; n <= all.count(); ++n) {
            const FrameTable::RawFrame raw = all.frame(n);
            arriving.append(raw, all.rxTime(n));
            table.update(arriving, true);
            if (!inserted.isEmpty())
                QCOMPARE(inserted.last().at(1).toInt(), 0); // at the top
        }
        QCOMPARE(resets.size(), 0);
        QCOMPARE(table.rowCount(), total);
        for (int r = 0; r < total; ++r)
            QCOMPARE(table.frameAt(r), inOrder[std::size_t(total - 1 - r)]);
        QCOMPARE(table.frameAt(total), std::size_t(0));
    }

    // The alarm list acts on the alarms the banner shows: a row per field, filtered by
    // severity; Acknowledge and Shelve on the chosen row take it out of the banner's count.
    void theAlarmListActsOnTheBanner()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.openLogs({m_dir.filePath("pass.kss")});
        w.applyLimits(limitsFor(session.frames()));
        w.alarms()->start(w.view().limits());
        w.alarms()->framesAdded(session.frames());
        QCOMPARE(w.alarmBanner()->countLabel()->text(), QStringLiteral("2 waiting"));
        w.action("OutOfLimits")->trigger();
        OutOfLimitsWindow *list = w.outOfLimitsWindow();
        QTableView *view = list->alarmView();
        QCOMPARE(view->model()->rowCount(), 2);
        list->severityFilter()->setCurrentIndex(list->severityFilter()->findText("Red"));
        QCOMPARE(view->model()->rowCount(), 1);
        QCOMPARE(view->model()->index(0, AlarmListTable::Field).data().toString(),
                 QStringLiteral("EPS Temp"));
        list->severityFilter()->setCurrentIndex(0);

        view->selectRow(0);
        const int first = list->alarmList().fieldAt(0);
        list->findChild<QPushButton *>("acknowledgeChosen")->click();
        QVERIFY(w.alarms()->model().alarmOf(first)->isAcknowledged());
        QVERIFY(w.alarmBanner()->countLabel()->isHidden()); // one waits
        QCOMPARE(view->model()->index(0, AlarmListTable::Acknowledged).data().toString(),
                 QStringLiteral("yes"));

        view->selectRow(1);
        const int second = list->alarmList().fieldAt(1);
        QMenu *shelve = list->findChild<QPushButton *>("shelveChosen")->menu();
        shelve->actions().last()->trigger(); // until the next Connect
        QVERIFY(w.alarms()->model().isShelved(second, QDateTime::currentDateTimeUtc()));
        QCOMPARE(w.alarmBanner()->text(), QStringLiteral("No alarms waiting"));
        QCOMPARE(view->model()->index(1, AlarmListTable::Shelved).data().toString(),
                 QStringLiteral("yes"));
        list->findChild<QPushButton *>("unshelveChosen")->click();
        QVERIFY(w.alarmBanner()->text().startsWith("ALARM: EPS Temp ")
                || w.alarmBanner()->text().startsWith("Caution: Battery Voltage "));
        list->close();
    }
};

QTEST_MAIN(TestOutOfLimits)
#include "tst_outoflimits.moc"
