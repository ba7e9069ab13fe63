#include "progressstrip.h"

#include "loadprogress.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

ProgressStrip::ProgressStrip(QWidget *parent)
    : QWidget(parent), m_label(new QLabel(this)), m_bar(new QProgressBar(this)),
      m_stop(new QPushButton(QStringLiteral("Stop"), this))
{
    setObjectName(QStringLiteral("LoadProgress"));
    // The status line it lies over does not show through.
    setAutoFillBackground(true);
    m_label->setObjectName(QStringLiteral("LoadProgressLabel"));
    m_bar->setObjectName(QStringLiteral("LoadProgressBar"));
    m_stop->setObjectName(QStringLiteral("LoadProgressStop"));
    // The name takes what the bar and the button leave; a long one shows its start.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_bar->setFixedWidth(160);
    m_bar->setTextVisible(true);
    m_bar->setFormat(QStringLiteral("%p %"));
    m_bar->setAccessibleName(QStringLiteral("Loading"));
    m_stop->setToolTip(QStringLiteral("Stop loading; what was read stays (Esc)"));
    // Esc and a click stop the load; the focus stays where the operator had it.
    m_stop->setFocusPolicy(Qt::NoFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_label, 1);
    row->addWidget(m_bar);
    row->addWidget(m_stop);
    connect(m_stop, &QPushButton::clicked, this, &ProgressStrip::stopClicked);
    hide();
}

void ProgressStrip::showProgress(const LoadProgress &progress)
{
    m_label->setText(progress.label());
    m_label->setToolTip(QDir::toNativeSeparators(progress.source()));
    if (const auto percent = progress.percent()) {
        m_bar->setRange(0, 100);
        m_bar->setValue(*percent);
    } else {
        m_bar->setRange(0, 0); // moving: how far cannot be told
    }
    if (isHidden()) {
        show();
        raise();
    }
}
