#include "telemetrypanel.h"

#include "fieldgrid.h"
#include "panelstyle.h"
#include "progressstrip.h"
#include "telemetryview.h"
#include "textbox.h"
#include "trendchart.h"
#include "windowlayout.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include <climits>

namespace {

const QColor WindowGrey(240, 240, 240);

QLabel *makeLabel(QWidget *parent, layout::TwipRect rect, const QString &text = {},
                  bool bold = false, Qt::Alignment align = Qt::AlignLeft)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(layout::toPixels(rect));
    label->setAlignment(align | Qt::AlignVCenter);
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    return label;
}

TextBox *makeStatusBox(QWidget *parent, layout::TwipRect rect, const QColor &textColor,
                       Qt::Alignment align)
{
    auto *box = new TextBox(parent);
    box->setGeometry(layout::toPixels(rect));
    box->setFrame(false);
    box->setAlignment(align);
    box->setFocusPolicy(Qt::NoFocus);
    QPalette p = box->palette();
    p.setColor(QPalette::Base, WindowGrey);
    p.setColor(QPalette::Text, textColor);
    box->setPalette(p);
    return box;
}

} // namespace

TelemetryPanel::TelemetryPanel(const QFont &base, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("clientArea"));
    setFixedSize(layout::px(layout::ClientWidth), layout::px(layout::ClientHeight));
    setAutoFillBackground(true);
    setPalette(PanelStyle::panelPalette());

    m_grid = new FieldGrid(this);
    connect(m_grid, &FieldGrid::fieldClicked, this, &TelemetryPanel::fieldClicked);
    connect(m_grid, &FieldGrid::fieldCtrlClicked, this, &TelemetryPanel::fieldCtrlClicked);

    makeLabel(this, layout::AsciiTimeCaption, QStringLiteral("ASCII Time:"));
    m_asciiTime = makeLabel(this, layout::AsciiTime, {}, true);
    makeLabel(this, layout::ObcTimeCaption, QStringLiteral("OBC Time:"));
    m_obcTime = makeLabel(this, layout::ObcTime, {}, true);
    makeLabel(this, layout::RxTimeCaption, QStringLiteral("RX Time:"));
    m_rxTime = makeLabel(this, layout::RxTime, {}, true, Qt::AlignRight);

    m_chartGroup = new QGroupBox(this);
    m_chartGroup->setGeometry(layout::toPixels(layout::ChartGroup));
    QFont titleFont = base;
    titleFont.setPointSizeF(9.75);
    titleFont.setBold(true);
    m_chartGroup->setFont(titleFont);
    m_chart = new TrendChart(m_chartGroup);
    m_chart->setFont(base);
    m_chart->setGeometry(layout::toPixels(layout::Chart));
    connect(m_chart, &TrendChart::frameClicked, this, &TelemetryPanel::frameChosen);
    m_barsCheck = new QCheckBox(QStringLiteral("B"), m_chartGroup);
    m_barsCheck->setFont(base);
    // A little wider than designed, so the caption is not cut by the group's edge.
    m_barsCheck->setGeometry(layout::toPixels(layout::BarsCheck).adjusted(0, 0, 6, 0));
    m_barsCheck->setChecked(true);
    m_barsCheck->raise();
    connect(m_barsCheck, &QCheckBox::clicked, this, &TelemetryPanel::barsClicked);

    buildBottom();
}

