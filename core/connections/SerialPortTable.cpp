/*
 * Lists the serial ports found under a sysfs tty folder and watches a device folder for tty nodes
 * appearing or disappearing. readSerialPortTable keeps only ttys that have a device link and a
 * type other than "0". It names each by its COMn name when one exists, else by its device path,
 * and adds the USB product and serial text and the by-id link. TSerialDeviceWatcher puts an
 * inotify watch on the device folder, and a QSocketNotifier wakes readEvents on the event loop;
 * each call drains the pending events and calls OnDeviceChange once if any name began with "tty".
 */
#include "SerialPortTable.h"

#include "ComRxOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestra {

namespace {

QString readLine(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Only the first line, trimmed; a file that cannot be opened gives an empty string, which
    // callers treat as absent.
    return QString::fromUtf8(f.readLine(256)).trimmed();
}

// The USB product name and serial number of a tty's device: `product` and `serial` files of the
// USB device a few levels up the device's path.
void usbProduct(const QString& deviceLink, QString& product, QString& serial)
{
    QString dir = QFileInfo(deviceLink).canonicalFilePath();
    // Looks in the resolved device folder and at most three parents, stopping at the root. When
    // none has a product file, product ends empty and serial is left untouched.
    for (int up = 0; up < 4 && !dir.isEmpty() && dir != QLatin1String("/"); ++up) {
        product = readLine(dir + QLatin1String("/product"));
        if (!product.isEmpty()) {
            serial = readLine(dir + QLatin1String("/serial"));
            return;
        }
        dir = QFileInfo(dir).path();
    }
}

// The by-id links, by the name of the tty node each points at ("ttyUSB0").
QHash<QString, QString> byIdLinks(const QString& byIdDir)
{
    QHash<QString, QString> links;
    QDir dir(byIdDir);
    for (const QFileInfo& link :
         dir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!link.isSymLink())
            continue;
        const QString target = QFileInfo(link.symLinkTarget()).fileName();
        // Several links may point at the same node; the entries come sorted by name, so the first
        // name wins.
        if (!target.isEmpty() && !links.contains(target))
            links.insert(target, link.absoluteFilePath());
    }
    return links;
}

int comNumber(const QString& portName)
{
    if (!portName.startsWith(QLatin1String("COM")))
        return -1;
    // "COM12" gives 12; a suffix that is not a number gives 0.
    return portName.mid(3).toInt();
}

} // namespace

std::vector<TSerialPortEntry> readSerialPortTable(const QString& sysClassTty, const QString& devDir,
                                                  const QString& byIdDir)
{
    std::vector<TSerialPortEntry> ports;
    const QHash<QString, QString> byId = byIdLinks(byIdDir);
    QDir dir(sysClassTty);
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        const QString entry = dir.filePath(name);
        const QString deviceLink = entry + QLatin1String("/device");
        if (!QFileInfo(deviceLink).exists())
            continue; // virtual consoles, ptys and the like
        const QString type = readLine(entry + QLatin1String("/type"));
        if (type == QLatin1String("0"))
            continue; // a UART slot without hardware
        TSerialPortEntry e;
        e.DevicePath = devDir + QLatin1Char('/') + name;
        // The COMn name belongs to the real device node, whatever folder a test scans.
        e.PortName = comPortNameForDevice(QStringLiteral("/dev/") + name);
        if (e.PortName.isEmpty())
            e.PortName = e.DevicePath;
        usbProduct(deviceLink, e.Product, e.Serial);
        QString about = e.Product;
        if (!e.Serial.isEmpty())
            about +=
                (about.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("serial ") + e.Serial;
        e.DeviceName =
            about.isEmpty() ? e.DevicePath : e.DevicePath + QLatin1String(" (") + about + QLatin1Char(')');
        e.ById = byId.value(name);
        ports.push_back(e);
    }
    // Names with a COM number come first, in numeric order, then the rest by name: COM10,
    // /dev/ttyACM0, COM3 sort as COM3, COM10, /dev/ttyACM0.
    std::sort(ports.begin(), ports.end(), [](const TSerialPortEntry& a, const TSerialPortEntry& b) {
        const int na = comNumber(a.PortName), nb = comNumber(b.PortName);
        if ((na >= 0) != (nb >= 0))
            return na >= 0;
        if (na >= 0)
            return na < nb;
        return a.PortName < b.PortName;
    });
    return ports;
}

TSerialDeviceWatcher::TSerialDeviceWatcher(const QString& devDir)
{
    // Non-blocking, so the read loop in readEvents ends when no events are left instead of
    // waiting. If this or the watch fails, no notifier is made and OnDeviceChange is never called.
    fFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fFd < 0)
        return;
    const QByteArray path = QFile::encodeName(devDir);
    fWatch = ::inotify_add_watch(fFd, path.constData(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
    if (fWatch < 0)
        return;
    fNotifier = std::make_unique<QSocketNotifier>(fFd, QSocketNotifier::Read);
    QObject::connect(fNotifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
}

TSerialDeviceWatcher::~TSerialDeviceWatcher()
{
    // The notifier goes before the descriptor is closed, so it never watches a closed descriptor.
    fNotifier.reset();
    if (fFd >= 0)
        ::close(fFd);
}

void TSerialDeviceWatcher::readEvents()
{
    alignas(inotify_event) char buf[4096];
    bool ttyChanged = false;
    for (;;) {
        const ssize_t n = ::read(fFd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            // Events without a name are skipped.
            if (ev->len > 0 && std::strncmp(ev->name, "tty", 3) == 0)
                ttyChanged = true;
            // Each record is the fixed header followed by len bytes of padded name.
            off += ssize_t(sizeof(inotify_event) + ev->len);
        }
    }
    if (ttyChanged && OnDeviceChange)
        OnDeviceChange();
}

} // namespace kestra
