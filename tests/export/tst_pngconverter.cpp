/*
 * Tests the picture conversion at three levels: toIndexedImage called directly, the nconvert
 * program run as a separate process, and findConverter, which locates that program. The program
 * tests need the environment to name the folder that holds it, and judge it by exit code and by
 * the files it leaves.
 */
#include "pngconverter.h"
#include "snapshot.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <set>

class TestPngConverter : public QObject
{
    Q_OBJECT

    // A window-like picture: grey background and a gradient of far more than 256 colours.
    static QImage busyPicture()
    {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(QColor(240, 240, 240));
        // Rows 0 to 19 stay plain background, which is where the tests look for transparency. Red
        // is x * 2, at most 238, so no gradient pixel equals the grey 240 by chance.
        for (int y = 20; y < 80; ++y)
            for (int x = 0; x < 120; ++x)
                image.setPixelColor(x, y, QColor((x * 2) % 256, (y * 3) % 256, (x * y) % 256));
        return image;
    }

private slots:
    void indexesAtMost256ColoursWithTheBackgroundTransparent()
    {
        const QImage indexed = toIndexedImage(busyPicture(), QColor(240, 240, 240), 256);
        QCOMPARE(indexed.format(), QImage::Format_Indexed8);
        QVERIFY(indexed.colorCount() <= 256);
        QCOMPARE(qAlpha(indexed.pixel(5, 5)), 0);
        // The mask drops the alpha byte: the transparent entry must still hold the grey itself,
        // for readers that ignore transparency.
        QCOMPARE(indexed.pixelColor(5, 5).rgb() & 0xFFFFFF, QColor(240, 240, 240).rgb() & 0xFFFFFF);
        QCOMPARE(qAlpha(indexed.pixel(60, 60)), 255);
    }

    void fewColoursStayExact()
    {
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(QColor(240, 240, 240));
        image.setPixelColor(1, 1, QColor(0, 0, 255));
        image.setPixelColor(2, 2, QColor(255, 255, 192));
        const QImage indexed = toIndexedImage(image, QColor(240, 240, 240), 256);
        // Grey, blue and pale yellow: with room for 256 colours the table holds just the three in
        // use. The comparisons below include alpha, so both dots must also be opaque.
        QCOMPARE(indexed.colorCount(), 3);
        QCOMPARE(indexed.pixelColor(1, 1), QColor(0, 0, 255));
        QCOMPARE(indexed.pixelColor(2, 2), QColor(255, 255, 192));
    }

    void converterProgramTakesTheSnapshotCommandLine()
    {
        QTemporaryDir dir(QDir::tempPath() + "/snap shots XXXXXX"); // a path with spaces
        const QString bmp = dir.filePath("pass 1.bmp");
        QVERIFY(busyPicture().save(bmp, "BMP"));
        QProcess p;
        // The arguments go as a list without a shell, so the spaces in the path need no quoting.
        // The PNG is expected under the same base name, and -D removes the bitmap once it is
        // converted.
        p.start(qEnvironmentVariable("CORVEX_BIN_DIR") + "/nconvert",
                {"-out", "png", "-transpcolor", "240", "240", "240", "-colors", "256", "-quiet",
                 "-D", bmp});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(!QFile::exists(bmp));
        const QImage png(dir.filePath("pass 1.png"));
        QVERIFY(!png.isNull());
        // colorCount is 0 for a picture without a colour table, so the lower bound shows that the
        // PNG was really written as an indexed one.
        QVERIFY(png.colorCount() > 0 && png.colorCount() <= 256);
        QCOMPARE(png.pixelColor(3, 3).alpha(), 0);
    }

    void converterRefusesWhatItCannotRead()
    {
        QTemporaryDir dir;
        const QString notAPicture = dir.filePath("x.bmp");
        QFile f(notAPicture);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a bitmap");
        f.close();
        QProcess p;
        p.start(qEnvironmentVariable("CORVEX_BIN_DIR") + "/nconvert",
                {"-out", "png", "-D", notAPicture});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QFile::exists(notAPicture)); // nothing deleted when nothing was written
        p.start(qEnvironmentVariable("CORVEX_BIN_DIR") + "/nconvert", {"-out", "jpg", notAPicture});
        QVERIFY(p.waitForFinished(30000));
        // The input is the same unreadable file as before, so 2 instead of 1 shows that the
        // unsupported output format decides the code.
        QCOMPARE(p.exitCode(), 2);
    }

    // A build tree keeps the converter beside the program; an installed copy in libexec.
    void findsTheConverter_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("found");
        QTest::newRow("build tree") << true << false << "usr/bin/nconvert";
        QTest::newRow("installed") << false << true << "usr/libexec/corvex-decoder/nconvert";
        QTest::newRow("both: beside first") << true << true << "usr/bin/nconvert";
    }
    void findsTheConverter()
    {
        QFETCH(bool, beside);
        QFETCH(bool, installed);
        QFETCH(QString, found);
        QTemporaryDir dir;
        auto make = [&](const QString &name) {
            QFile f(dir.filePath(name));
            return QDir().mkpath(QFileInfo(f).path()) && f.open(QIODevice::WriteOnly)
                && f.setPermissions(f.permissions() | QFile::ExeOwner);
        };
        QVERIFY(QDir().mkpath(dir.filePath("usr/bin")));
        // Creates the file only when the row asks for it, and still fails the test if creating it
        // goes wrong.
        QVERIFY(!beside || make("usr/bin/nconvert"));
        QVERIFY(!installed || make("usr/libexec/corvex-decoder/nconvert"));
        // The paths are compared as text, so the libexec result must come back without any \"..\"
        // left in it.
        QCOMPARE(findConverter(dir.filePath("usr/bin")), dir.filePath(found));
    }
};

QTEST_GUILESS_MAIN(TestPngConverter)
#include "tst_pngconverter.moc"