void TelemetryPanel::buildBottom()
{
    m_snapshotButton = new QPushButton(QStringLiteral("S"), this);
    m_snapshotButton->setGeometry(layout::toPixels(layout::SnapshotButton));
    connect(m_snapshotButton, &QPushButton::clicked, this, &TelemetryPanel::snapshotClicked);
    m_status = makeStatusBox(this, layout::StatusLine, QColor(128, 128, 128), Qt::AlignLeft);
    m_counter
        = makeStatusBox(this, layout::Counter, palette().color(QPalette::Text), Qt::AlignRight);
    connect(m_counter, &QLineEdit::textChanged, this, &TelemetryPanel::fitBottomLine);
    connect(m_status, &QLineEdit::textChanged, this, &TelemetryPanel::fitBottomLine);
    m_bottomBacking = new QWidget(this);
    m_bottomBacking->setAutoFillBackground(true);
    m_bottomBacking->hide();
    m_progress = new ProgressStrip(this);
    connect(m_progress, &ProgressStrip::stopClicked, this, &TelemetryPanel::stopClicked);
    m_scroll = new QScrollBar(Qt::Horizontal, this);
    m_scroll->setGeometry(layout::toPixels(layout::FrameScroll));
    m_scroll->setRange(1, 1);
    m_scroll->setValue(1);
    m_scroll->setSingleStep(1);
    m_scroll->setPageStep(1);
    m_scroll->setTracking(false); // only a completed move shows another frame
    // The way through a long load from the keyboard: Tab or a click gives it the focus.
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    m_scroll->setAccessibleName(QStringLiteral("Frame"));
    m_chart->setKeyTarget(m_scroll);
    connect(m_scroll, &QScrollBar::valueChanged, this,
            [this](int value) { emit frameChosen(static_cast<std::size_t>(value)); });
}

void TelemetryPanel::render(const TelemetryView &view, const FrameTable &frames)
{
    const auto count = view.maximum();
    {
        const QSignalBlocker block(m_scroll);
        const int max = static_cast<int>(std::min<std::size_t>(count, INT_MAX));
        m_scroll->setRange(std::min(1, max), max);
        m_scroll->setValue(static_cast<int>(std::min<std::size_t>(view.position(), INT_MAX)));
    }
    const FrameTexts &t = view.texts();
    m_grid->setTexts(t);
    m_grid->setHighlight(view.hasSelection(), view.selectedField());
    m_grid->setLimitChecks(view.limitChecks());
    m_chart->setMarker(view.position() <= count ? view.position() : 0);
    m_rxTime->setText(t.rxTime);
    m_obcTime->setText(t.obcTime);
    m_asciiTime->setText(t.asciiTime);
    m_chartGroup->setTitle(view.chartTitle());
    m_chart->setName(view.chartName());
    m_counter->setText(view.counterText());
    // Which log the shown frame came from, without taking the status line.
    m_counter->setToolTip(
        view.position() <= frames.count()
            ? QStringLiteral("Frame %1 of %2, from %3")
                  .arg(view.position())
                  .arg(frames.count())
                  .arg(QDir::toNativeSeparators(frames.sourcePath(view.position())))
            : QString());
    setStatus(view.statusText());
}

void TelemetryPanel::drawChart(const TelemetryView &view, const FrameTable &frames)
{
    const int field = view.selectedField();
    m_chart->draw(frames, field, m_barsCheck->isChecked(),
                  view.limits().fields[static_cast<std::size_t>(field)],
                  view.chartFields().added());
}

void TelemetryPanel::clearLoad()
{
    m_grid->resetCaptions();
    m_chart->clear();
}

void TelemetryPanel::setStatus(const QString &text)
{
    m_status->setText(text);
    // A line edit shows the end of a text it cannot show whole; a status says what it is
    // about first (the archive, the log), so its start stays in sight and the tooltip
    // holds the rest.
    m_status->setCursorPosition(0);
}

void TelemetryPanel::setLoading(bool loading)
{
    m_snapshotButton->setEnabled(!loading);
}

void TelemetryPanel::showProgress(const LoadProgress &progress)
{
    m_progress->showProgress(progress);
}

void TelemetryPanel::hideProgress()
{
    m_progress->hide();
}

QImage TelemetryPanel::picture()
{
    // Only the repaint runs meanwhile: a command of the operator's would change the load the
    // picture is named after.
    m_barsCheck->hide();
    m_snapshotButton->hide();
    // The picture shows the bottom line where it belongs, not where the screen pinned it.
    const int pin = m_pinShift;
    placeBottomLine(0);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const QImage image = grab().toImage().convertToFormat(QImage::Format_RGB32);
    placeBottomLine(pin);
    m_barsCheck->show();
    m_snapshotButton->show();
    return image;
}

PanelSizes TelemetryPanel::sizes()
{
    using namespace layout;
    return {QSize(px(ClientWidth), px(ClientHeight)), toPixels(Chart).height(),
            QSize(px(ClientWidthBeside), px(ClientHeightBeside))};
}

