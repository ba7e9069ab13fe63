/*
 * Reads a whole recording into memory as raw frames with their reception times, using a new reader
 * for each call.
 */
#include "satelliterecording.h"

#include "satellitelog.h"

Forwarder::RecordingFrames satelliteRecordingFrames(const Satellite &satellite)
{
    return [&satellite](const QString &recording, QString &error) {
        std::vector<Forwarder::RecordedFrame> frames;
        SatelliteLogReader earlier(satellite);
        const SatelliteLogResult read = earlier.read(recording, [&frames](const SatelliteFrame &f) {
            frames.push_back({f.raw, f.rxTime});
            return true;
        });
        // Only a recording that did not open is an error; one that opened without yielding frames
        // gives an empty list.
        if (!read.file.opened) {
            error = read.file.errorText;
            return std::optional<std::vector<Forwarder::RecordedFrame>>();
        }
        return std::optional(std::move(frames));
    };
}
