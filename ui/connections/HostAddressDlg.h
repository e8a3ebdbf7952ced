// "Connect To TCP Host": asks for a host address and a host port. "Connect" is enabled only when
// both fields hold text and closes the dialog with OK; the fields are not checked further (a host
// name or dotted address, a port number or service name; the TCP worker resolves them). Created
// once and reused, so the fields keep what was typed; the settings fill them at start-up.
#pragma once

#include <QDialog>

class QAction;
class QLineEdit;
class QPushButton;

namespace kestra {

class THostAddressForm : public QDialog {
    Q_OBJECT
public:
    explicit THostAddressForm(QWidget* parent = nullptr);

    QLineEdit* HostAddressEdit;
    QLineEdit* HostPortEdit;
    QAction* ConnectAct;
    QPushButton* ConnectButton;
    QPushButton* CancelButton;

    // ConnectAct's update rule: both fields non-empty.
    void UpdateActions();
};

} // namespace kestra
