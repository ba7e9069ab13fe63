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

bool writeTlmReport(QIODevice &out, const FrameTable &frames, const FrameTexts &shown)
{
    QByteArray buffer;
    auto line = [&](const QString &text) {
        buffer += text.toLatin1();
        buffer += "\r\n";
        if (buffer.size() < (1 << 20))
            return true;
        const bool ok = writeFully(out, buffer);
        buffer.clear();
        return ok;
    };

    bool ok
        = line(QLatin1String(TlmTitle)
               + QStringLiteral("   written by Corvex Telemetry Decoder, an open-source project"))
        && line(QString(56, QLatin1Char('='))) && line(QString());

    // The note names the log each frame came from; runs of frames share it.
    const QString *lastSource = nullptr;
    QString note;
    for (std::size_t n = 1; ok && n <= frames.count(); ++n) {
        const QString &source = frames.sourcePath(n);
        if (&source != lastSource) {
            lastSource = &source;
            note = latin1Name(QFileInfo(source).fileName());
        }
        ok = line(frames.rxTime(n) + QStringLiteral(" | ") + note);
    }
    ok = ok && line(QString());

    for (int i = 0; ok && i <= 214; i += 2) {
        const auto left = cells(i, shown, 10);
        const auto right = cells(i + 1, shown, 8);
        if (left && right)
            ok = line(*left + QStringLiteral(" |  ") + *right);
    }
    return ok && writeFully(out, buffer);
}
