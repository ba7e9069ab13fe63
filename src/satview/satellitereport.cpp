/*
 * Builds the report as Latin-1 bytes in one buffer and hands it to the device in large pieces. The
 * frame list comes first, then the table of the shown frame's fields; a failed write or a progress
 * callback that returns false makes the result false.
 */
#include "satellitereport.h"

#include "systemfile.h"
#include "tlmreport.h"

#include <QFileInfo>
#include <QIODevice>

bool writeSatelliteReport(QIODevice &out, const Satellite &satellite,
                          const std::vector<SatelliteReportFrame> &frames,
                          const std::vector<QString> &shown, const ExportProgress &progress)
{
    QByteArray buffer;
    const auto line = [&buffer](const QString &text) {
        buffer += text.toLatin1();
        buffer += "\r\n";
    };
    const auto flush = [&out, &buffer](bool always) {
        // Below 1 MiB (1 << 20 bytes) the text just gathers, unless the caller forces the write.
        if (!always && buffer.size() < (1 << 20))
            return true;
        const bool ok = writeFully(out, buffer);
        buffer.resize(0);
        return ok;
    };
    const QString banner = satellite.title() + QStringLiteral(" Telemetry");
    line(banner + QStringLiteral("   written by Corvex Telemetry Decoder, an open-source project"));
    line(QString(56, QLatin1Char('=')));
    line(QString());

    bool ok = true;
    const QString *lastSource = nullptr;
    QByteArray tail;
    for (std::size_t n = 0; ok && n < frames.size(); ++n) {
        const SatelliteReportFrame &f = frames[n];
        // Neighbouring frames of one log share the tail, which is made again only when the path
        // changes.
        if (!lastSource || f.source != *lastSource) {
            lastSource = &f.source;
            tail = " | " + latin1Name(QFileInfo(f.source).fileName()).toLatin1() + "\r\n";
        }
        buffer += f.rxTime.toLatin1();
        buffer += tail;
        // Progress is told only after a written piece, so a cancel takes effect there and ends the
        // loop.
        if (buffer.size() >= (1 << 20))
            ok = flush(true) && (!progress || progress(n + 1, frames.size()));
    }
    line(QString());

    const std::vector<KsField> &fields = satellite.fields();
    const auto cells = [&](std::size_t i, int unitWidth) {
        const QString value = i < shown.size() ? shown[i] : QString();
        return padRight(fieldCaption(fields[i]), 20) + padRight(value, 10)
            + padRight(fields[i].shown.unit, unitWidth);
    };
    // Five fields give the pairs 0 and 1, 2 and 3, then 4 alone without a separator.
    for (std::size_t i = 0; i < fields.size(); i += 2) {
        QString text = cells(i, 10);
        if (i + 1 < fields.size())
            text += QStringLiteral(" |  ") + cells(i + 1, 8);
        line(text);
    }
    return ok && flush(true) && (!progress || progress(frames.size(), frames.size()));
}
