#include "beacondecoder.h"

#include "fieldreaders.h"

#include <cmath>

const DecodeRule *decodeRuleFor(int slot)
{
    // The table is short and sorted by slot; a lookup array would be faster but nothing
    // calls this per frame (callers keep the pointer).
    for (const auto &rule : DecodeTable) {
        if (rule.slot == slot)
            return &rule;
    }
    return nullptr;
}

namespace {

// AX.25 shifts each address character left by one bit; an odd byte rounds half to even.
QChar callSignChar(std::uint8_t byte)
{
    const int half = byte >> 1;
    const bool roundUp = (byte & 1) && (half & 1);
    return QChar::fromLatin1(static_cast<char>(half + (roundUp ? 1 : 0)));
}

} // namespace

QString callSignsOf(BeaconFrame frame)
{
    QString text;
    text.reserve(16);
    for (int pos = 8; pos <= 13; ++pos)
        text += callSignChar(frame[static_cast<std::size_t>(pos - 1)]);
    text += QLatin1String(" -> ");
    for (int pos = 1; pos <= 6; ++pos)
        text += callSignChar(frame[static_cast<std::size_t>(pos - 1)]);
    return text;
}

QString asciiTimeOf(BeaconFrame frame)
{
    QString text;
    text.reserve(24);
    for (int pos = 74; pos >= 67; --pos) {
        text += QLatin1Char(' ');
        text += QString::number(frame[static_cast<std::size_t>(pos - 1)], 16).toUpper();
    }
    return text;
}

namespace {

QDateTime epoch2000()
{
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace

std::optional<QDateTime> secondsToDate(double seconds)
{
    // Well inside what QDateTime can hold; beyond a few thousand years no date is formed.
    constexpr double Limit = 1e11;
    if (!std::isfinite(seconds) || std::fabs(seconds) > Limit)
        return std::nullopt;
    const QDateTime moment = epoch2000().addSecs(static_cast<qint64>(std::floor(seconds)));
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

qint64 secondsSince2000(const QDateTime &moment)
{
    return epoch2000().secsTo(moment);
}

std::optional<QDateTime> obcTimeOf(BeaconFrame frame)
{
    return secondsToDate(readU32LE(frame, 17).value_or(0));
}

BeaconRecord decodeBeacon(BeaconFrame frame, const QString &rxTime)
{
    BeaconRecord r;
    r.rxTime = rxTime.left(19);
    r.callSigns = callSignsOf(frame);
    r.obcTime = obcTimeOf(frame);
    for (const auto &rule : DecodeTable)
        r.values[static_cast<std::size_t>(rule.slot)] = decodeValue(rule, frame);
    r.asciiTime = asciiTimeOf(frame);
    return r;
}
