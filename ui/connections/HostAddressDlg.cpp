/*
 * Builds the TCP host dialog around ConnectAct. The Connect button triggers the action, and the
 * action's enabled state is copied to the button whenever it changes. A trigger accepts the dialog
 * only while the action is enabled. UpdateActions reruns the rule on every edit of either field
 * and once at construction, so a dialog with an empty field starts with Connect disabled.
 */
#include "HostAddressDlg.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestra {

THostAddressForm::THostAddressForm(QWidget* parent)
    : QDialog(parent), HostAddressEdit(new QLineEdit(this)), HostPortEdit(new QLineEdit(this)),
      ConnectAct(new QAction(tr("Connect"), this)), ConnectButton(new QPushButton(tr("Connect"), this)),
      CancelButton(new QPushButton(tr("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Connect To TCP Host"));
    setObjectName(QStringLiteral("HostAddressForm"));
    HostAddressEdit->setObjectName(QStringLiteral("HostAddressEdit"));
    HostPortEdit->setObjectName(QStringLiteral("HostPortEdit"));
    HostAddressEdit->setMinimumWidth(220);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Host Address:"), HostAddressEdit);
    form->addRow(QStringLiteral("Host Port:"), HostPortEdit);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(ConnectButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(CancelButton, QDialogButtonBox::RejectRole);
    ConnectButton->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // The button follows its action, as the action's update rule decides.
    connect(ConnectButton, &QPushButton::clicked, ConnectAct, &QAction::trigger);
    connect(ConnectAct, &QAction::changed, this,
            [this] { ConnectButton->setEnabled(ConnectAct->isEnabled()); });
    // Checking isEnabled here means the dialog is accepted only while both fields hold text,
    // however the action was triggered.
    connect(ConnectAct, &QAction::triggered, this, [this] {
        if (ConnectAct->isEnabled())
            accept();
    });
    disconnect(buttons, nullptr, this, nullptr);
    // Cancel is tied to reject directly rather than through the button box's rejected signal.
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(HostAddressEdit, &QLineEdit::textChanged, this, &THostAddressForm::UpdateActions);
    connect(HostPortEdit, &QLineEdit::textChanged, this, &THostAddressForm::UpdateActions);
    UpdateActions();
}

void THostAddressForm::UpdateActions()
{
    // Only emptiness counts: a single space in either field is enough to enable Connect.
    ConnectAct->setEnabled(!HostAddressEdit->text().isEmpty() && !HostPortEdit->text().isEmpty());
    ConnectButton->setEnabled(ConnectAct->isEnabled());
}

} // namespace kestra
