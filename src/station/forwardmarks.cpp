/*
 * Tracks which of a recording's beacons one server has settled, and keeps that as a small JSON
 * file beside the recording. settle moves the progress on, toMark and fromMark turn it into bytes
 * and back, and markedForForwarding finds recordings again by the names of their marks alone. The
 * server's key ties these together: a URL has to give the same key in every run, or its marks are
 * not found.
 */
#include "forwardmarks.h"

#include "systemfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

#include <unistd.h>

namespace {

// Both the mark's path and the search for marks are built from this, so changing it would leave
// marks already on disk unfound.
const QString MarkInfix = QStringLiteral(".forward-");
constexpr qint64 LargestMark = 64 * 1024 * 1024;

// A JSON number is a double, exact up to 2^53.
constexpr double LargestExact = 9007199254740992.0;

// A JSON number that is a beacon's place: a whole number from 1 to largest.
std::optional<std::uint64_t> beaconNumber(const QJsonValue &value, double largest)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Negated so that a NaN would fail too. The range is checked before the cast, since converting
    // a double that does not fit the integer is undefined. 2.5 fails on floor.
    if (!(d >= 1 && d <= largest) || std::floor(d) != d)
        return std::nullopt;
    return static_cast<std::uint64_t>(d);
}

} // namespace

void ForwardProgress::settle(std::uint64_t beacon)
{
    // Inserted, such a number would sit at the front of the set for good and keep the loop below
    // from ever advancing.
    if (beacon < m_doneBelow)
        return;
    m_doneAbove.insert(beacon);
    // Closes the gap: with m_doneBelow 3 and {4, 5} above, settling 3 moves it on to 6 and empties
    // the set. The set is ordered, so looking at its front is enough.
    while (!m_doneAbove.empty() && *m_doneAbove.begin() == m_doneBelow) {
        m_doneAbove.erase(m_doneAbove.begin());
        ++m_doneBelow;
    }
}

QByteArray ForwardProgress::toMark(const QString &server) const
{
    QJsonArray above;
    for (const std::uint64_t b : m_doneAbove)
        above.append(static_cast<qint64>(b));
    // "server" is not read back by fromMark; the two progress fields are all it restores.
    const QJsonObject mark {{QStringLiteral("server"), server},
                            {QStringLiteral("done_below"), static_cast<qint64>(m_doneBelow)},
                            {QStringLiteral("done_above"), above}};
    return QJsonDocument(mark).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<ForwardProgress> ForwardProgress::fromMark(const QByteArray &bytes)
{
    if (bytes.size() > LargestMark)
        return std::nullopt;
    QJsonParseError parsed {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject mark = doc.object();
    const auto below = beaconNumber(mark.value(QStringLiteral("done_below")), LargestExact);
    const QJsonValue above = mark.value(QStringLiteral("done_above"));
    if (!below || !above.isArray() || above.toArray().size() > qsizetype(MostAbove))
        return std::nullopt;
    ForwardProgress progress;
    progress.m_doneBelow = *below;
    for (const QJsonValue &v : above.toArray()) {
        // Below the largest: settled up to it, done_below is still a number a mark holds
        // exactly, so what this gives is written back the same.
        const auto beacon = beaconNumber(v, LargestExact - 1);
        if (!beacon)
            return std::nullopt;
        // Going through settle restores the rule between the two fields whatever order or
        // duplicates the array holds: done_below 3 with [5, 3] gives 4, with 5 left above.
        progress.settle(*beacon);
    }
    return progress;
}

QString forwardServerKey(const QUrl &server)
{
    const QByteArray hash
        = QCryptographicHash::hash(server.toEncoded(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(hash.left(16));
}

QString forwardMarkPath(const QString &recording, const QString &serverKey)
{
    return recording + MarkInfix + serverKey;
}

bool writeForwardMark(const QString &path, const ForwardProgress &progress, const QString &server,
                      QString &error)
{
    // QSaveFile puts the new content in place only at commit, so a failed write leaves an earlier
    // mark as it was.
    QSaveFile mark(path);
    if (mark.open(QIODevice::WriteOnly) && mark.write(progress.toMark(server)) >= 0
        && mark.commit())
        return true;
    error = QStringLiteral("cannot write %1: %2").arg(path, mark.errorString());
    return false;
}

void removeForwardMark(const QString &path)
{
    ::unlink(nativePath(path).constData());
}

QStringList markedForForwarding(const QString &folder, const QString &serverKey)
{
    QStringList found;
    const QDir dir(folder);
    // Chopping this suffix off a mark's name gives back the recording's. Whether that recording
    // still exists is not checked here.
    const QString suffix = MarkInfix + serverKey;
    // Recordings are named by their start, so by name is oldest first.
    for (const QString &name : dir.entryList({QLatin1Char('*') + suffix}, QDir::Files, QDir::Name))
        found << dir.filePath(name.chopped(suffix.size()));
    return found;
}

QString shownServer(const QUrl &server)
{
    return server.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toDisplayString();
}
