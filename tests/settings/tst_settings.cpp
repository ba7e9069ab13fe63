/*
 * Checks how the text of a settings file becomes optional values, and which file is picked to
 * read. The parser is first given byte strings directly, then files on disk are loaded, among them
 * ones that must set nothing, and last the choice between two folders is tested. Qt Test runs each
 * slot ending in _data first and then calls the slot of the same name once per row. A setting the
 * input leaves out stays an empty optional, which is different from one set to an empty or
 * negative value.
 */
#include "settingsparser.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        // Each row below has to stream its values in the order and number of these columns.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("imagePath"); // "<unset>" when the file does not set it
        QTest::addColumn<QString>("button"); // "shown", "hidden" or "<unset>"
        QTest::newRow("empty") << QByteArray() << "<unset>"
                               << "<unset>";
        QTest::newRow("spaces and case; path keeps its case")
            << QByteArray("image_path = /home/Op/Snaps/\r\n") << "/home/Op/Snaps/"
            << "<unset>";
        QTest::newRow("no trailing separator") << QByteArray("IMAGE_PATH=/snaps") << "/snaps"
                                               << "<unset>";
        // The first = splits the line: key IMAGE_PATH, value A=B. Splitting at the last one would
        // give the unknown key IMAGE_PATH=A.
        QTest::newRow("value with =") << QByteArray("IMAGE_PATH=A=B") << "A=B"
                                      << "<unset>";
        QTest::newRow("yes in any case") << QByteArray("SCREENSHOT=yes") << "<unset>"
                                         << "shown";
        QTest::newRow("spaced YES") << QByteArray("SCREENSHOT = YES") << "<unset>"
                                    << "shown";
        QTest::newRow("NO") << QByteArray("SCREENSHOT=NO") << "<unset>"
                            << "hidden";
        QTest::newRow("Y is not yes") << QByteArray("SCREENSHOT=Y") << "<unset>"
                                      << "hidden";
        // A key with nothing after the = still counts as set, so the button is hidden and not left
        // unset.
        QTest::newRow("empty value hides") << QByteArray("SCREENSHOT=") << "<unset>"
                                           << "hidden";
        QTest::newRow("comment") << QByteArray("# IMAGE_PATH=X") << "<unset>"
                                 << "<unset>";
        // The leading spaces keep this from being a comment line, but the text before the =
        // includes the #, so it names no setting.
        QTest::newRow("indented comment is no comment, but no key either")
            << QByteArray("  # IMAGE_PATH=X") << "<unset>"
            << "<unset>";
        QTest::newRow("line without = in between")
            << QByteArray("IMAGE_PATH=C:/A/\r\njunk\r\nSCREENSHOT=NO") << "C:/A/"
            << "hidden";
        QTest::newRow("last occurrence wins")
            << QByteArray("IMAGE_PATH=/a/\nIMAGE_PATH=/b/\n") << "/b/"
            << "<unset>";
        // If CR did not end the line, the path would swallow the rest and the button would stay
        // unset.
        QTest::newRow("CR alone ends a line")
            << QByteArray("IMAGE_PATH=/a/\rSCREENSHOT=NO\r") << "/a/"
            << "hidden";
        QTest::newRow("LF alone ends a line")
            << QByteArray("SCREENSHOT=NO\nIMAGE_PATH=/a/") << "/a/"
            << "hidden";
        QTest::newRow("empty key") << QByteArray("=YES") << "<unset>"
                                   << "<unset>";
        // Only spaces are stripped, so the value keeps its tab, is not equal to YES and hides the
        // button.
        QTest::newRow("tabs are not trimmed") << QByteArray("SCREENSHOT=\tYES") << "<unset>"
                                              << "hidden";
        QTest::newRow("recordings folder beside the others")
            << QByteArray("log_path = /srv/Passes/\nIMAGE_PATH=/a/") << "/a/"
            << "<unset>";
        // The length is given because the first byte is NUL: without it the array would end there
        // and the row would test empty input.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff=\x01\n\xfe", 6) << "<unset>"
                                        << "<unset>";
    }
    void parse()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, imagePath);
        QFETCH(QString, button);
        const Settings s = parseSettings(content);
        QCOMPARE(s.imagePath.value_or("<unset>"), imagePath);
        // The outer condition asks whether the optional holds a value, the inner one what that
        // value is.
        QCOMPARE(s.showSnapshotButton ? (*s.showSnapshotButton ? "shown" : "hidden") : "<unset>",
                 button);
        // The log path has no column; its expected value follows from the content. A new row that
        // mentions LOG_PATH must therefore use /srv/Passes/ or this check fails.
        QCOMPARE(s.logPath.value_or("<unset>"),
                 content.toUpper().contains("LOG_PATH") ? QStringLiteral("/srv/Passes/")
                                                        : QStringLiteral("<unset>"));
    }

    // What forwarding says of the station and which satellite the window shows, as written:
    // the values are checked where used.
    void forwardingKeys()
    {
        // Mixes line ends, key case and padding: " 151.21 " loses its outer spaces, while the
        // space inside "Kestrel One" stays.
        const Settings s = parseSettings("callsign = OE1XYZ\nNORAD_ID=99999\r\nLATITUDE=-33.87\n"
                                         "LONGITUDE= 151.21 \nSTATION=GS1\n"
                                         "definition = sats/Kestrel One.ksy ");
        QCOMPARE(s.definition.value_or("<unset>"), "sats/Kestrel One.ksy");
        QCOMPARE(s.callSign.value_or("<unset>"), "OE1XYZ");
        QCOMPARE(s.noradId.value_or("<unset>"), "99999");
        QCOMPARE(s.latitude.value_or("<unset>"), "-33.87");
        QCOMPARE(s.longitude.value_or("<unset>"), "151.21");
        QCOMPARE(s.station.value_or("<unset>"), "GS1");
    }

    void missingOrUnreadableFileSetsNothing()
    {
        QTemporaryDir dir;
        const Settings none = loadSettings(settingsPathIn(dir.filePath("nowhere")));
        QVERIFY(!none.imagePath && !none.showSnapshotButton);
        const Settings folder = loadSettings(dir.path()); // a folder, not a file
        QVERIFY(!folder.imagePath && !folder.showSnapshotButton);
        QCOMPARE(settingsPathIn("/opt/corvex"), QStringLiteral("/opt/corvex/conf.ini"));

        // Only a regular file counts: a FIFO nobody writes to, or an endless device, would
        // keep the window from ever appearing.
        const QString fifo = settingsPathIn(dir.path());
        // Opening a FIFO for reading blocks until a writer appears, so a loader that tried it
        // would hang here instead of failing a check. Mode 0600 lets this user read it, so
        // permissions are not what leaves the settings unset.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const Settings fromFifo = loadSettings(fifo);
        QVERIFY(!fromFifo.imagePath && !fromFifo.showSnapshotButton);
        const Settings fromDevice = loadSettings("/dev/zero");
        QVERIFY(!fromDevice.imagePath && !fromDevice.showSnapshotButton);

        // A link to a good file is still read.
        QTemporaryDir other;
        QFile real(other.filePath("real.ini"));
        QVERIFY(real.open(QIODevice::WriteOnly));
        real.write("SCREENSHOT=NO\r\n");
        // Closing flushes the buffered text, so the load through the link finds it on disk.
        real.close();
        QVERIFY(QDir().mkpath(other.filePath("linked")));
        QVERIFY(QFile::link(real.fileName(), settingsPathIn(other.filePath("linked"))));
        // Compared as an optional, since an unset button must not pass for one set to hidden.
        QCOMPARE(loadSettings(settingsPathIn(other.filePath("linked"))).showSnapshotButton,
                 std::optional<bool>(false));
    }

    // Which conf.ini applies: beside the program, else the user's config folder.
    void lookup_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("user");
        QTest::addColumn<QString>("found");
        QTest::newRow("both: the program's own wins") << true << true << "bin/conf.ini";
        QTest::newRow("installed: the user's") << false << true << "config/corvex-decoder/conf.ini";
        QTest::newRow("none: beside, setting nothing") << false << false << "bin/conf.ini";
    }
    void lookup()
    {
        QFETCH(bool, beside);
        QFETCH(bool, user);
        QFETCH(QString, found);
        QTemporaryDir dir;
        // Both folders exist in every row, so only the presence of the files decides.
        QVERIFY(QDir().mkpath(dir.filePath("bin"))
                && QDir().mkpath(dir.filePath("config/corvex-decoder")));
        auto make = [&](const QString &name) {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::WriteOnly) && f.write("SCREENSHOT=NO\n") > 0;
        };
        // The file is made only when the row asks for it; otherwise the left side is already true.
        QVERIFY(!beside || make("bin/conf.ini"));
        QVERIFY(!user || make("config/corvex-decoder/conf.ini"));
        const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
        const QByteArray oldDirs = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
        // Points the system-wide folders at one that does not exist, so a conf.ini installed on
        // the machine cannot be found.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir.filePath("nowhere")));
        const QString path = settingsPathFor(dir.filePath("bin"));
        // The environment belongs to the whole process and a failed QCOMPARE returns at once, so
        // the variables are put back before the path is compared.
        qputenv("XDG_CONFIG_HOME", oldHome);
        qputenv("XDG_CONFIG_DIRS", oldDirs);
        QCOMPARE(path, dir.filePath(found));
    }
};

// Supplies a main() with a QCoreApplication, which needs no display. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
