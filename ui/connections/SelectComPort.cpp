/*
 * Builds the port chooser: a two-column, single-selection list, OK and Cancel, and a double-click
 * that accepts. It also sets up a PortTable source that reads the system's serial table and a
 * watcher whose notifications go to DeviceChanged. Each showing refills the list and reselects the
 * name given to SetSelectedPortName. Each firing of the change timer refills it again and carries
 * the current selection across the refill by name. SelectedPortName reads the first selected row's
 * first column, so if the selected port vanished, nothing is selected and the name is empty.
 */
#include "SelectComPort.h"

// The table and watcher of core/connections share this unit name.
#include "connections/SerialPortTable.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kestra {

TSelectComPortDlg::TSelectComPortDlg(QWidget* parent)
    : QDialog(parent), fList(new QTreeWidget(this)), fOk(new QPushButton(tr("OK"), this)),
      fCancel(new QPushButton(tr("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Select Com Port"));
    setObjectName(QStringLiteral("SelectComPortDlg"));
    fList->setObjectName(QStringLiteral("PortList"));
    fList->setColumnCount(2);
    fList->setHeaderLabels({QStringLiteral("Port Name"), QStringLiteral("Device")});
    fList->setColumnWidth(0, 85);
    fList->setColumnWidth(1, 174);
    fList->header()->setSectionsMovable(false);
    fList->header()->setSectionResizeMode(QHeaderView::Interactive);
    fList->setRootIsDecorated(false);
    fList->setSelectionBehavior(QAbstractItemView::SelectRows);
    fList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The minimum width is the two column widths plus 24 pixels: 85 + 174 + 24 = 283.
    fList->setMinimumSize(85 + 174 + 24, 180);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(fOk, QDialogButtonBox::AcceptRole);
    buttons->addButton(fCancel, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(fList, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fList);
    layout->addWidget(buttons);

    // Each system port gives one row, followed by a second row for its by-id name when it has one;
    // rows keep the table's order.
    PortTable = [] {
        QList<TComPortTableEntry> rows;
        for (const TSerialPortEntry& e : readSerialPortTable()) {
            rows.append({e.PortName, e.DeviceName});
            // The same board by its stable name: chosen, that name is stored and found again
            // whatever ttyUSB number the board gets next time.
            if (!e.ById.isEmpty())
                rows.append({e.ById, QStringLiteral("%1, stable name of %2").arg(e.DeviceName, e.PortName)});
        }
        return rows;
    };
    fWatcher = std::make_unique<TSerialDeviceWatcher>();
    fWatcher->OnDeviceChange = [this] { DeviceChanged(); };

    fChangeTimer.setInterval(kChangeIntervalMs);
    connect(&fChangeTimer, &QTimer::timeout, this, [this] {
        // The selection is read before the list is cleared and chosen again by name afterwards,
        // because clearing destroys the items.
        const QString keep = SelectedPortName();
        RefreshPortList();
        selectPort(keep);
    });
}

TSelectComPortDlg::~TSelectComPortDlg() = default;

bool TSelectComPortDlg::WatchingDevices() const
{
    return fWatcher && fWatcher->IsWatching();
}

QString TSelectComPortDlg::SelectedPortName() const
{
    const auto items = fList->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text(0);
}

void TSelectComPortDlg::RefreshPortList()
{
    fList->clear();
    fList->setHeaderLabels({QStringLiteral("Port Name"), QStringLiteral("Device")});
    if (!PortTable)
        return;
    for (const TComPortTableEntry& e : PortTable())
        fList->addTopLevelItem(new QTreeWidgetItem(QStringList{e.PortName, e.Device}));
}

void TSelectComPortDlg::DeviceChanged()
{
    // Restart rather than wait: the list is refreshed 1700 ms after the last of a burst.
    fChangeTimer.stop();
    fChangeTimer.start();
}

void TSelectComPortDlg::selectPort(const QString& name)
{
    // An empty name selects nothing, so a freshly filled list stays without a selection.
    if (name.isEmpty())
        return;
    for (int i = 0; i < fList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = fList->topLevelItem(i);
        // Names compare exactly, case included; the first matching row is made current and
        // selected.
        if (item->text(0) == name) {
            fList->setCurrentItem(item);
            item->setSelected(true);
            return;
        }
    }
}

void TSelectComPortDlg::showEvent(QShowEvent* e)
{
    // Refilling before QDialog::showEvent means the dialog appears already listing the current
    // ports with the preset row selected.
    RefreshPortList();
    selectPort(fSelectedPortName);
    QDialog::showEvent(e);
}

} // namespace kestra
