#include "fullprogram.h"
#include "cli.h"
#include "decodersession.h"
#include "dialogs.h"
#include "fieldlimits.h"
#include "mainwindow.h"
#include "programicon.h"
#include "programwindows.h"
#include "satellitearchive.h"
#include "satellitewindow.h"
#include "settingsparser.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Qt gives up on a missing display with a fatal message and an abort. While the window's
// application starts, that message is turned into one line that says what can run without
// a display, and exit status 2; the platform's own complaints, kept back meanwhile, are
// dropped with it or printed once the start succeeded. A message handler is a plain
// function, so the little it needs lives here.
struct StartupMessages
{
    bool starting = false;
    std::vector<QByteArray> held;
};
StartupMessages &startupMessages()
{
    static StartupMessages messages;
    return messages;
}

void startupMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    StartupMessages &m = startupMessages();
    if (!m.starting) {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
        return;
    }
    if (type == QtFatalMsg) {
        std::fputs(qPrintable(noDisplayText()), stderr);
        std::_Exit(2);
    }
    m.held.push_back(qFormatLogMessage(type, context, text).toLocal8Bit());
}

// Where recordings go without --record: LOG_PATH of conf.ini, else the user's data folder.
QString recordFolder()
{
    const Settings s = loadSettings(settingsPathFor(QCoreApplication::applicationDirPath()));
    return s.logPath ? *s.logPath
                     : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

int runWindow(int argc, char *argv[], const CommandLine &cl)
{
    // A write into a pipe whose reader has gone is an error to report, not a reason for the
    // window to vanish.
    std::signal(SIGPIPE, SIG_IGN);
    startupMessages().starting = true;
    qInstallMessageHandler(startupMessageHandler);
    int qtArgc = argumentsForQt(argc, argv);
    QApplication app(qtArgc, argv);
    startupMessages().starting = false;
    for (const QByteArray &line : startupMessages().held)
        std::fprintf(stderr, "%s\n", line.constData());
    qInstallMessageHandler(nullptr);

    // Without spaces: the window manager matches the window to the desktop entry by it.
    QApplication::setApplicationName(QStringLiteral("corvex-decoder"));
    QApplication::setApplicationVersion(QStringLiteral(CORVEX_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(CORVEX_DESKTOP_ID));
    QApplication::setWindowIcon(programIcon());
    DecoderSession session;
    QtDialogs dialogs;
    MainWindow window(session, dialogs);

    // Snapshots go beside the program unless conf.ini there says otherwise.
    const QString programDir = QCoreApplication::applicationDirPath();
    session.setImagePath(programDir + QLatin1Char('/'));
    const QString settingsPath = settingsPathFor(programDir);
    const Settings settings = loadSettings(settingsPath);
    window.applySettings(settings);
    const QString limitsPath = configPathFor(programDir, QStringLiteral("limits.ini"));
    window.applyLimits(loadLimits(limitsPath));

    window.show();
    ProgramWindows windows(window, dialogs, limitsPath);
    windows.setRecordFolder(recordFolder());
    windows.setSettings(settings);
    // The command line's definition, else the operator's last choice, else conf.ini's (a
    // relative path there is taken from conf.ini's folder).
    QString definition = cl.definition;
    if (definition.isEmpty() && !cl.builtInDefinition && !cl.tnc && cl.archive.isEmpty()) {
        if (const auto remembered = ProgramWindows::rememberedDefinition())
            definition = *remembered;
        else if (settings.definition)
            definition = QFileInfo(settingsPath).dir().filePath(*settings.definition);
    }
    if (!definition.isEmpty()) {
        const bool shown
            = windows.showDefinition(definition, cl.logs, ProgramWindows::Choice::Start);
        if (shown && windows.satelliteWindow()) {
            if (cl.tnc)
                windows.satelliteWindow()->connectTo(*cl.tnc, cl.recordPath);
            else if (!cl.archive.isEmpty())
                windows.satelliteWindow()->openArchive({cl.archive, cl.from, cl.to, false, false});
            return QApplication::exec();
        }
        if (!shown && !cl.definition.isEmpty())
            return QApplication::exec();
    }
    if (cl.tnc) {
        QTimer::singleShot(0, &window,
                           [&window, &cl] { window.connectTo(*cl.tnc, cl.recordPath); });
    } else if (!cl.logs.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, logs = cl.logs] { window.openLogs(logs); });
    } else if (!cl.archive.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, &cl] {
            window.openArchive({cl.archive, cl.from, cl.to, cl.follow});
        });
    }
    return QApplication::exec();
}

} // namespace

int runFullProgram(int argc, char *argv[])
{
    const CommandLine cl = parseCommandLine(argumentsOf(argc, argv));
    switch (cl.mode) {
    case CommandLine::Mode::LiveList: {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("corvex-decoder"));
        // Writing into a closed pipe is an error to report, not a reason to vanish.
        std::signal(SIGPIPE, SIG_IGN);
        // The limits the window would use, found where it finds them.
        const QString limitsPath
            = configPathFor(QCoreApplication::applicationDirPath(), QStringLiteral("limits.ini"));
        if (!cl.definition.isEmpty())
            return runSatelliteLiveList(
                cl,
                {recordFolder(),
                 loadSettings(settingsPathFor(QCoreApplication::applicationDirPath()))},
                limitsPath, stdout, stderr);
        const LimitTable limits = loadLimits(limitsPath);
        return runLiveList(
            cl,
            {recordFolder(), loadSettings(settingsPathFor(QCoreApplication::applicationDirPath()))},
            limits, stdout, stderr);
    }
    case CommandLine::Mode::ArchiveImport: {
        QCoreApplication app(argc, argv);
        const Settings s = loadSettings(settingsPathFor(QCoreApplication::applicationDirPath()));
        return cl.definition.isEmpty()
            ? runArchiveImport(cl, s.station.value_or(QString()), stderr)
            : runSatelliteArchiveImport(cl, s.station.value_or(QString()), stderr);
    }
    case CommandLine::Mode::ArchiveExport: {
        QCoreApplication app(argc, argv);
        return cl.definition.isEmpty() ? runArchiveExport(cl, stderr)
                                       : runSatelliteArchiveExport(cl, stderr);
    }
    case CommandLine::Mode::Window:
        return runWindow(argc, argv, cl);
    case CommandLine::Mode::Usage:
        return reportUsage(cl.error);
    default:
        // The front end runs the file commands itself.
        return reportUsage(QStringLiteral("not a command of the window's part"));
    }
}
