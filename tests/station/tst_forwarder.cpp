#include "forwarder.h"
#include "frametable.h"
#include "httpsink.h"
#include "testlogs.h"

#include <QProcess>
#include <QTest>
#include <QUrlQuery>

#include <csignal>

// Live frames posted to telemetry servers, through a server that fails and refuses.
class TestForwarder : public QObject
{
    Q_OBJECT

    static FrameTable frames(const QList<int> &fillers)
    {
        FrameTable table;
        for (const int f : fillers) {
            const Frame frame
                = frameWith({{17, static_cast<std::uint8_t>(f)}}, static_cast<std::uint8_t>(f));
            table.append(BeaconFrame(frame), QStringLiteral("2024-01-01 16:28:39"));
        }
        return table;
    }

    static QMap<QString, QString> fields(const QByteArray &body)
    {
        QMap<QString, QString> out;
        for (const auto &[key, value] :
             QUrlQuery(QString::fromLatin1(body)).queryItems(QUrl::FullyDecoded))
            out[key] = value;
        return out;
    }

private slots:
    // The form the convention asks for, the hemispheres by letter.
    void form_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("lon");
        QTest::newRow("north east") << 52.5201 << 13.4049 << "52.52N"
                                    << "13.40E";
        QTest::newRow("south west") << -33.8688 << -70.6693 << "33.87S"
                                    << "70.67W";
    }
    void form()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, lat);
        QFETCH(QString, lon);
        const ForwardIdentity id {"DL0ABC+1", 99999, latitude, longitude};
        const QDateTime at = QDateTime::fromString("2024-01-01T16:28:39.042Z", Qt::ISODateWithMs);
        const QByteArray body
            = forwardForm(id, QByteArray("\x01\xab\xc0", 3), at, "corvex-decoder 1.0");
        const auto f = fields(body);
        QCOMPARE(f.value("noradID"), "99999");
        QCOMPARE(f.value("source"), "DL0ABC+1"); // a plus that stays a plus
        QCOMPARE(f.value("timestamp"), "2024-01-01T16:28:39.042Z");
        QCOMPARE(f.value("frame"), "01ABC0");
        QCOMPARE(f.value("locator"), "longLat");
        QCOMPARE(f.value("latitude"), lat);
        QCOMPARE(f.value("longitude"), lon);
        QCOMPARE(f.value("version"), "corvex-decoder 1.0");
    }

    void identityNeedsEverything_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("norad");
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("lon");
        QTest::addColumn<QString>("says");
        QTest::newRow("no call sign") << ""
                                      << "99999"
                                      << "52"
                                      << "13"
                                      << "call sign";
        QTest::newRow("no NORAD number") << "DL0ABC"
                                         << "x"
                                         << "52"
                                         << "13"
                                         << "NORAD";
        QTest::newRow("latitude beyond the pole") << "DL0ABC"
                                                  << "99999"
                                                  << "91"
                                                  << "13"
                                                  << "place";
        QTest::newRow("no longitude") << "DL0ABC"
                                      << "99999"
                                      << "52"
                                      << ""
                                      << "place";
    }
    void identityNeedsEverything()
    {
        QFETCH(QString, call);
        QFETCH(QString, norad);
        QFETCH(QString, lat);
        QFETCH(QString, lon);
        QFETCH(QString, says);
        QString error;
        QVERIFY(!forwardIdentity(call, norad, lat, lon, error));
        QVERIFY2(error.contains(says), qPrintable(error));
    }

    // A server that fails at first gets every frame once, in the end; one that refuses the
    // form drops it and goes on with the next.
    void failedPostsAreTriedAgainRefusedOnesDropped()
    {
        HttpSink failing;
        failing.statusFor = [](int n) {
            return n < 2 ? 503 : 200;
        };
        HttpSink refusing;
        refusing.statusFor = [](int n) {
            return n == 0 ? 400 : 200;
        };
        QVERIFY(failing.listen() && refusing.listen());
        Forwarder forwarder({QUrl(failing.url()), QUrl(refusing.url())},
                            {"DL0ABC", 99999, 52.52, 13.40}, "test");
        FrameTable table = frames({1, 2, 3});
        forwarder.takeNew(table);
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().waiting, 0u, 20000);
        QCOMPARE(failing.bodies.size(), 3);
        QCOMPARE(refusing.bodies.size(), 2);
        const auto c = forwarder.counts();
        QCOMPARE(c.sent, 5u);
        QCOMPARE(c.dropped, 1u);
        QSet<QString> heard;
        for (const QByteArray &body : failing.bodies)
            heard << fields(body).value("frame");
        QCOMPARE(heard.size(), 3); // each once
    }

    // A server away for long: the queue holds its bound and drops the oldest.
    void aFullQueueDropsTheOldest()
    {
        Forwarder forwarder({QUrl("http://127.0.0.1:9/")}, {"DL0ABC", 99999, 52.52, 13.40}, "test");
        FrameTable table;
        const Frame frame = frameWith({}, 1);
        for (std::size_t i = 0; i < Forwarder::QueueLimit + 5; ++i)
            table.append(BeaconFrame(frame), QString());
        forwarder.takeNew(table);
        QCOMPARE(forwarder.counts().waiting, Forwarder::QueueLimit);
        QCOMPARE(forwarder.counts().dropped, 5u);
    }
};

QTEST_GUILESS_MAIN(TestForwarder)
#include "tst_forwarder.moc"
