#include "gotoframedialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

// Go to Frame keeps the operator's typing: an error leaves the dialog open with the text
// selected and the keys in the text field, and choosing a kind does not take the keys away.
class TestGoToFrameDialog : public QObject
{
    Q_OBJECT

private slots:
    void errorKeepsTheDialogOpen()
    {
        GoToContext context {12, 3, "pass.kss", GoToRequest::Kind::Number,
                             [](const GoToRequest &r) {
                                 return r.text == "3" ? QString() : QStringLiteral("no such frame");
                             }};
        GoToFrameDialog dialog(context);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *text = dialog.findChild<QLineEdit *>();
        QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QTest::keyClicks(text, "99");
        ok->click();
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(dialog.errorText(), QStringLiteral("no such frame"));
        QCOMPARE(text->selectedText(), QStringLiteral("99"));
        QCOMPARE(QApplication::focusWidget(), text);

        // A kind chosen with the mouse: the keys stay in the text field.
        dialog.findChildren<QRadioButton *>().at(1)->click();
        QCOMPARE(QApplication::focusWidget(), text);
        dialog.findChildren<QRadioButton *>().at(0)->click();

        QTest::keyClicks(text, "3"); // replaces the selected text
        QVERIFY(dialog.errorText().isEmpty()); // typing again clears the error
        ok->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.request().text, QStringLiteral("3"));
    }

    // A path longer than the dialog is wide: its start and its file's name show, the middle
    // gives way, and the header stays inside the dialog.
    void aLongPathIsCutInTheMiddle()
    {
        const QString path = "/srv/ground/" + QString("very-long-folder-name/").repeated(12)
            + "pass-2017-06-30.kss";
        GoToFrameDialog dialog({12, 3, path, GoToRequest::Kind::Number, [](const GoToRequest &) {
                                    return QString();
                                }});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *shown = dialog.findChild<QLabel *>("shownFrame");
        const QString line = shown->text().section('\n', 1);
        QVERIFY2(line.startsWith("/srv/ground/") && line.endsWith("pass-2017-06-30.kss")
                     && line.contains(QChar(0x2026)),
                 qPrintable(line));
        QVERIFY(shown->sizeHint().width() <= dialog.width());
        QCOMPARE(shown->toolTip(), path);
    }
};

QTEST_MAIN(TestGoToFrameDialog)
#include "tst_gotoframedialog.moc"
