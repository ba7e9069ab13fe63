#pragma once

#include "cli.h"
#include "satellite.h"

#include <cstdio>
#include <memory>

// The satellite --definition names; nothing, with why on err, when its file cannot be read.
std::unique_ptr<Satellite> loadSatellite(const CommandLine &cl, std::FILE *err);
