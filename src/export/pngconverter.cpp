/*
 * Reduces a picture to a palette image and stores it as a PNG. convertToPng reads the source, has
 * toIndexedImage choose the palette and map the pixels, encodes the result in memory, writes it
 * out and only then may delete the source. Each step returns early on failure, so the source
 * outlives any failed step before it.
 */
#include "pngconverter.h"

#include "exportfile.h"
#include "outputpaths.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImageReader>

#include <algorithm>
#include <limits>
#include <vector>

QImage toIndexedImage(const QImage &source, const QColor &transparent, int maxColors)
{
    // One 32-bit value per pixel lets the scan lines below be read as QRgb.
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    const QRgb clear = transparent.rgb();
    // An index is one byte, hence at most 256 colours; at least 2 leaves room for one beside the
    // transparent entry.
    maxColors = std::clamp(maxColors, 2, 256);

    QHash<QRgb, qint64> counts;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        // The top byte is forced to opaque here and in the mapping pass, so that equal colours
        // give equal keys and match clear.
        for (int x = 0; x < rgb.width(); ++x)
            ++counts[line[x] | 0xFF000000u];
    }
    std::vector<std::pair<qint64, QRgb>> byFrequency;
    byFrequency.reserve(static_cast<std::size_t>(counts.size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.key() != clear)
            byFrequency.emplace_back(it.value(), it.key());
    }
    std::sort(byFrequency.begin(), byFrequency.end(), [](const auto &a, const auto &b) {
        // Equal counts are ordered by colour value, because the hash's own order is not fixed and
        // would let the palette vary between runs.
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });

    // Entry 0 is the transparent colour with alpha 0; it uses one of the maxColors places, so 256
    // leaves 255 for the others.
    QList<QRgb> palette {qRgba(qRed(clear), qGreen(clear), qBlue(clear), 0)};
    for (const auto &[count, colour] : byFrequency) {
        if (palette.size() >= maxColors)
            break;
        palette.push_back(colour);
    }

    // Starts with the kept colours, then remembers each nearest match, so the palette is searched
    // once per distinct dropped colour.
    QHash<QRgb, uchar> index;
    index.insert(clear, 0);
    auto nearest = [&](QRgb c) -> uchar {
        auto it = index.constFind(c);
        if (it != index.cend())
            return it.value();
        int best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (int i = 0; i < palette.size(); ++i) {
            const int dr = qRed(c) - qRed(palette[i]);
            const int dg = qGreen(c) - qGreen(palette[i]);
            const int db = qBlue(c) - qBlue(palette[i]);
            const int d = dr * dr + dg * dg + db * db;
            // Strictly less, so a tie goes to the lower index, the more frequent colour. Entry 0
            // competes too: beside a clear of 240,240,240, a dropped 238,240,240 is at distance 4.
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        index.insert(c, static_cast<uchar>(best));
        return static_cast<uchar>(best);
    };
    for (int i = 1; i < palette.size(); ++i)
        index.insert(palette[i], static_cast<uchar>(i));

    QImage out(rgb.size(), QImage::Format_Indexed8);
    out.setColorTable(palette);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        uchar *line = out.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            line[x] = nearest(in[x] | 0xFF000000u);
    }
    return out;
}

ConversionResult convertToPng(const QString &bmpPath, const QColor &transparent, int maxColors,
                              bool deleteSource)
{
    // The path is filled in even when a later step fails, so callers must go by error.
    ConversionResult result {pngPathFor(bmpPath), {}};
    QImageReader reader(bmpPath);
    const QImage image = reader.read();
    if (image.isNull()) {
        result.error = reader.errorString();
        return result;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!toIndexedImage(image, transparent, maxColors).save(&buffer, "PNG")) {
        result.error = QStringLiteral("cannot make the PNG");
        return result;
    }
    // The snapshot folder may be writable by others: never write through a link there.
    const ExportResult written = writeExport(
        result.pngPath, [&](QIODevice &out) { return writeFully(out, png); }, OutputPlace::Derived);
    if (!written.ok()) {
        result.error = written.error;
        return result;
    }
    // Reached only after the PNG is written; if the removal fails, error is set although the PNG
    // exists.
    if (deleteSource && !QFile::remove(bmpPath))
        result.error = QStringLiteral("cannot delete %1").arg(bmpPath);
    return result;
}
