#pragma once

#include "tnclink.h"

class QSettings;

// The TNC used last, remembered for the next Connect.
TncTarget rememberedTarget(const QSettings &settings);
void rememberTarget(QSettings &settings, const TncTarget &target);
