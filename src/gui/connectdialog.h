#pragma once

#include "tnclink.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// Asks where the TNC is: a KISS TCP host and port, or a serial device and its baud rate.
class ConnectDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ConnectDialog(const TncTarget &last, QWidget *parent = nullptr);
    TncTarget target() const;

private:
    QRadioButton *m_tcp;
    QRadioButton *m_serial;
    QLineEdit *m_host;
    QSpinBox *m_port;
    QComboBox *m_device;
    QComboBox *m_baud;
};
