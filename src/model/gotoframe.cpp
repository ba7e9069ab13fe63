#include "gotoframe.h"

#include <QDate>
#include <QRegularExpression>

#include <limits>
#include <vector>

namespace {

// The frame with the smallest time at or after target; times without a value are passed by.
template<class TimeOf>
std::size_t nearestAtOrAfter(std::size_t count, std::int64_t target, TimeOf timeOf)
{
    std::size_t best = 0;
    std::int64_t bestTime = std::numeric_limits<std::int64_t>::max();
    for (std::size_t n = 1; n <= count; ++n) {
        const std::optional<std::int64_t> t = timeOf(n);
        if (t && *t >= target && *t < bestTime) {
            best = n;
            bestTime = *t;
            if (bestTime == target)
                break; // nothing comes nearer, and this is the first of its time
        }
    }
    return best;
}

} // namespace

std::optional<QDateTime> parseMoment(const QString &text)
{
    // Date and time apart, then put together as UTC: read as one, a moment that the local
    // clock skips (a summer-time change) would not be a valid time at all.
    const QString t = text.trimmed();
    const qsizetype split = t.indexOf(QRegularExpression(QStringLiteral("[ T]")));
    const QString datePart = split < 0 ? t : t.left(split);
    const QString timePart = split < 0 ? QString() : t.mid(split + 1).trimmed();
    QDate date;
    for (const char *format : {"yyyy-MM-dd", "dd.MM.yyyy", "yyyy/MM/dd"}) {
        date = QDate::fromString(datePart, QLatin1String(format));
        if (date.isValid())
            break;
    }
    QTime time(0, 0);
    if (!timePart.isEmpty()) {
        time = QTime::fromString(timePart, QStringLiteral("HH:mm:ss"));
        if (!time.isValid())
            time = QTime::fromString(timePart, QStringLiteral("HH:mm"));
    }
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

GoToResult findFrame(const FrameTable &frames, const GoToRequest &request)
{
    const std::size_t count = frames.count();
    if (count == 0)
        return {0, QStringLiteral("no frames loaded")};

    if (request.kind == GoToRequest::Kind::Number) {
        QString text = request.text.trimmed();
        if (text.startsWith(QLatin1Char('#')))
            text.remove(0, 1);
        bool ok = false;
        const qulonglong n = text.toULongLong(&ok);
        if (!ok || n < 1 || n > count)
            return {0, QStringLiteral("Give a frame number from 1 to %1.").arg(count)};
        return {static_cast<std::size_t>(n), {}};
    }

    const std::optional<QDateTime> moment = parseMoment(request.text);
    if (!moment)
        return {0, QStringLiteral("Give the time as yyyy-MM-dd hh:mm:ss.")};
    const std::int64_t target = secondsSince2000(*moment);

    std::size_t found = 0;
    if (request.kind == GoToRequest::Kind::OnBoardTime) {
        // Straight from the stored bytes: one pass over four rows of the table.
        std::vector<std::uint32_t> seconds;
        frames.u32Column(17, seconds);
        found = nearestAtOrAfter(count, target, [&](std::size_t n) {
            return std::optional<std::int64_t>(seconds[n - 1]);
        });
    } else {
        // Runs of frames share a reception time; each text is read once.
        std::vector<std::optional<std::int64_t>> parsed(frames.rxTimeCount());
        std::vector<bool> done(parsed.size());
        bool anyReadable = false;
        found = nearestAtOrAfter(count, target, [&](std::size_t n) {
            const std::size_t k = frames.rxTimeIndex(n);
            if (!done[k]) {
                parsed[k] = receptionSeconds(frames.rxTime(n));
                done[k] = true;
                anyReadable = anyReadable || parsed[k];
            }
            return parsed[k];
        });
        if (!found && !anyReadable)
            return {0,
                    QStringLiteral("The reception times of this load are not dates of the "
                                   "form yyyy-MM-dd hh:mm:ss.")};
    }
    if (found == 0)
        return {0,
                QStringLiteral("No frame was %1 at or after %2.")
                    .arg(request.kind == GoToRequest::Kind::OnBoardTime
                             ? QStringLiteral("on board")
                             : QStringLiteral("received"),
                         moment->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))};
    return {found, {}};
}
