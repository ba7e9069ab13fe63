/*
 * Asks for a frame by number or time and lets the caller's check decide whether the request can be
 * met. The chosen button and the text field hold the whole request, and request() reads them
 * afresh both for the check and for the caller afterwards. A refused request keeps the dialog open
 * with the reason under the text, until the operator edits it.
 */
#include "gotoframedialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

// The check is copied out of the context, but whatever it refers to must live as long as the
// dialog can be accepted.
GoToFrameDialog::GoToFrameDialog(const GoToContext &context, QWidget *parent)
    : QDialog(parent), m_kinds(new QButtonGroup(this)), m_text(new QLineEdit(this)),
      m_error(new QLabel(this)), m_frameCount(context.frameCount), m_check(context.check)
{
    setWindowTitle(QStringLiteral("Go to Frame"));
    auto *layout = new QVBoxLayout(this);

    auto *shown = new QLabel(this);
    shown->setObjectName(QStringLiteral("shownFrame"));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path is cut in the middle (its folder's start and the file's name stay), never
    // clipped at the dialog's edge; the whole of it is the tooltip and what a reader hears.
    const QString source = QDir::toNativeSeparators(context.shownSource);
    const QString fitted = shown->fontMetrics().elidedText(
        source, Qt::ElideMiddle, shown->fontMetrics().averageCharWidth() * 60);
    // Frames count from 1, so 0 stands for none. The path is filled in last: a %1 in a folder's
    // name would otherwise be taken as a place for a later arg().
    shown->setText(context.shownFrame == 0 ? QStringLiteral("No frame is shown.")
                                           : QStringLiteral("Frame %1 of %2, from\n%3")
                                                 .arg(context.shownFrame)
                                                 .arg(context.frameCount)
                                                 .arg(fitted));
    if (fitted != source) {
        shown->setToolTip(source);
        shown->setAccessibleDescription(source);
    }
    layout->addWidget(shown);

    const std::pair<GoToRequest::Kind, const char *> kinds[] = {
        {GoToRequest::Kind::Number, "Frame number"},
        {GoToRequest::Kind::OnBoardTime, "On-board time (UTC)"},
        {GoToRequest::Kind::ReceptionTime, "Reception time"},
    };
    // lastKind must be one of these three, or no button is checked and checkedId() gives -1 as the
    // kind.
    for (const auto &[kind, caption] : kinds) {
        auto *button = new QRadioButton(QString::fromLatin1(caption), this);
        m_kinds->addButton(button, static_cast<int>(kind));
        button->setChecked(kind == context.lastKind);
        layout->addWidget(button);
    }
    layout->addWidget(m_text);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);
    connect(m_text, &QLineEdit::textEdited, m_error, &QWidget::hide);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // accept() is virtual, so OK arrives in the override below and is checked first.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A change toggles two buttons, one off and one on; only the second is acted on.
    connect(m_kinds, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            kindChanged();
    });
    // The first button was checked before the connection was made, so the placeholder is set here.
    kindChanged();
    m_text->setFocus();
}

// The text typed so far is kept but selected: the next key replaces it, while a mere change of
// kind loses nothing. With 250 frames the number's hint reads "1 to 250".
void GoToFrameDialog::kindChanged()
{
    const auto kind = static_cast<GoToRequest::Kind>(m_kinds->checkedId());
    m_text->setPlaceholderText(kind == GoToRequest::Kind::Number
                                   ? QStringLiteral("1 to %1").arg(m_frameCount)
                                   : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    m_text->selectAll();
    // Choosing the kind is a step on the way to typing: the text field keeps the keys.
    m_text->setFocus();
}

void GoToFrameDialog::accept()
{
    // Without a check, any request is accepted.
    const QString error = m_check ? m_check(request()) : QString();
    if (error.isEmpty()) {
        QDialog::accept();
        return;
    }
    m_error->setText(error);
    m_error->show();
    m_text->selectAll();
    m_text->setFocus();
}

QString GoToFrameDialog::errorText() const
{
    // Editing hides the label but leaves its old text in place, so being hidden is what tells that
    // there is no error.
    return m_error->isHidden() ? QString() : m_error->text();
}

GoToRequest GoToFrameDialog::request() const
{
    // The text is passed on as typed, neither trimmed nor parsed.
    return {static_cast<GoToRequest::Kind>(m_kinds->checkedId()), m_text->text()};
}
