#include "cli.h"
#include "decodersession.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "programicon.h"
#include "settingsparser.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

int runWindow(int argc, char *argv[], const QStringList &logs)
{
    // A write into a pipe whose reader has gone is an error to report, not a reason for the
    // window to vanish.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvex Telemetry Decoder"));
    QApplication::setWindowIcon(programIcon());
    DecoderSession session;
    QtDialogs dialogs;
    MainWindow window(session, dialogs);

    // Snapshots go beside the program unless conf.ini there says otherwise.
    const QString programDir = QCoreApplication::applicationDirPath();
    session.setImagePath(programDir + QLatin1Char('/'));
    window.applySettings(loadSettings(settingsPathIn(programDir)));

    window.show();
    if (!logs.isEmpty())
        QTimer::singleShot(0, &window, [&window, logs] { window.openLogs(logs); });
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    const CommandLine cl = parseCommandLine(argumentsOf(argc, argv));
    switch (cl.mode) {
    case CommandLine::Mode::Usage:
        std::fprintf(stderr, "corvex-decoder: %s\n%s", qPrintable(cl.error),
                     qPrintable(usageText()));
        return 2;
    case CommandLine::Mode::List: {
        QCoreApplication app(argc, argv);
        return runList(cl.logs, stdout, stderr);
    }
    case CommandLine::Mode::Export: {
        QCoreApplication app(argc, argv);
        return runExport(cl, stderr);
    }
    case CommandLine::Mode::Window:
        break;
    }
    return runWindow(argc, argv, cl.logs);
}
