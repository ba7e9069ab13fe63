#include "exportfile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

ExportResult writeExport(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    ExportResult result {path, {}};
    if (path == QLatin1String("-")) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly) || !write(out) || !out.flush())
            result.error = out.errorString();
        return result;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    if (!write(file)) {
        result.error = file.errorString();
        file.cancelWriting();
        return result;
    }
    if (!file.commit())
        result.error = file.errorString();
    return result;
}

QString exportStatusText(const ExportResult &result)
{
    const QString path = QDir::toNativeSeparators(result.path);
    if (result.ok())
        return path + QStringLiteral(" has been written");
    return QStringLiteral("Writing %1 failed: %2").arg(path, result.error);
}
