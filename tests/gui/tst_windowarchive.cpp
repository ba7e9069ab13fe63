#include "aboutwindow.h"
#include "archive.h"
#include "cornerstatus.h"
#include "decodersession.h"
#include "dialogs.h"
#include "fieldgrid.h"
#include "fieldlimits.h"
#include "framelisting.h"
#include "frametimes.h"
#include "generatedlogs.h"
#include "livecontroller.h"
#include "loadreportwindow.h"
#include "mainwindow.h"
#include "scripteddialogs.h"
#include "settingsparser.h"
#include "testlogs.h"
#include "trendchart.h"
#include "valuetexts.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

class TestWindowArchive : public QObject, protected WindowFixture
{
    Q_OBJECT

    // A log of frames with these on-board seconds, each frame's byte 21 its mark.
    QString timedLog(const QString &name, const QList<int> &seconds, int mark)
    {
        Bytes bytes = rxBlock("2024-01-01 16:28:39");
        for (const int t : seconds)
            bytes = concat({bytes,
                            beaconBlock(frameWith({{17, std::uint8_t(t)},
                                                   {18, std::uint8_t(t >> 8)},
                                                   {19, 0},
                                                   {20, 0},
                                                   {21, std::uint8_t(mark)}}))});
        writeFile(path(name), bytes);
        return path(name);
    }

    static bool importInto(const QString &db, const QString &log, const QString &station)
    {
        QString error;
        Archive archive;
        return archive.open(*parseArchiveLocation(db, error), Archive::Access::Import, error)
            && archive.importLog(log, station).ok;
    }

    // Open Archive with Follow new frames, of a time range or all of it.
    static Dialogs::ArchiveRequest following(const QString &db,
                                             const std::optional<QDateTime> &from = std::nullopt,
                                             const std::optional<QDateTime> &to = std::nullopt)
    {
        Dialogs::ArchiveRequest request {db, from, to};
        request.follow = true;
        return request;
    }

    static QList<int> onBoardSeconds(const FrameTable &frames)
    {
        QList<int> out;
        for (std::size_t n = 1; n <= frames.count(); ++n)
            out << int(obcSecondsOf(frames, n));
        return out;
    }

private slots:
    void initTestCase() { QVERIFY(writeLogs()); }

    // An archive opens like a load: its frames in on-board order, frame 1 on show.
    void opensAnArchive()
    {
        const QString db = path("window.db");
        QFile::remove(db);
        {
            QString error;
            Archive archive;
            QVERIFY2(archive.open(*parseArchiveLocation(db, error), Archive::Access::Import, error),
                     qPrintable(error));
            for (const char *name : {"A.kss", "b.kss"})
                QVERIFY(archive.importLog(path(name), "GS1").ok);
        }
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        QVERIFY(w.openArchive({db, std::nullopt, std::nullopt}));
        QCOMPARE(w.view().counterText(), QStringLiteral("#1 / 12"));
        QVERIFY(!w.grid()->valueBox(1)->text().isEmpty());
        QCOMPARE(w.chart()->pointCount(), std::size_t(12));
        for (std::size_t n = 2; n <= 12; ++n)
            QVERIFY(obcSecondsOf(session.frames(), n - 1) <= obcSecondsOf(session.frames(), n));

        QVERIFY(
            !w.openArchive({"postgresql://nobody@127.0.0.1:1/none", std::nullopt, std::nullopt}));
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QVERIFY(dialogs.messages[0].text.startsWith("cannot open the archive"));
        QCOMPARE(w.view().counterText(), QStringLiteral("#1 / 12")); // the load stays
    }

