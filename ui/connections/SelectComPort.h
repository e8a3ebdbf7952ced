// "Select Com Port": the serial ports the system knows, as "Port Name" and "Device", kept
// current while devices come and go. Shown with SelectedPortName preselected; after OK,
// SelectedPortName is the chosen row's port name (empty when no row is selected).
//
// The rows come from the serial port table of core/connections (a scan of /sys/class/tty) and the
// device-change notification from its watcher on /dev; DeviceChanged() is the notification's entry
// point. A burst of notifications
// restarts ChangeTimer each time, so the list is refreshed 1700 ms after the last of them and,
// as the timer is never stopped by its own firing, every 1700 ms after that while the dialog lives.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QTreeWidget;
class QPushButton;

namespace kestra {

class TSerialDeviceWatcher;

struct TComPortTableEntry {
    QString PortName; // "COMn"
    QString Device;   // the device name, e.g. /dev/ttyUSB0 and its product name
};

class TSelectComPortDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kChangeIntervalMs = 1700;

    explicit TSelectComPortDlg(QWidget* parent = nullptr);
    ~TSelectComPortDlg() override;

    // Where the rows come from (in the order the system gives them): the machine's serial port
    // table unless replaced (tests do). Without a source the list is empty.
    std::function<QList<TComPortTableEntry>()> PortTable;
    // The system's device-change notification reaches DeviceChanged() through this watcher.
    bool WatchingDevices() const;

    QString SelectedPortName() const;
    void SetSelectedPortName(const QString& name) { fSelectedPortName = name; }

    // Refills the list from the port table.
    void RefreshPortList();
    // The operating system reported a device change.
    void DeviceChanged();

    QTreeWidget* PortList() const { return fList; }
    QTimer& ChangeTimer() { return fChangeTimer; }
    QPushButton* OkButton() const { return fOk; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void selectPort(const QString& name);

    QTreeWidget* fList;
    QPushButton* fOk;
    QPushButton* fCancel;
    QTimer fChangeTimer;
    QString fSelectedPortName;
    std::unique_ptr<TSerialDeviceWatcher> fWatcher;
};

} // namespace kestra
