#include "outputpaths.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    return fa.absoluteFilePath() == fb.absoluteFilePath()
        || (fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath());
}

DerivedPath refuseInput(const QString &path, const QString &input)
{
    if (sameFile(path, input))
        return {{},
                QStringLiteral("%1 would overwrite the log itself")
                    .arg(QDir::toNativeSeparators(path))};
    return {path, {}};
}

} // namespace

DerivedPath reportPath(const QString &input, const QString &extension)
{
    const QFileInfo info(input);
    QString name = info.fileName();
    const auto dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    const QString folder = input.left(input.size() - info.fileName().size()); // as given
    return refuseInput(folder + name + extension, input);
}

DerivedPath snapshotPath(const QString &imagePath, const QString &input)
{
    QString name = QFileInfo(input).fileName();
    if (name.isEmpty())
        return {{}, QStringLiteral("no input file")};
    name.replace(QLatin1String("kss"), QLatin1String("bmp"));
    if (!name.endsWith(QLatin1String(".bmp")))
        name += QLatin1String(".bmp");
    return refuseInput(imagePath + name, input);
}

QString pngPathFor(const QString &bmpPath)
{
    const QFileInfo info(bmpPath);
    const QString suffix = info.suffix();
    const QString stem
        = suffix.isEmpty() ? bmpPath : bmpPath.left(bmpPath.size() - suffix.size() - 1);
    return stem + QLatin1String(".png");
}
