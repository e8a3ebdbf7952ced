// What the "Select Com Port" dialog lists and when it refreshes: the machine's serial ports, each
// with a "COMn" port name and a device name, and a notification when tty devices come or go.
//
// The table is a scan of /sys/class/tty: every entry backed by a device (a `device` link), less the
// legacy UART slots that have no hardware behind them (serial `type` 0). Ports that fall into the
// COMn ranges (ttyS, ttyUSB, ttyACM, ttyAMA) are named "COMn"; any other tty is named by its device
// path, which opens directly. The device name is the path, with the USB product name where sysfs
// has one. The notification is inotify on /dev (no udev daemon is needed).
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace kestra {

struct TSerialPortEntry {
    QString PortName;   // "COM33", or a device path
    QString DeviceName; // "/dev/ttyUSB0 (FT232R USB UART, serial A50285BI)"
    QString DevicePath; // "/dev/ttyUSB0"
    QString Product;    // the USB product and serial number, where sysfs has them
    QString Serial;
    // The /dev/serial/by-id link to this device: a name that stays with the board whatever
    // ttyUSB number it gets next time (empty when there is none).
    QString ById;
};

// The serial ports, COMn ports first in number order, then the others by path. Empty when the
// table cannot be read. The folders are parameters for tests.
std::vector<TSerialPortEntry>
readSerialPortTable(const QString& sysClassTty = QStringLiteral("/sys/class/tty"),
                    const QString& devDir = QStringLiteral("/dev"),
                    const QString& byIdDir = QStringLiteral("/dev/serial/by-id"));

// Calls OnDeviceChange on the main thread (from the event loop) whenever a tty node is created or
// removed in the watched folder; a burst of changes gives a burst of calls (the dialog settles
// them with its timer). Needs a QCoreApplication.
class TSerialDeviceWatcher {
public:
    explicit TSerialDeviceWatcher(const QString& devDir = QStringLiteral("/dev"));
    ~TSerialDeviceWatcher();
    TSerialDeviceWatcher(const TSerialDeviceWatcher&) = delete;
    TSerialDeviceWatcher& operator=(const TSerialDeviceWatcher&) = delete;

    // False when the folder cannot be watched (then no notification ever comes).
    bool IsWatching() const { return fWatch >= 0; }

    std::function<void()> OnDeviceChange;

private:
    void readEvents();

    int fFd = -1;
    int fWatch = -1;
    std::unique_ptr<QSocketNotifier> fNotifier;
};

} // namespace kestra
