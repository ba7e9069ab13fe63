/*
 * Finds the external converter and launches it on one BMP. startConverter takes the program from
 * findConverter and its arguments from converterArguments, and does not see how the conversion
 * ends.
 */
#include "snapshot.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

QString findConverter(const QString &programDir)
{
    const QDir dir(programDir);
    for (const QString &candidate :
         {dir.filePath(QLatin1String(ConverterName)),
          dir.filePath(QLatin1String(InstalledConverterDir) + QLatin1Char('/')
                       + QLatin1String(ConverterName))}) {
        const QFileInfo info(QDir::cleanPath(candidate));
        // The first match wins. Folders usually carry the execute bit as well, so isFile keeps a
        // folder of that name from being taken.
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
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
    // An empty program path stops before any launch. True means the process started, not that a
    // PNG was made.
    return !program.isEmpty() && QProcess::startDetached(program, converterArguments(bmpPath));
}
