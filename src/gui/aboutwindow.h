#pragma once

#include <QWidget>

// The About window: title, version and date, call sign, contact lines, a picture and the
// warranty disclaimer. Modeless and without an owner; it offers no commands.
class AboutWindow : public QWidget
{
    Q_OBJECT
public:
    explicit AboutWindow(QWidget *parent = nullptr);

    static QString versionText();
    static QString disclaimerText();
};