    // Following an archive: frames another station stores join the view, which stays on the
    // newest, and the corner names each station heard; another load ends the following.
    void followsWhatStationsStore()
    {
        const QString db = path("follow.db");
        QFile::remove(db);
        QString error;
        Archive station;
        QVERIFY2(station.open(*parseArchiveLocation(db, error), Archive::Access::Import, error),
                 qPrintable(error));
        QVERIFY(station.importLog(path("A.kss"), "GS1").ok);
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        QVERIFY(w.openArchive(following(db)));
        const std::size_t before = session.frames().count();
        QVERIFY(before > 0);
        QCOMPARE(w.view().position(), before); // following shows the newest
        QLabel *corner = w.cornerStatus()->live();
        QTRY_VERIFY_WITH_TIMEOUT(corner->text().contains("GS1"), 10000);
        QVERIFY(corner->text().startsWith("following · "));
        QVERIFY(corner->text().endsWith(db));

        QVERIFY(station.importLog(path("b.kss"), "GS2").ok);
        QTRY_VERIFY_WITH_TIMEOUT(session.frames().count() > before, 10000);
        QCOMPARE(w.view().position(), session.frames().count()); // on the newest
        QTRY_VERIFY_WITH_TIMEOUT(corner->text().contains("GS2"), 10000);

        QVERIFY(w.openArchive({db, std::nullopt, std::nullopt}));
        QVERIFY(!corner->isVisible() || !corner->text().startsWith("following"));
        const std::size_t loaded = session.frames().count();
        QVERIFY(station.importLog(path("b.kss"), "GS3").ok);
        QTest::qWait(1500);
        QCOMPARE(session.frames().count(), loaded); // no longer following
    }

    // Frames join a following window in on-board time order: an old pass imported late goes
    // first, frames of two stations out of step go among the others, the newest by the
    // on-board clock stays the newest, and a frame on show stays on show.
    void followingKeepsOnBoardOrder()
    {
        const QString db = path("ordered.db");
        QFile::remove(db);
        QVERIFY(importInto(db, timedLog("now.kss", {100, 102, 104, 106}, 1), "GS1"));
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        QVERIFY(w.openArchive(following(db)));
        QCOMPARE(w.view().position(), std::size_t(4));

        QVERIFY(importInto(db, timedLog("old.kss", {10, 11, 12}, 2), "GS1"));
        QTRY_COMPARE_WITH_TIMEOUT(session.frames().count(), std::size_t(7), 10000);
        QCOMPARE(onBoardSeconds(session.frames()), (QList<int> {10, 11, 12, 100, 102, 104, 106}));
        QCOMPARE(w.view().position(), std::size_t(7)); // still the newest: 106

        // Scrolled back to 102; another station's frames come out of step with the first's.
        w.showFrame(5);
        QVERIFY(importInto(db, timedLog("other.kss", {101, 103, 107}, 3), "GS2"));
        QTRY_COMPARE_WITH_TIMEOUT(session.frames().count(), std::size_t(10), 10000);
        QCOMPARE(onBoardSeconds(session.frames()),
                 (QList<int> {10, 11, 12, 100, 101, 102, 103, 104, 106, 107}));
        QCOMPARE(w.view().position(), std::size_t(6)); // 102, moved one on
        QCOMPARE(obcSecondsOf(session.frames(), w.view().position()), 102u);
    }

    // Following a time range: only what stations store in it joins the load.
    void followingKeepsToItsTimeRange()
    {
        const QString db = path("ranged.db");
        QFile::remove(db);
        QVERIFY(importInto(db, timedLog("ranged1.kss", {100, 150}, 1), "GS1"));
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
        QVERIFY(w.openArchive(following(db, epoch.addSecs(120), epoch.addSecs(200))));
        QCOMPARE(onBoardSeconds(session.frames()), QList<int> {150});
        QVERIFY(importInto(db, timedLog("ranged2.kss", {110, 160, 250}, 2), "GS2"));
        QTRY_COMPARE_WITH_TIMEOUT(onBoardSeconds(session.frames()), (QList<int> {150, 160}), 10000);
        QTest::qWait(1200); // and nothing else comes
        QCOMPARE(onBoardSeconds(session.frames()), (QList<int> {150, 160}));
    }

