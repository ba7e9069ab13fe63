#pragma once

#include "exportfile.h"
#include "frametable.h"

#include <QLocale>

class QIODevice;

// The semicolon-separated file: a header of the 61 field captions, each followed by ";",
// then one line per frame with the frame's 61 values in the same order, each in general
// number text (the locale's decimal separator) followed by ";". CR LF, Latin-1.
bool writeCsv(QIODevice &out, const FrameTable &frames, const QLocale &locale,
              const ExportProgress &progress = {});
