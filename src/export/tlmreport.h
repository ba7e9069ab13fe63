#pragma once

#include "exportfile.h"
#include "frametable.h"
#include "valuetexts.h"

#include <QByteArray>
#include <QString>

class QIODevice;

inline constexpr const char *TlmTitle = "HALCYRA FM Telemetry Decoder";

// text followed by spaces up to width; never cut.
QString padRight(const QString &text, int width);

// The plain-text report: a banner, one line per frame (reception time and the log it came
// from), then the field table of the frame on show: one line per pair of fields that both
// have a unit label. CR LF line ends, Latin-1.
bool writeTlmReport(QIODevice &out, const FrameTable &frames, const FrameTexts &shown,
                    const ExportProgress &progress = {});
