#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <set>

// How far a telemetry server has taken a recording's beacons (numbered from 1 in the order
// the recording holds them): every beacon before doneBelow is settled (accepted, refused or
// dropped), and so are those in doneAbove. Everything else the recording holds still waits,
// beacons it gains later too, so a mark written a moment ago never misses a frame received
// since: a stale mark can only post a frame twice, never lose one.
class ForwardProgress
{
public:
    void settle(std::uint64_t beacon);
    bool isSettled(std::uint64_t beacon) const
    {
        return beacon < m_doneBelow || m_doneAbove.count(beacon) > 0;
    }
    std::uint64_t doneBelow() const { return m_doneBelow; }
    const std::set<std::uint64_t> &doneAbove() const { return m_doneAbove; }

    // The mark's bytes, and back: nothing from bytes that are not a mark of this form.
    QByteArray toMark(const QString &server) const;
    static std::optional<ForwardProgress> fromMark(const QByteArray &bytes);

    // Beyond this many settled beacons above doneBelow a mark is not one this program
    // writes: the queue is far smaller.
    static constexpr std::size_t MostAbove = 1'000'000;

private:
    std::uint64_t m_doneBelow = 1;
    std::set<std::uint64_t> m_doneAbove;
};

// Marks beside a recording, NAME.kss.forward-KEY, one per server whose posts of it are not
// all settled. The key is a hash of the server's whole URL, so the mark never holds its query
// (an API key) while a server named differently gets marks of its own.
QString forwardServerKey(const QUrl &server);
QString forwardMarkPath(const QString &recording, const QString &serverKey);
bool writeForwardMark(const QString &path, const ForwardProgress &progress, const QString &server,
                      QString &error);
void removeForwardMark(const QString &path);
// The recordings of folder with a mark for this server, oldest first.
QStringList markedForForwarding(const QString &folder, const QString &serverKey);

// A server's address as messages show it: no user name, no query, no fragment, which may
// hold keys.
QString shownServer(const QUrl &server);
