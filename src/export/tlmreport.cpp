#include "tlmreport.h"

#include "exportfile.h"
#include "fieldcatalogue.h"
#include "systemfile.h"

#include <QFileInfo>
#include <QIODevice>

QString padRight(const QString &text, int width)
{
    return text.size() >= width ? text : text + QString(width - text.size(), QLatin1Char(' '));
}

namespace {

// Caption, value text and unit of one field, or nothing when its unit label is missing.
std::optional<QString> cells(int index, const FrameTexts &shown, int unitWidth)
{
    const FieldSpec *entry = fieldSpec(index);
    if (!entry)
        return std::nullopt;
    const auto unit = fieldUnit(*entry);
    if (!unit)
        return std::nullopt;
    return padRight(fieldCaption(*entry), 20)
        + padRight(shown.values[static_cast<std::size_t>(index)], 10) + padRight(*unit, unitWidth);
}

} // namespace

bool writeTlmReport(QIODevice &out, const FrameTable &frames, const FrameTexts &shown,
                    const ExportProgress &progress)
{
    QByteArray buffer;
    // Written a megabyte at a time, into the same buffer: fresh pages cost as much as the text.
    auto flush = [&](bool always) {
        if (!always && buffer.size() < (1 << 20))
            return true;
        const bool ok = writeFully(out, buffer);
        buffer.resize(0);
        return ok;
    };
    auto line = [&](const QString &text) {
        buffer += text.toLatin1();
        buffer += "\r\n";
        return flush(false);
    };

    bool ok
        = line(QLatin1String(TlmTitle)
               + QStringLiteral("   written by Corvex Telemetry Decoder, an open-source project"))
        && line(QString(56, QLatin1Char('='))) && line(QString());

    // A line per frame: its reception time and the log it came from. Runs of frames share
    // both, so each text is made once per run and copied after.
    const QString *lastSource = nullptr;
    QByteArray tail; // " | " note CR LF
    std::size_t lastRx = static_cast<std::size_t>(-1);
    QByteArray rx;
    const std::size_t total = frames.count();
    for (std::size_t n = 1; ok && n <= total; ++n) {
        const QString &source = frames.sourcePath(n);
        if (&source != lastSource) {
            lastSource = &source;
            tail = " | " + latin1Name(QFileInfo(source).fileName()).toLatin1() + "\r\n";
        }
        if (const std::size_t index = frames.rxTimeIndex(n); index != lastRx) {
            lastRx = index;
            rx = frames.rxTimeText(index).toLatin1();
        }
        buffer += rx;
        buffer += tail;
        if (buffer.size() >= (1 << 20)) {
            ok = flush(true) && (!progress || progress(n, total));
        }
    }
    ok = ok && line(QString());

    for (int i = 0; ok && i <= 214; i += 2) {
        const auto left = cells(i, shown, 10);
        const auto right = cells(i + 1, shown, 8);
        if (left && right)
            ok = line(*left + QStringLiteral(" |  ") + *right);
    }
    return ok && flush(true) && (!progress || progress(total, total));
}
