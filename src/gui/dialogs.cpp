/*
 * Puts each of the window's questions to the operator in a modal Qt dialog and returns once it is
 * answered. The methods share no state: what was used last or is suggested comes in as an
 * argument, and the answer goes out as the return value. Where a choice is asked for, a cancelled
 * dialog becomes an empty optional, so a caller must test the result before using it. The connect
 * and archive dialogs are filled first, run next, and read only after they were accepted.
 */
#include "dialogs.h"

#include "chartfile.h"
#include "connectdialog.h"
#include "systemfile.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

// A value returned here holds at least one path, since an empty selection is reported as a cancel.
std::optional<QStringList> QtDialogs::chooseLogFiles(QWidget *parent)
{
    const QStringList files = QFileDialog::getOpenFileNames(
        parent, QString(), QString(),
        QStringLiteral("Log Files (*.kss);;Text Files (*.txt);;All Files (*)"));
    if (files.isEmpty())
        return std::nullopt;
    QStringList paths;
    for (const QString &f : files)
        paths << resolveDisplayedPath(f); // names that are not UTF-8 back to their bytes
    return paths;
}

std::optional<QString> QtDialogs::chooseDefinitionFile(QWidget *parent)
{
    const QString file = QFileDialog::getOpenFileName(
        parent, QStringLiteral("Open Definition"), QString(),
        QStringLiteral("Kaitai Struct definitions (*.ksy);;All Files (*)"));
    if (file.isEmpty())
        return std::nullopt;
    return resolveDisplayedPath(file);
}

void QtDialogs::showMessage(QWidget *parent, Icon icon, const QString &title, const QString &text)
{
    // An icon other than Critical or Information falls through to a box without one.
    const auto qtIcon = icon == Icon::Critical ? QMessageBox::Critical
        : icon == Icon::Information            ? QMessageBox::Information
                                               : QMessageBox::NoIcon;
    QMessageBox box(qtIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

std::optional<GoToRequest> QtDialogs::askGoTo(QWidget *parent, const GoToContext &context)
{
    GoToFrameDialog dialog(context, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.request();
}

std::optional<Dialogs::ConnectRequest> QtDialogs::askTncTarget(QWidget *parent,
                                                               const ConnectRequest &last)
{
    ConnectDialog dialog(last.target, parent);
    // The constructor takes only the target, so the destinations must be filled in before exec
    // shows the dialog.
    dialog.setDestinations(last.archive, last.station, last.forward);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The values are matched to ConnectRequest's members by position. The last three are all
    // strings, so reordering them there or here would still compile and swap them silently.
    return ConnectRequest {dialog.target(), dialog.archive(), dialog.station(), dialog.forward()};
}

std::optional<QString> QtDialogs::chooseChartFile(QWidget *parent, const QString &suggested)
{
    const QString file = QFileDialog::getSaveFileName(parent, QStringLiteral("Save Chart As"),
                                                      suggested, chartFileFilter());
    return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
}

bool QtDialogs::confirm(QWidget *parent, const QString &title, const QString &text)
{
    // No is the default button, so Enter pressed straight away declines; an answer other than Yes
    // counts as false.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
        == QMessageBox::Yes;
}

std::optional<Dialogs::ArchiveRequest> QtDialogs::askArchive(QWidget *parent,
                                                             const ArchiveRequest &suggested)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Open Archive"));
    auto *location = new QLineEdit(suggested.location, &dialog);
    location->setPlaceholderText(QStringLiteral("corvex.db or postgresql://user@host/dbname"));
    // Room for the example and for a server's URL.
    location->setMinimumWidth(
        location->fontMetrics().horizontalAdvance(location->placeholderText() + "MMMM"));
    auto *browse = new QPushButton(QStringLiteral("File..."), &dialog);
    // Capturing by reference is sound because exec runs inside this function, while the dialog and
    // the local pointers still exist.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString file = QFileDialog::getOpenFileName(&dialog, QStringLiteral("Archive"));
        if (!file.isEmpty())
            location->setText(file);
    });
    auto *useFrom = new QCheckBox(QStringLiteral("From (UTC):"), &dialog);
    auto *useTo = new QCheckBox(QStringLiteral("To (UTC):"), &dialog);
    auto *from = new QDateTimeEdit(&dialog);
    auto *to = new QDateTimeEdit(&dialog);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (QDateTimeEdit *e : {from, to}) {
        // Both editors work in UTC. In local time, toUTC below would shift what was typed: 12:00
        // entered at UTC+2 would come back as 10:00.
        e->setTimeSpec(Qt::UTC);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // Filled before the change signals are connected, so a suggested or default time leaves its
    // box unticked and sets no bound by itself. Without suggestions the editors show the last day,
    // up to now.
    from->setDateTime(suggested.from.value_or(now.addDays(-1)));
    to->setDateTime(suggested.to.value_or(now));
    // Changing a time means using it.
    QObject::connect(from, &QDateTimeEdit::dateTimeChanged, useFrom,
                     [useFrom] { useFrom->setChecked(true); });
    QObject::connect(to, &QDateTimeEdit::dateTimeChanged, useTo,
                     [useTo] { useTo->setChecked(true); });
    auto *follow = new QCheckBox(QStringLiteral("Follow new frames"), &dialog);
    follow->setChecked(suggested.follow && suggested.offerFollow);
    follow->setVisible(suggested.offerFollow);
    follow->setToolTip(QStringLiteral("Frames that stations store into the archive join the "
                                      "view as they arrive"));
    // The row and the form start without a parent; adding them to the outer layouts hands them
    // over, and the dialog on the stack destroys everything with it.
    auto *row = new QHBoxLayout;
    row->addWidget(location);
    row->addWidget(browse);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Archive:"), row);
    form->addRow(useFrom, from);
    form->addRow(useTo, to);
    form->addRow(QString(), follow);
    auto *buttons
        = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Open with a blank or all-space location ends the same way as Cancel, without a message.
    if (dialog.exec() != QDialog::Accepted || location->text().trimmed().isEmpty())
        return std::nullopt;
    ArchiveRequest r;
    r.location = location->text().trimmed();
    // An unticked box leaves its end of the range without a value, whatever time its editor shows.
    if (useFrom->isChecked())
        r.from = from->dateTime().toUTC();
    if (useTo->isChecked())
        r.to = to->dateTime().toUTC();
    r.follow = suggested.offerFollow && follow->isChecked();
    // Copied because the member defaults to true: a request that did not offer following would
    // otherwise come back saying it did.
    r.offerFollow = suggested.offerFollow;
    return r;
}
