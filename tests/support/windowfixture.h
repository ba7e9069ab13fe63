#pragma once

#include "generatedlogs.h"

#include <QColor>
#include <QLineEdit>
#include <QPalette>
#include <QTemporaryDir>

// What the window's tests share: four generated logs (A, b, c and big, three passes) in a
// folder of their own.
class WindowFixture
{
protected:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    static QColor base(QLineEdit *box) { return box->palette().color(QPalette::Base); }

    bool writeLogs()
    {
        bool ok = m_dir.isValid();
        ok = ok && (writeGeneratedLog(path("b.kss"), 7, 60, 2));
        ok = ok && (writeGeneratedLog(path("A.kss"), 5, 60, 1));
        ok = ok && (writeGeneratedLog(path("c.kss"), 3, 60, 3));
        ok = ok && (writeGeneratedLog(path("big.kss"), 120, 40, 4));
        return ok;
    }
};
