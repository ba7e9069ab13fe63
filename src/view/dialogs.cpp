/*
 * Asks the user through modal Qt dialogs and hands back plain values. Each call blocks in a nested
 * event loop until its dialog closes; a cancelled choice comes back as nullopt, and a declined
 * question as false.
 */
#include "dialogs.h"

#include "connectdialog.h"

#include "systemfile.h"

#include <QFileDialog>
#include <QMessageBox>

std::optional<QStringList> QtDialogs::chooseLogFiles(QWidget *parent)
{
    const QStringList files = QFileDialog::getOpenFileNames(
        parent, QString(), QString(),
        QStringLiteral("Log Files (*.kss);;Text Files (*.txt);;All Files (*)"));
    // Cancelling gives an empty list, so a returned value holds at least one path.
    if (files.isEmpty())
        return std::nullopt;
    QStringList paths;
    for (const QString &f : files)
        paths << resolveDisplayedPath(f); // names that are not UTF-8 back to their bytes
    return paths;
}

void QtDialogs::showMessage(QWidget *parent, Icon icon, const QString &title, const QString &text)
{
    // An icon other than Critical or Information shows the box without one.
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

std::optional<TncTarget> QtDialogs::askTncTarget(QWidget *parent, const TncTarget &last)
{
    ConnectDialog dialog(last, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.target();
}

bool QtDialogs::confirm(QWidget *parent, const QString &title, const QString &text)
{
    // No is both the default button and what Escape or closing the box gives, so only a deliberate
    // Yes confirms.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
        == QMessageBox::Yes;
}
