// Our image converter for window snapshots. It takes the command line the snapshot button
// hands it, "-out png -transpcolor R G B -colors N -quiet -D FILE...", and writes each
// FILE as an indexed PNG beside it, with the given colour transparent.
#include "pngconverter.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QColor transparent(240, 240, 240);
    int colors = 256;
    bool quiet = false;
    bool deleteSource = false;
    QStringList files;
    bool ok = true;
    for (qsizetype i = 0; i < args.size() && ok; ++i) {
        const QString &a = args[i];
        auto number = [&](qsizetype at) {
            bool good = false;
            const int v = at < args.size() ? args[at].toInt(&good) : 0;
            ok = ok && good && v >= 0 && v <= 255;
            return v;
        };
        if (a == QLatin1String("-out")) {
            ok = i + 1 < args.size()
                && args[++i].compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
        } else if (a == QLatin1String("-transpcolor")) {
            transparent = QColor(number(i + 1), number(i + 2), number(i + 3));
            i += 3;
        } else if (a == QLatin1String("-colors")) {
            bool good = false;
            colors = i + 1 < args.size() ? args[++i].toInt(&good) : 0;
            ok = good && colors >= 2 && colors <= 256;
        } else if (a == QLatin1String("-quiet")) {
            quiet = true;
        } else if (a == QLatin1String("-D")) {
            deleteSource = true;
        } else if (a.startsWith(QLatin1Char('-'))) {
            ok = false;
        } else {
            files << a;
        }
    }
    if (!ok || files.isEmpty()) {
        std::fputs(
            "usage: nconvert -out png [-transpcolor R G B] [-colors N] [-quiet] [-D] FILE...\n",
            stderr);
        return 2;
    }
    int status = 0;
    for (const QString &file : files) {
        const ConversionResult r = convertToPng(file, transparent, colors, deleteSource);
        if (!r.error.isEmpty()) {
            std::fprintf(stderr, "nconvert: %s: %s\n", qPrintable(file), qPrintable(r.error));
            status = 1;
        } else if (!quiet) {
            std::printf("%s\n", qPrintable(r.pngPath));
        }
    }
    return status;
}