void TelemetryPanel::arrange(const PanelArrangement &arrangement)
{
    using namespace layout;
    QRect group = toPixels(ChartGroup);
    QSize size = sizes().designed;
    m_bottomShift = 0;
    if (arrangement.kind == PanelArrangement::Kind::ChartShortened) {
        group.setHeight(group.height() - arrangement.chartShrink);
        m_bottomShift = -arrangement.chartShrink;
        size.rheight() -= arrangement.chartShrink;
    } else if (arrangement.kind == PanelArrangement::Kind::ChartBeside) {
        group = toPixels(ChartGroupBeside);
        m_bottomShift = px(BottomLineBesideY) - px(SnapshotButton.y);
        size = sizes().beside;
    }
    // The chart keeps its designed margins inside the group, the bars box its corner.
    const QRect designedGroup = toPixels(ChartGroup);
    const QRect chart = toPixels(Chart);
    const QMargins margins(chart.left(), chart.top(), designedGroup.width() - chart.right() - 1,
                           designedGroup.height() - chart.bottom() - 1);
    m_chartGroup->setGeometry(group);
    m_chart->setGeometry(QRect(QPoint(0, 0), group.size()).marginsRemoved(margins));
    const QRect bars = toPixels(BarsCheck).adjusted(0, 0, 6, 0);
    m_barsCheck->move(bars.x() + group.width() - designedGroup.width(),
                      bars.y() + group.height() - designedGroup.height());
    setFixedSize(size);
    m_arrangement = arrangement;
    placeBottomLine(0);
}

void TelemetryPanel::pinBottomLine(int visibleBottom)
{
    const int natural = std::max(layout::toPixels(layout::FrameScroll).bottom(),
                                 layout::toPixels(layout::SnapshotButton).bottom())
        + m_bottomShift;
    placeBottomLine(std::min(0, visibleBottom - 1 - natural));
}

void TelemetryPanel::placeBottomLine(int pin)
{
    using namespace layout;
    m_pinShift = pin;
    const int shift = m_bottomShift + m_pinShift;
    m_snapshotButton->setGeometry(toPixels(SnapshotButton).translated(0, shift));
    m_scroll->setGeometry(toPixels(FrameScroll).translated(0, shift));
    fitBottomLine();
    // Pinned, the line stands over the grid or the chart: a band of the panel's colour
    // behind it keeps it readable.
    const int top = std::min(m_snapshotButton->y(), m_status->y()) - 2;
    m_bottomBacking->setGeometry(0, top, width(), m_scroll->geometry().bottom() + 3 - top);
    m_bottomBacking->setVisible(pin != 0);
    if (pin != 0) {
        m_bottomBacking->raise();
        for (QWidget *w : std::initializer_list<QWidget *> {m_snapshotButton, m_status, m_counter,
                                                            m_scroll, m_progress})
            w->raise();
    }
}

// The counter grows to the left, over the end of the status line, until its whole text
// shows; a count of up to four digits leaves both as designed.
void TelemetryPanel::fitBottomLine()
{
    const int shift = m_bottomShift + m_pinShift;
    const QRect designedCounter = layout::toPixels(layout::Counter).translated(0, shift);
    const QRect designedStatus = layout::toPixels(layout::StatusLine).translated(0, shift);
    const int gap = designedCounter.left() - designedStatus.right();
    const int width = std::max(designedCounter.width(),
                               m_counter->widthFor(m_counter->text(), m_counter->font()));
    QRect counter = designedCounter;
    counter.setLeft(designedCounter.right() + 1 - width);
    QRect status = designedStatus;
    status.setRight(std::min(designedStatus.right(), counter.left() - gap));
    if (m_counter->geometry() != counter)
        m_counter->setGeometry(counter);
    if (m_status->geometry() != status)
        m_status->setGeometry(status);
    // Over the status line, as tall as the snapshot button beside it.
    m_progress->setGeometry(status.x(), status.y(), status.width(),
                            m_snapshotButton->geometry().height());
    // A long path shows its start; the whole of it is a tooltip away.
    m_status->setToolTip(m_status->showsWhole() ? QString() : m_status->text());
}
