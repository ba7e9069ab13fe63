// libFuzzer target: what the operator types into Go to Frame. The input's first byte says
// which clock (or the frame number), the text runs to the first NUL, and what follows makes
// the load: eight bytes a frame, its on-board seconds and its reception moment. The frame
// found must be the one a plain search of the load finds.
#include "beacondecoder.h"
#include "frametable.h"
#include "fuzzinput.h"
#include "gotoframe.h"

#include <QDateTime>

#include <array>
#include <limits>
#include <vector>

namespace {

std::uint32_t u32(std::span<const std::uint8_t> b)
{
    return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
}

const QDateTime &epoch()
{
    static const QDateTime e(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    return e;
}

// A reception time in one of the ways logs write it, or a text that is none.
QString receptionText(std::uint32_t word)
{
    const QDateTime t = epoch().addSecs(word >> 2);
    switch (word & 3) {
    case 0:
        return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case 1:
        return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    case 2:
        return t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    default:
        return QStringLiteral("no time");
    }
}

struct Load
{
    FrameTable table;
    std::vector<std::int64_t> onBoard;
    std::vector<std::optional<std::int64_t>> received;
};

void makeLoad(std::span<const std::uint8_t> bytes, Load &load)
{
    std::array<std::uint8_t, BeaconFrameSize> frame {};
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        const auto obc = bytes.subspan(at, 4);
        std::copy(obc.begin(), obc.end(), frame.begin() + 16); // positions count from 1
        const QString rx = receptionText(u32(bytes.subspan(at + 4, 4)));
        load.table.append(BeaconFrame(frame), rx);
        load.onBoard.push_back(u32(obc));
        load.received.push_back(receptionSeconds(rx));
    }
}

// The first frame of the smallest time at or after the target, 0 for none.
template<class Times> std::size_t plainSearch(const Times &times, std::int64_t target)
{
    std::size_t best = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const std::optional<std::int64_t> t = times[i];
        if (t && *t >= target && (best == 0 || *t < *times[best - 1]))
            best = i + 1;
    }
    return best;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::uint8_t kindByte = input.byte();
    const auto rest = input.rest();
    const auto nul = std::find(rest.begin(), rest.end(), std::uint8_t(0));
    const auto textBytes = rest.first(static_cast<std::size_t>(nul - rest.begin()));
    GoToRequest request;
    request.kind = static_cast<GoToRequest::Kind>(kindByte % 3);
    request.text = QString::fromUtf8(bytesOf(textBytes));
    Load load;
    if (nul != rest.end())
        makeLoad(rest.subspan(textBytes.size() + 1), load);

    const GoToResult result = findFrame(load.table, request);
    require(result.ok() == result.error.isEmpty());
    require(result.frame <= load.table.count());

    // A moment that reads back as the same moment when written as the dialog shows it.
    const std::optional<QDateTime> moment = parseMoment(request.text);
    if (moment) {
        require(moment->isValid() && moment->timeSpec() == Qt::UTC);
        const auto again = parseMoment(moment->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        require(again && *again == *moment);
    }
    if (load.table.isEmpty())
        return 0;

    switch (request.kind) {
    case GoToRequest::Kind::Number: {
        QString text = request.text.trimmed();
        if (text.startsWith(QLatin1Char('#')))
            text.remove(0, 1);
        bool ok = false;
        const qulonglong n = text.toULongLong(&ok);
        require(result.frame == (ok && n >= 1 && n <= load.table.count() ? n : 0));
        break;
    }
    case GoToRequest::Kind::OnBoardTime: {
        const std::vector<std::optional<std::int64_t>> times(load.onBoard.begin(),
                                                             load.onBoard.end());
        require(result.frame == (moment ? plainSearch(times, secondsSince2000(*moment)) : 0));
        break;
    }
    case GoToRequest::Kind::ReceptionTime:
        require(result.frame
                == (moment ? plainSearch(load.received, secondsSince2000(*moment)) : 0));
        break;
    }
    return 0;
}
