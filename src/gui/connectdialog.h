#pragma once

#include "tnclink.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// Asks where the TNC is (a KISS TCP host and port, or a serial device and its baud rate)
// and where its frames go besides the window.
class ConnectDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ConnectDialog(const TncTarget &last, QWidget *parent = nullptr);
    TncTarget target() const;
    // Where frames go besides the window: an archive and the station that receives, a
    // telemetry server. Empty for none.
    void setDestinations(const QString &archive, const QString &station, const QString &forward);
    QString archive() const;
    QString station() const;
    QString forward() const;

private:
    QRadioButton *m_tcp;
    QRadioButton *m_serial;
    QLineEdit *m_host;
    QSpinBox *m_port;
    QComboBox *m_device;
    QComboBox *m_baud;
    QLineEdit *m_archive;
    QLineEdit *m_station;
    QLineEdit *m_forward;
};
