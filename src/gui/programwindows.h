#pragma once

#include "settingsparser.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Dialogs;
class MainWindow;
class SatelliteWindow;

// Which satellite the program shows: Corvex in its own window, or one a definition describes
// in a window built from it. File > Open Definition... in either window switches to another
// definition, File > Corvex (built in) back; the choice is remembered for the next start.
// Corvex's window is kept while a satellite's is shown, its load with it.
class ProgramWindows : public QObject
{
    Q_OBJECT
public:
    ProgramWindows(MainWindow &corvex, Dialogs &dialogs, QString limitsPath);
    ~ProgramWindows() override;

    // Shows the satellite of the definition, its window opening the logs given (Corvex's own
    // shipped definition shows Corvex's window, the logs left to the caller). False, with a message
    // and the window shown before still shown, when the definition cannot be read. The operator's
    // choice is remembered; the start's (the command line's, conf.ini's) not.
    enum class Choice { Operator, Start };
    bool showDefinition(const QString &path, const QStringList &logs = {},
                        Choice choice = Choice::Operator);
    void showCorvex();
    SatelliteWindow *satelliteWindow() const { return m_satellite.get(); }
    // Where a satellite's window puts its recordings of a TNC.
    void setRecordFolder(const QString &folder) { m_recordFolder = folder; }
    // conf.ini: the station a satellite's window stores and forwards its frames as.
    void setSettings(const Settings &settings) { m_settings = settings; }

    // The definition the window starts with: the operator's last choice in the window (no
    // value when none was made; an empty path for Corvex), else conf.ini's DEFINITION.
    static std::optional<QString> rememberedDefinition();

private:
    static void remember(const QString &path);
    void switchToCorvex();
    QWidget *shown() const;

    MainWindow &m_corvex;
    Dialogs &m_dialogs;
    QString m_limitsPath;
    QString m_recordFolder;
    Settings m_settings;
    std::unique_ptr<SatelliteWindow> m_satellite;
};
