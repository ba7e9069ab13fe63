#include "decodersession.h"
#include "dialogs.h"
#include "fieldcatalogue.h"
#include "fieldgrid.h"
#include "mainwindow.h"
#include "textbox.h"
#include "valuebox.h"
#include "valuetexts.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QTest>

#include <cmath>
#include <memory>

class NoDialogs : public Dialogs
{
public:
    std::optional<QStringList> chooseLogFiles(QWidget *) override { return std::nullopt; }
    void showMessage(QWidget *, Icon, const QString &, const QString &) override { }
    std::optional<GoToRequest> askGoTo(QWidget *, const GoToContext &) override
    {
        return std::nullopt;
    }
};

// Every text a box may have to show is shown whole: measured with the box's own font
// against the room its style leaves inside the frame, and checked against what the line
// edit itself draws, under every style at hand.
class TestValueBox : public QObject
{
    Q_OBJECT

    QStringList m_styles;
    QString m_originalStyle;
    QFont m_originalFont;

    // The desktop's font, and one without a condensed face whose digits are wide.
    QList<QFont> fonts() const { return {m_originalFont, QFont("DejaVu Sans Mono", 10)}; }

    // The room inside a line edit, asked of the style the way the test sees it: the frame's
    // contents, less the line edit's two pixels on either side and one for the cursor.
    static int roomInside(const QLineEdit *box)
    {
        QStyleOptionFrame option;
        option.initFrom(box);
        option.rect = box->rect();
        option.lineWidth = box->hasFrame()
            ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box)
            : 0;
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
        const QRect contents
            = box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box);
        return contents.marginsRemoved(box->textMargins()).width() - 4 - 1;
    }

    static void verifyWhole(QLineEdit *box, const QString &what)
    {
        const QString text = box->text();
        const double advance = QFontMetricsF(box->font()).horizontalAdvance(text);
        QVERIFY2(std::ceil(advance) <= roomInside(box),
                 qPrintable(QStringLiteral("%1: \"%2\" takes %3 px of %4 in %5")
                                .arg(what, text)
                                .arg(advance)
                                .arg(roomInside(box))
                                .arg(QApplication::style()->name())));
        // What the line edit draws: its last visible position is the end of the text.
        box->grab();
        const QPoint lastPixel(box->width() - box->textMargins().right() - 4, box->height() / 2);
        QCOMPARE(box->cursorPositionAt(lastPixel), text.size());
        QCOMPARE(box->cursorPositionAt(QPoint(2, box->height() / 2)), 0);
    }

    // A window shown under the row's desktop style and font.
    struct Shown
    {
        DecoderSession session;
        NoDialogs dialogs;
        MainWindow window {session, dialogs};
    };
    static std::unique_ptr<Shown> showUnderRowDesktop()
    {
        QFETCH(QString, style);
        QFETCH(QFont, font);
        QApplication::setStyle(style);
        QApplication::setFont(font);
        auto shown = std::make_unique<Shown>();
        shown->window.show();
        return shown;
    }

