#include "cornerstatus.h"
#include "decodersession.h"
#include "fieldcatalogue.h"
#include "fieldgrid.h"
#include "fieldlimits.h"
#include "generatedlogs.h"
#include "mainwindow.h"
#include "scripteddialogs.h"
#include "trendchart.h"
#include "valuebox.h"

#include <QAccessible>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <functional>

class TestAccessibility : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeGeneratedLog(m_dir.filePath("pass.kss"), 5));
    }

    // What a screen reader finds: each value box named by its caption, its text as value and
    // unit and limit state as description; the chart in the Tab order, named by its field,
    // describing the frame on show; the live indicator in the tree; the hidden fields neither
    // showing nor taking focus.
    void screenReaderReadsTheWindow()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openLogs({m_dir.filePath("pass.kss")});
        const double volts = session.frames().record(1).values[1];
        w.applyLimits(
            parseLimits(QStringLiteral("1 = , , %1, %2\n").arg(volts - 2).arg(volts - 1).toUtf8()));
        w.showFrame(1);
        auto text = [](QObject *o, QAccessible::Text t) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(o);
            return a ? a->text(t) : QStringLiteral("(none)");
        };
        ValueBox *battery = w.grid()->valueBox(1);
        QCOMPARE(text(battery, QAccessible::Name), QStringLiteral("Battery Voltage"));
        QCOMPARE(text(battery, QAccessible::Value), battery->text());
        QVERIFY2(text(battery, QAccessible::Description).startsWith("V, alarm: above red high"),
                 qPrintable(text(battery, QAccessible::Description)));
        QCOMPARE(text(w.grid()->valueBox(2), QAccessible::Description),
                 fieldUnit(FieldCatalogue[2]).value_or(QString()));
        QCOMPARE(text(w.grid()->unitLabel(1), QAccessible::Name), QStringLiteral("V"));
        QCOMPARE(text(w.grid()->unitLabel(1), QAccessible::Description),
                 QStringLiteral("unit of Battery Voltage"));
        QCOMPARE(text(w.frameScroll(), QAccessible::Name), QStringLiteral("Frame"));

        QCustomPlot *plot = w.chart()->plot();
        QVERIFY(plot->focusPolicy() & Qt::TabFocus);
        QCOMPARE(text(plot, QAccessible::Name), w.view().chartTitle());
        QCOMPARE(text(plot, QAccessible::Description),
                 chartReadout(session.frames(), w.view().selectedField(), 1, w.view().locale(),
                              w.view().limits()));
        QCOMPARE(QAccessible::queryAccessibleInterface(plot)->role(), QAccessible::Chart);
        // Each charted field is named with its value and its limit state.
        w.selectField(2);
        w.toggleChartField(1);
        w.showFrame(1);
        const QString described = text(plot, QAccessible::Description);
        QVERIFY2(described.contains(fieldCaption(FieldCatalogue[2]) + ": ")
                     && described.contains("\nBattery Voltage: ")
                     && described.contains("ALARM: above red high"),
                 qPrintable(described));
        // A field without a unit has no unit label for a reader to stumble on.
        for (const auto &entry : FieldCatalogue)
            if (QLabel *unit = w.grid()->unitLabel(entry.index);
                unit && fieldUnit(entry).value_or(QString()).isEmpty())
                QVERIFY(QAccessible::queryAccessibleInterface(unit)->state().invisible);

        for (const int hidden : {12, 13}) {
            for (QWidget *control : std::initializer_list<QWidget *> {w.grid()->option(hidden),
                                                                      w.grid()->valueBox(hidden)}) {
                QVERIFY(QAccessible::queryAccessibleInterface(control)->state().invisible);
                for (QWidget *next = w.frameScroll()->nextInFocusChain(); next != w.frameScroll();
                     next = next->nextInFocusChain())
                    QVERIFY(next != control || !next->isVisibleTo(&w));
            }
        }

        // The live indicator is reached from the window, as a reader walks the tree.
        w.cornerStatus()->setLive(QStringLiteral("connected to 127.0.0.1:8001"), true);
        std::function<bool(QAccessibleInterface *, int)> reaches
            = [&](QAccessibleInterface *a, int depth) {
                  if (!a || depth > 12)
                      return false;
                  if (a->object() == w.liveStatus())
                      return true;
                  for (int i = 0; i < a->childCount(); ++i)
                      if (reaches(a->child(i), depth + 1))
                          return true;
                  return false;
              };
        QVERIFY(reaches(QAccessible::queryAccessibleInterface(&w), 0));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