    // A window started before its archive can be read waits and tries again, shows the
    // trouble in the corner while it lasts, and follows once the archive is there.
    void followingWaitsForTheArchive()
    {
        const QString db = path("later.db");
        QFile::remove(db);
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        QVERIFY(w.openArchive(following(db)));
        QVERIFY(dialogs.messages.empty());
        QCOMPARE(session.frames().count(), std::size_t(0));
        QLabel *corner = w.cornerStatus()->live();
        QTRY_VERIFY_WITH_TIMEOUT(corner->text().startsWith("following · cannot read"), 10000);
        QVERIFY(corner->text().endsWith(db));
        QVERIFY(corner->toolTip().contains("there is no archive"));
        QVERIFY(w.view().statusText().startsWith(db));
        // Too long to show whole, the line shows its start: the archive's name.
        QCOMPARE(w.statusLine()->cursorPosition(), 0);

        QVERIFY(importInto(db, timedLog("first.kss", {1, 2, 3}, 1), "GS1"));
        QTRY_COMPARE_WITH_TIMEOUT(session.frames().count(), std::size_t(3), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(corner->text().startsWith("following · 3 frames"), 10000);
        QCOMPARE(corner->toolTip(), corner->text());
        QVERIFY2(w.view().statusText() == db + " answers again: following",
                 qPrintable(w.view().statusText()));
    }

    // An SQLite archive restored from a copy is another file under the same name: the
    // window reads it again from its start and follows it.
    void aRestoredArchiveIsReadAgain()
    {
        const QString db = path("restored.db");
        const QString copy = path("restored-copy.db");
        QFile::remove(db);
        QFile::remove(copy);
        QVERIFY(importInto(db, timedLog("r1.kss", {1, 2, 3, 4}, 1), "GS1"));
        QVERIFY(importInto(copy, timedLog("r2.kss", {50, 51}, 2), "GS1"));
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        QVERIFY(w.openArchive(following(db)));
        QCOMPARE(session.frames().count(), std::size_t(4));
        QTest::qWait(700);
        QVERIFY(QFile::remove(db));
        QVERIFY(QFile::rename(copy, db));
        QTRY_COMPARE_WITH_TIMEOUT(onBoardSeconds(session.frames()), (QList<int> {50, 51}), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            w.cornerStatus()->live()->text().startsWith("following · 2 frames"), 10000);
        QVERIFY(importInto(db, timedLog("r3.kss", {52}, 3), "GS1"));
        QTRY_COMPARE_WITH_TIMEOUT(session.frames().count(), std::size_t(3), 10000);
    }

    // A large archive reads with the window alive: Stop keeps what was read so far; rows
    // that are no beacon are passed by and said, in the status line and the load report.
    void archiveLoadStopsAndCountsDamage()
    {
        const QString db = path("large.db");
        QFile::remove(db);
        QVERIFY(writeGeneratedLog(path("large.kss"), 30000, 600, 6));
        {
            QString error;
            Archive archive;
            QVERIFY(archive.open(*parseArchiveLocation(db, error), Archive::Access::Import, error));
            QVERIFY(archive.importLog(path("large.kss"), "GS1").ok);
        }
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        // Taken by the first round of events the load lets run.
        QTimer::singleShot(0, &w, [&w] { w.stopLoading(); });
        QVERIFY(w.openArchive({db, std::nullopt, std::nullopt}));
        QCOMPARE(session.frames().count(), std::size_t(8192)); // the first round of events
        QVERIFY2(w.view().statusText().contains("reading stopped"),
                 qPrintable(w.view().statusText()));

        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "damage");
            raw.setDatabaseName(db);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            QVERIFY(q.exec("UPDATE frames SET raw = X'00' WHERE id IN (5, 6)"));
            q = QSqlQuery();
            raw.close();
        }
        QSqlDatabase::removeDatabase("damage");
        QVERIFY(w.openArchive({db, std::nullopt, std::nullopt}));
        QCOMPARE(session.frames().count(), std::size_t(29998));
        QVERIFY2(w.view().statusText().endsWith("2 damaged rows passed by (not a 132-byte beacon)"),
                 qPrintable(w.view().statusText()));
        const QTableWidget *report = w.loadReportWindow()->table();
        QCOMPARE(report->rowCount(), 2); // the archive and the total
        QVERIFY(report->item(0, report->columnCount() - 1)->text().contains("2 damaged rows"));

