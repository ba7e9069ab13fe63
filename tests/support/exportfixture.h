/*
 * Writes a log of two receptions into a temporary folder, which goes with the fixture, and splits
 * exported bytes into lines to compare. The second reception repeats the first one's frame a.
 */
#pragma once

#include "testlogs.h"

#include <QStringList>
#include <QTemporaryDir>

// What the exports' tests share: a small log with awkward texts, and CR LF lines read back.
class ExportFixture
{
protected:
    QTemporaryDir m_dir;

    QString log3()
    {
        const QString path = m_dir.filePath("pass.2017.kss");
        Frame a = frameWith({{22, 0x01}, {23, 0xC2}, {41, 0xA6}, {42, 0xFF}, {21, 2}}, 0);
        Frame b = frameWith({{34, 0x03}, {35, 0x20}, {53, 0x03}, {54, 0x00}}, 0);
        // The literal breaks after \xE9 because the 6 would otherwise be read as another hex
        // digit.
        if (!writeFile(path,
                       concat({rxBlock("2017-06-30 12:34:\xE9"
                                       "6 pass"),
                               beaconBlock(a), beaconBlock(b), rxBlock("2017-06-30 14:00:00"),
                               beaconBlock(a)})))
            qFatal("cannot write the fixture");
        return path;
    }

    static QStringList crlfLines(const QByteArray &bytes)
    {
        QString text = QString::fromLatin1(bytes);
        // A missing ending becomes the only line, so a comparison fails with a readable reason.
        if (!text.endsWith("\r\n"))
            return {"missing final CR LF"};
        text.chop(2);
        return text.split("\r\n");
    }
};
