#include "snapshot.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

QString findConverter(const QString &programDir)
{
    const QFileInfo beside(QDir(programDir).filePath(QLatin1String(ConverterName)));
    if (beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(QLatin1String(ConverterName));
}

QStringList converterArguments(const QString &bmpPath)
{
    return {QStringLiteral("-out"),
            QStringLiteral("png"),
            QStringLiteral("-transpcolor"),
            QStringLiteral("240"),
            QStringLiteral("240"),
            QStringLiteral("240"),
            QStringLiteral("-colors"),
            QStringLiteral("256"),
            QStringLiteral("-quiet"),
            QStringLiteral("-D"),
            bmpPath};
}

bool startConverter(const QString &programDir, const QString &bmpPath)
{
    const QString program = findConverter(programDir);
    return !program.isEmpty() && QProcess::startDetached(program, converterArguments(bmpPath));
}