private slots:
    void initTestCase()
    {
        m_originalStyle = QApplication::style()->name();
        m_originalFont = QApplication::font();
        for (const char *name : {"Fusion", "Windows", "Adwaita", "Adwaita-Dark"}) {
            if (QStyleFactory::keys().contains(name, Qt::CaseInsensitive))
                m_styles << name;
        }
        QVERIFY(m_styles.contains("Fusion"));
    }
    void cleanupTestCase()
    {
        QApplication::setStyle(m_originalStyle);
        QApplication::setFont(m_originalFont);
    }
    void cleanup() { QApplication::setFont(m_originalFont); }

    // One row per desktop: each style at hand, with the desktop's font and with a wide one.
    void environments()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QFont>("font");
        for (const QString &style : std::as_const(m_styles)) {
            QTest::addRow("%s, desktop font", qPrintable(style)) << style << m_originalFont;
            QTest::addRow("%s, wide font", qPrintable(style))
                << style << QFont("DejaVu Sans Mono", 10);
        }
    }
    static QStringList widestTexts()
    {
        QStringList texts;
        for (const auto &w : StatusWords)
            texts << QString::fromLatin1(w.text.data(), qsizetype(w.text.size()));
        texts.removeDuplicates();
        return texts << "-480469.22" // the lowest Battery Curr
                     << "-12477.07" // the lowest EPS Temp
                     << "88888"
                     << "-8888888.88"; // eleven characters
    }

    void valueTextsShowWhole_data() { environments(); }
    void valueTextsShowWhole()
    {
        const auto desktop = showUnderRowDesktop();
        MainWindow &w = desktop->window;
        const QStringList texts = widestTexts();
        for (const QString &text : texts) {
            // Each column, with and without a unit label, and the widest caption beside.
            for (const int field : {0, 2, 17, 26, 29, 111, 202, 203, 214}) {
                FrameTexts shown;
                shown.values[static_cast<std::size_t>(field)] = text;
                w.grid()->setTexts(shown);
                ValueBox *box = w.grid()->valueBox(field);
                const QString what = QStringLiteral("field %1").arg(field);
                verifyWhole(box, what);
                // It never covers its caption's text or its unit label.
                const QRadioButton *caption = w.grid()->option(field);
                QVERIFY2(box->x() >= caption->x() + caption->sizeHint().width(), qPrintable(what));
                if (const QLabel *unit = w.grid()->unitLabel(field))
                    QVERIFY2(box->geometry().right() < unit->x(), qPrintable(what));
                // Still readable: the font shrinks, but not to nothing.
                QVERIFY2(box->font().pointSizeF() >= 5.5,
                         qPrintable(QStringLiteral("%1: \"%2\" at %3 pt")
                                        .arg(what, text)
                                        .arg(box->font().pointSizeF())));
            }
        }
        for (const auto &entry : FieldCatalogue) {
            const QRadioButton *caption = w.grid()->option(entry.index);
            QVERIFY2(caption->sizeHint().width() <= caption->width(), qPrintable(caption->text()));
        }
    }

    // The designed look on a normal desktop: short texts leave every box as designed.
    void shortTextsKeepTheDesign()
    {
        QApplication::setStyle("Fusion");
        DecoderSession session;
        NoDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        const ValueBox *box = w.grid()->valueBox(2);
        const QRect designed = box->geometry();
        const QFont font = box->font();
        FrameTexts texts;
        texts.values[2] = "-480469.22";
        w.grid()->setTexts(texts);
        QVERIFY(box->font() != font || box->geometry() != designed);
        texts.values[2] = "-120.50";
        w.grid()->setTexts(texts);
        QCOMPARE(box->geometry(), designed);
        QCOMPARE(box->font(), font);
        QCOMPARE(w.frameCounter()->geometry(), QRect(520, 752, 65, 19));
    }

    // The room a text box computes holds under each style's own frame and padding, not
    // only under the panel's: a box as wide as widthFor says shows the text whole.
    void textBoxWidthUnderEachStyle()
    {
        for (const QString &name : std::as_const(m_styles)) {
            std::unique_ptr<QStyle> style(QStyleFactory::create(name));
            QWidget holder;
            TextBox box(&holder);
            box.setStyle(style.get());
            holder.show();
            for (const QString &text : widestTexts()) {
                box.setText(text);
                box.setCursorPosition(0);
                box.resize(box.widthFor(text, box.font()), 24);
                QVERIFY2(box.showsWhole(), qPrintable(name + ": " + text));
                verifyWhole(&box, name);
                box.resize(box.width() - 2, 24);
                QVERIFY2(!box.showsWhole(), qPrintable(name + ": " + text));
            }
        }
    }

    void counterShowsWhole_data() { environments(); }
    void counterShowsWhole()
    {
        const auto desktop = showUnderRowDesktop();
        MainWindow &w = desktop->window;
        for (const char *text :
             {"#1 / 300", "#99999 / 100000", "#900000 / 900000", "#999999999 / 999999999"}) {
            w.frameCounter()->setText(text);
            verifyWhole(w.frameCounter(), "counter");
            // It grows over the end of the status line, never over the scroll bar.
            QVERIFY(w.frameCounter()->geometry().right() < w.frameScroll()->x());
            QVERIFY(w.statusLine()->geometry().right() < w.frameCounter()->x());
        }
    }
};

QTEST_MAIN(TestValueBox)
#include "tst_valuebox.moc"
