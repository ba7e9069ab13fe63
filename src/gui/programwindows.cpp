/*
 * Switches the program between Corvex's window, which is only shown and hidden here, and at most
 * one satellite window, built afresh from a definition. A menu signal from either window ends in
 * showDefinition or showCorvex, and both hand the screen over in the same order: show the new
 * window, hide the old one, delete a dropped satellite window later. The operator's choice goes to
 * the settings only after the switch has worked.
 */
#include "programwindows.h"

#include "builtindefinition.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "rememberedchoices.h"
#include "satellitewindow.h"

namespace {

const QString DefinitionKey = QStringLiteral("definition");

} // namespace

ProgramWindows::ProgramWindows(MainWindow &corvex, Dialogs &dialogs, QString limitsPath)
    : m_corvex(corvex), m_dialogs(dialogs), m_limitsPath(std::move(limitsPath))
{
    connect(&m_corvex, &MainWindow::definitionChosen, this,
            [this](const QString &path) { showDefinition(path); });
}

ProgramWindows::~ProgramWindows() = default;

QWidget *ProgramWindows::shown() const
{
    // A satellite window that is hidden does not count; Corvex's window is then the answer, so
    // callers have a parent and a geometry to copy in either case.
    if (m_satellite && m_satellite->isVisible())
        return m_satellite.get();
    return &m_corvex;
}

bool ProgramWindows::showDefinition(const QString &path, const QStringList &logs, Choice choice)
{
    // Corvex's own definition is Corvex's window, on the compiled-in decoder.
    if (isBuiltInCorvex(path)) {
        switchToCorvex();
        if (choice == Choice::Operator)
            remember(path);
        return true;
    }
    // The file is read before a window is touched, so a failure changes neither the windows nor
    // the remembered choice.
    Satellite::Load load = Satellite::fromFile(path);
    if (!load.satellite) {
        m_dialogs.showMessage(shown(), Dialogs::Icon::Critical, QStringLiteral("Open Definition"),
                              load.error);
        return false;
    }
    QWidget *before = shown();
    auto window = std::make_unique<SatelliteWindow>(std::move(load.satellite), path, m_dialogs);
    window->applyLimits(m_limitsPath);
    window->setRecordFolder(m_recordFolder);
    window->setStationSettings(m_settings);
    connect(window.get(), &SatelliteWindow::definitionChosen, this,
            [this](const QString &next) { showDefinition(next); });
    connect(window.get(), &SatelliteWindow::corvexChosen, this, &ProgramWindows::showCorvex);
    window->resize(before->size());
    window->move(before->pos());
    // The new window shows before the old one goes, so the program never has none open.
    window->show();
    before->hide();
    // A window replaced by its own command is deleted once that command has returned.
    if (m_satellite)
        m_satellite.release()->deleteLater();
    // The old window was released above: assigned over while still owned, it would be deleted at
    // once, inside its own signal.
    m_satellite = std::move(window);
    if (choice == Choice::Operator)
        remember(path);
    if (!logs.isEmpty())
        m_satellite->openLogs(logs);
    return true;
}

void ProgramWindows::showCorvex()
{
    switchToCorvex();
    remember({});
}

void ProgramWindows::switchToCorvex()
{
    m_corvex.show();
    if (m_satellite) {
        m_satellite->hide();
        m_satellite.release()->deleteLater();
    }
}

std::optional<QString> ProgramWindows::rememberedDefinition()
{
    const auto choices = rememberedChoices(QStringLiteral("window"));
    // Presence is tested apart from the value, as showCorvex stores an empty path.
    if (!choices || !choices->contains(DefinitionKey))
        return std::nullopt;
    return choices->value(DefinitionKey).toString();
}

void ProgramWindows::remember(const QString &path)
{
    if (const auto choices = rememberedChoices(QStringLiteral("window")))
        choices->setValue(DefinitionKey, path);
}
