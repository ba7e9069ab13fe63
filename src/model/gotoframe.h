#pragma once

#include "frametable.h"
#include "kisslogreader.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// What the operator asks "Go to frame" for: a frame number, or a moment on the on-board
// or the reception clock, given as text the way the operator typed it.
struct GoToRequest
{
    enum class Kind { Number, OnBoardTime, ReceptionTime };
    Kind kind = Kind::Number;
    QString text;
};

// The frame found, or why none was.
struct GoToResult
{
    std::size_t frame = 0; // 0 when none was found
    QString error;
    bool ok() const { return frame != 0; }
};

// A frame number ("120" or "#120") from 1 to the frame count, or the frame whose time is
// the nearest at or after the moment given ("yyyy-MM-dd hh:mm:ss", the seconds or the time
// of day may be left out); among frames of the same time, the first of the load.
GoToResult findFrame(const FrameTable &frames, const GoToRequest &request);

// A moment typed by the operator ("yyyy-MM-dd hh:mm:ss", a "T" for the space, the seconds
// or the time left out, or the date as dd.MM.yyyy or yyyy/MM/dd), read as UTC; no value
// when it is not one.
std::optional<QDateTime> parseMoment(const QString &text);
