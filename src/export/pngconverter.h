#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// Turns a picture into an indexed image of at most maxColors colours: the most frequent
// colours are kept exactly (the transparent one always among them) and every other colour
// takes its nearest kept colour. The transparent colour becomes fully transparent.
QImage toIndexedImage(const QImage &source, const QColor &transparent, int maxColors);

struct ConversionResult
{
    QString pngPath;
    QString error; // empty on success
};

// Reads the BMP, writes the PNG beside it (only the extension changes) and, when asked,
// deletes the BMP once the PNG is safely written.
ConversionResult convertToPng(const QString &bmpPath, const QColor &transparent, int maxColors,
                              bool deleteSource);
