/*
 * Builds the form that asks for a TNC link and for where its frames go, and turns what was typed
 * back into values. The constructor fills the link fields from the last target, setDestinations()
 * fills the other three, and target() and the text getters read the answers after the dialog
 * closes. The widgets themselves hold the state, so a getter returns whatever its fields say at
 * that moment.
 */
#include "connectdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QVBoxLayout>

ConnectDialog::ConnectDialog(const TncTarget &last, QWidget *parent)
    : QDialog(parent), m_tcp(new QRadioButton(QStringLiteral("KISS over TCP"), this)),
      m_serial(new QRadioButton(QStringLiteral("Serial TNC"), this)), m_host(new QLineEdit(this)),
      m_port(new QSpinBox(this)), m_device(new QComboBox(this)), m_baud(new QComboBox(this)),
      m_archive(new QLineEdit(this)), m_station(new QLineEdit(this)), m_forward(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("Connect to TNC"));
    m_host->setText(last.host);
    // The range comes before the value: a spin box starts with a maximum of 99 and would cut a
    // port such as 8001 down to that.
    m_port->setRange(1, 65535);
    m_port->setValue(last.port);
    m_device->setEditable(true);
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        m_device->addItem(info.systemLocation());
    // Set after the list is filled, so the last device shows even when its port is not among those
    // found now.
    m_device->setCurrentText(last.device);
    m_baud->setEditable(true);
    for (const int b : {1200, 4800, 9600, 19200, 38400, 57600, 115200})
        m_baud->addItem(QString::number(b));
    // A remembered rate outside the list, such as 14400, still shows because the box is editable.
    m_baud->setCurrentText(QString::number(last.baud));

    // Said as the form's labels say them: an editable box would otherwise be named by its
    // text ("9600").
    m_host->setAccessibleName(QStringLiteral("Host"));
    m_port->setAccessibleName(QStringLiteral("Port"));
    m_device->setAccessibleName(QStringLiteral("Device"));
    m_baud->setAccessibleName(QStringLiteral("Baud rate"));
    m_archive->setAccessibleName(QStringLiteral("Store into archive"));
    m_station->setAccessibleName(QStringLiteral("Station"));
    m_forward->setAccessibleName(QStringLiteral("Forward to"));
    m_archive->setPlaceholderText(
        QStringLiteral("none, or corvex.db or postgresql://user@host/db"));
    m_archive->setMinimumWidth(
        m_archive->fontMetrics().horizontalAdvance(m_archive->placeholderText() + "MMMM"));
    m_station->setPlaceholderText(QStringLiteral("STATION of conf.ini, else this host"));
    m_forward->setPlaceholderText(QStringLiteral("none, or https://server/telemetry"));

    auto *form = new QFormLayout;
    form->addRow(m_tcp);
    form->addRow(QStringLiteral("Host:"), m_host);
    form->addRow(QStringLiteral("Port:"), m_port);
    form->addRow(m_serial);
    form->addRow(QStringLiteral("Device:"), m_device);
    form->addRow(QStringLiteral("Baud rate:"), m_baud);
    form->addRow(QStringLiteral("Store into archive:"), m_archive);
    form->addRow(QStringLiteral("Station:"), m_station);
    form->addRow(QStringLiteral("Forward to:"), m_forward);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Connect"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Watching m_tcp is enough: the two radio buttons share a parent and so exclude each other,
    // and switching to either one toggles it. Disabled fields keep their text.
    auto follow = [this] {
        const bool tcp = m_tcp->isChecked();
        m_host->setEnabled(tcp);
        m_port->setEnabled(tcp);
        m_device->setEnabled(!tcp);
        m_baud->setEnabled(!tcp);
    };
    connect(m_tcp, &QRadioButton::toggled, this, follow);
    (last.kind == TncTarget::Kind::Serial ? m_serial : m_tcp)->setChecked(true);
    // With a serial target m_tcp was never checked, so no toggled signal comes, and this call is
    // what disables the host and port.
    follow();
}

// Both links' fields are filled in whichever is chosen; kind says which of them apply.
TncTarget ConnectDialog::target() const
{
    TncTarget t;
    t.kind = m_tcp->isChecked() ? TncTarget::Kind::Tcp : TncTarget::Kind::Serial;
    t.host = m_host->text().trimmed();
    // The spin box keeps the value within 1 to 65535, which a quint16 holds whole.
    t.port = static_cast<quint16>(m_port->value());
    t.device = m_device->currentText().trimmed();
    bool ok = false;
    const int baud = m_baud->currentText().toInt(&ok);
    // The rate is free text: "19200" gives 19200, while "fast", "0" or "-5" gives 9600.
    t.baud = ok && baud > 0 ? baud : 9600;
    return t;
}

void ConnectDialog::setDestinations(const QString &archive, const QString &station,
                                    const QString &forward)
{
    m_archive->setText(archive);
    m_station->setText(station);
    m_forward->setText(forward);
}

QString ConnectDialog::archive() const
{
    // A field holding only spaces comes back empty, the same as one left blank.
    return m_archive->text().trimmed();
}

QString ConnectDialog::station() const
{
    return m_station->text().trimmed();
}

QString ConnectDialog::forward() const
{
    return m_forward->text().trimmed();
}
