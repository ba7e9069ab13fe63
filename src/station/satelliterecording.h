#pragma once

#include "forwarder.h"

class Satellite;

// What an earlier run's recording is read as when a satellite's frames are forwarded: its
// frames as the definition reads them, each with its reception time. The satellite must
// outlive the forwarder.
Forwarder::RecordingFrames satelliteRecordingFrames(const Satellite &satellite);