        // Another program's database is refused and left as it was.
        const QString other = path("other.db");
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "other");
            raw.setDatabaseName(other);
            QVERIFY(raw.open());
            QSqlQuery(raw).exec("CREATE TABLE t (a)");
            raw.close();
        }
        QSqlDatabase::removeDatabase("other");
        QFile f(other);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        QVERIFY(!w.openArchive({other, std::nullopt, std::nullopt}));
        QVERIFY(dialogs.messages.back().text.contains("not an archive of this program"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(session.frames().count(), std::size_t(29998)); // what was shown stays
    }

    // Open Archive starts from the archive used last (in this session, else remembered from
    // the one before) and the on-board times of what is shown.
    void openArchiveSuggests()
    {
        const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
        const QString db = path("suggest.db");
        {
            QString error;
            Archive archive;
            QVERIFY2(archive.open(*parseArchiveLocation(db, error), Archive::Access::Import, error),
                     qPrintable(error));
            QVERIFY(archive.importLog(path("A.kss"), "GS1").ok);
        }
        {
            DecoderSession session;
            ScriptedDialogs dialogs;
            MainWindow w(session, dialogs);
            w.openLogs({path("b.kss")});
            std::uint32_t first = obcSecondsOf(session.frames(), 1);
            std::uint32_t last = first;
            for (std::size_t n = 1; n <= session.frames().count(); ++n) {
                first = std::min(first, obcSecondsOf(session.frames(), n));
                last = std::max(last, obcSecondsOf(session.frames(), n));
            }
            dialogs.archiveAnswer = Dialogs::ArchiveRequest {db, std::nullopt, std::nullopt};
            w.action("MenuFileOpenArchive")->trigger();
            QCOMPARE(dialogs.archiveSuggestions.size(), std::size_t(1));
            QCOMPARE(dialogs.archiveSuggestions[0].location, QString());
            QCOMPARE(dialogs.archiveSuggestions[0].from, secondsToDate(first));
            QCOMPARE(dialogs.archiveSuggestions[0].to, secondsToDate(last));
            QCOMPARE(w.view().counterText(), QStringLiteral("#1 / 5"));

            dialogs.archiveAnswer.reset();
            w.action("MenuFileOpenArchive")->trigger();
            QCOMPARE(dialogs.archiveSuggestions.at(1).location, db);
        }
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.action("MenuFileOpenArchive")->trigger();
        QCOMPARE(dialogs.archiveSuggestions.at(0).location, db);
        QVERIFY(!dialogs.archiveSuggestions[0].from); // nothing shown: no range suggested
        qputenv("XDG_CONFIG_HOME", oldHome);
    }

    // FIFOs where the remembered choices belong are passed by: opening one would wait for a
    // writer forever, and the dialogs come up with the usual suggestions instead.
    void rememberedChoicesThatAreNoFiles()
    {
        const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
        const QString config = path("fifo-config");
        QVERIFY(QDir().mkpath(config + "/corvex-decoder"));
        for (const char *name : {"archive.ini", "live.ini"})
            QCOMPARE(
                ::mkfifo(QFile::encodeName(config + "/corvex-decoder/" + name).constData(), 0600),
                0);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.action("MenuFileOpenArchive")->trigger();
        QCOMPARE(dialogs.archiveSuggestions.size(), std::size_t(1));
        QCOMPARE(dialogs.archiveSuggestions[0].location, QString());
        w.action("MenuFileConnect")->trigger();
        QCOMPARE(dialogs.tncSuggestions.size(), std::size_t(1));
        QCOMPARE(dialogs.tncSuggestions[0].text(), QStringLiteral("127.0.0.1:8001"));
        qputenv("XDG_CONFIG_HOME", oldHome);
    }
};

QTEST_MAIN(TestWindowArchive)
#include "tst_windowarchive.moc"
