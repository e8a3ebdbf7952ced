// The serial port table over a made-up sysfs tree, the device-change notification on a real
// folder, and the manager moving between serial and TCP connections.
#include "LinkPeers.h"
#include "TestSupport.h"

#include "connections/ConnectionManager.h"
#include "connections/SerialPortTable.h"
#include "connections/TcpConsoleThread.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kestra;
using namespace kestra::test;

namespace {

// Opening WriteOnly truncates any existing file, and the text is written exactly as given, with no
// newline added. A failed open only returns from this helper, so the calling test goes on and
// fails later at its own checks.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

// A fake sysfs tree is built under a temporary folder. The devices folders hold the tty nodes and
// the USB product files, and class/tty holds one entry per tty, each with an optional device link
// and type file. The scan then runs on that class folder.
TEST(SerialPortTable, ScanOfTheTtyClass)
{
    QTemporaryDir root;
    QDir d(root.path());
    d.mkpath("devices/platform/serial8250/tty/ttyS0");
    d.mkpath("devices/pci/usb1/1-1/1-1:1.0/ttyUSB0");
    // The product file sits on the USB device folder 1-1, two levels above the ttyUSB0 node. Its
    // trailing newline must not reach the displayed name.
    writeFile(root.filePath("devices/pci/usb1/1-1/product"), "FT232R USB UART\n");
    d.mkpath("devices/pci/usb1/1-2/1-2:1.0");
    // This product file has no trailing newline, so both forms of the file are covered.
    writeFile(root.filePath("devices/pci/usb1/1-2/product"), "Propeller Plug");
    d.mkpath("devices/other/xr0");

    d.mkpath("class/tty");
    struct Tty {
        const char* name;
        const char* device; // nullptr: no device link
        const char* type;   // nullptr: no type file
    };
    const Tty ttys[] = {
        {"tty0", nullptr, nullptr},                                   // a console: skipped
        {"ttyS0", "devices/platform/serial8250/tty/ttyS0", "4"},      // a real UART
        {"ttyS1", "devices/platform/serial8250/tty/ttyS0", "0"},      // an empty slot: skipped
        {"ttyUSB0", "devices/pci/usb1/1-1/1-1:1.0/ttyUSB0", nullptr}, // with its product name
        {"ttyACM2", "devices/pci/usb1/1-2/1-2:1.0", nullptr},
        {"ttyXR0", "devices/other/xr0", nullptr}, // outside the COMn ranges
    };
    // Each entry gets its folder, then a device symlink to the absolute path under root, then a
    // type file only where one is listed.
    for (const Tty& t : ttys) {
        const QString entry = root.filePath(QStringLiteral("class/tty/") + t.name);
        d.mkpath(entry);
        if (t.device) {
            ASSERT_EQ(::symlink(root.filePath(t.device).toLocal8Bit().constData(),
                                (entry + "/device").toLocal8Bit().constData()),
                      0);
        }
        if (t.type)
            writeFile(entry + "/type", t.type);
    }

    // Four of the six entries remain, because tty0 has no device link and ttyS1 has type 0. From
    // the expectations, ttyS0 becomes COM1, ttyUSB0 becomes COM33 and ttyACM2 becomes COM67.
    // ttyXR0 keeps its device path as its port name.
    const auto ports = readSerialPortTable(root.filePath("class/tty"), QStringLiteral("/dev"));
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0].PortName, "COM1");
    EXPECT_EQ(ports[0].DeviceName, "/dev/ttyS0");
    EXPECT_EQ(ports[1].PortName, "COM33");
    EXPECT_EQ(ports[1].DeviceName, "/dev/ttyUSB0 (FT232R USB UART)");
    EXPECT_EQ(ports[2].PortName, "COM67");
    EXPECT_EQ(ports[2].DeviceName, "/dev/ttyACM2 (Propeller Plug)");
    EXPECT_EQ(ports[3].PortName, "/dev/ttyXR0");
    EXPECT_EQ(ports[3].DevicePath, "/dev/ttyXR0");

    // A class folder that does not exist yields an empty table rather than an error.
    EXPECT_TRUE(readSerialPortTable(root.filePath("nothing-here")).empty());
    readSerialPortTable(); // the machine's own table: whatever it holds, it must not fail
}

// A USB board with a serial number and a /dev/serial/by-id link: the product, the serial number
// and the stable name are found; a port without a link has none.
TEST(SerialPortTable, ProductSerialNumberAndStableName)
{
    QTemporaryDir root;
    QDir d(root.path());
    d.mkpath("devices/usb1/1-1/1-1:1.0/ttyUSB3");
    writeFile(root.filePath("devices/usb1/1-1/product"), "Propeller Plug\n");
    writeFile(root.filePath("devices/usb1/1-1/serial"), "P8X32A-0042\n");
    d.mkpath("devices/usb1/1-2/1-2:1.0/ttyUSB4");
    for (const char* n : {"ttyUSB3", "ttyUSB4"}) {
        const QString entry = root.filePath(QStringLiteral("class/tty/") + n);
        d.mkpath(entry);
        const QString device = root.filePath(
            QStringLiteral("devices/usb1/%1/%1:1.0/%2").arg(n == QString("ttyUSB3") ? "1-1" : "1-2", n));
        ASSERT_EQ(::symlink(device.toLocal8Bit().constData(), (entry + "/device").toLocal8Bit().constData()),
                  0);
    }
    d.mkpath("by-id");
    // The link target is relative and leads to no existing file inside the temporary root. Port 0
    // still gets this link as ById, so the match cannot depend on the link resolving.
    ASSERT_EQ(
        ::symlink("../../ttyUSB3", root.filePath("by-id/usb-Parallax_Propeller_Plug_P8X32A-0042-if00-port0")
                                       .toLocal8Bit()
                                       .constData()),
        0);

    const auto ports =
        readSerialPortTable(root.filePath("class/tty"), QStringLiteral("/dev"), root.filePath("by-id"));
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].PortName, "COM36");
    // The serial file is read from the same USB folder as the product, trimmed of its newline, and
    // shown after the product in the device name.
    EXPECT_EQ(ports[0].DeviceName, "/dev/ttyUSB3 (Propeller Plug, serial P8X32A-0042)");
    EXPECT_EQ(ports[0].Serial, "P8X32A-0042");
    EXPECT_EQ(ports[0].ById, root.filePath("by-id/usb-Parallax_Propeller_Plug_P8X32A-0042-if00-port0"));
    // Without a product file the device name is the bare device path.
    EXPECT_EQ(ports[1].DeviceName, "/dev/ttyUSB4");
    EXPECT_TRUE(ports[1].ById.isEmpty());
}

// The watcher looks at a real temporary folder standing in for /dev. Changes are seen through the
// event loop that pump and waitUntil run.
TEST(SerialPortTable, DeviceChangesAreNotified)
{
    QTemporaryDir dev;
    TSerialDeviceWatcher watcher(dev.path());
    ASSERT_TRUE(watcher.IsWatching());
    int changes = 0;
    watcher.OnDeviceChange = [&] { ++changes; };

    writeFile(dev.filePath("unrelated"), "x");
    pump(200);
    // A file name that is not a tty node must raise no change.
    EXPECT_EQ(changes, 0) << "only tty nodes count";

    writeFile(dev.filePath("ttyUSB7"), "");
    ASSERT_TRUE(waitUntil([&] { return changes >= 1; }, 5000));
    // Creating the node may raise more than one notification, so the removal check compares
    // against the count reached so far.
    const int afterCreate = changes;
    QFile::remove(dev.filePath("ttyUSB7"));
    EXPECT_TRUE(waitUntil([&] { return changes > afterCreate; }, 5000));

    TSerialDeviceWatcher missing(dev.filePath("no-such-folder"));
    EXPECT_FALSE(missing.IsWatching());
}

// Moving between connection kinds passes through Idle with one OnClosed for the old link.
TEST(ConnectionStates, TransitionsWithEventCounts)
{
    SocatPair pty;
    if (!pty.ok())
        GTEST_SKIP() << "socat could not make a pty pair";
    TcpPeer peer;
    TConnectionMod conn;
    int connected = 0, closed = 0;
    conn.OnConnected = [&](void*) { ++connected; };
    conn.OnClosed = [&](void*) { ++closed; };
    TComOptions options;

    struct Step {
        const char* what;
        std::function<void()> act;
        TConnectionManType type;
        bool connectedNow;
        int connectedCount;
        int closedCount;
    };
    // Each open made over an existing link closes the old one first, so the closed count rises
    // together with the connected count. The TCP steps wait for OnConnected, which arrives later.
    // The serial steps check their counts right after the call, so a serial open must raise
    // OnConnected before it returns.
    const Step steps[] = {
        {"close while idle", [&] { conn.ClosePort(); }, cmp_None, false, 0, 0},
        {"open tcp",
         [&] {
             conn.OpenTcpPort(QStringLiteral("127.0.0.1"), peer.portText());
             waitUntil([&] { return connected == 1; }, 10000);
         },
         cmp_TcpClient, true, 1, 0},
        {"open serial over tcp", [&] { conn.OpenComPort(pty.a(), options); }, cmp_RS232, true, 2, 1},
        {"open tcp over serial",
         [&] {
             conn.OpenTcpPort(QStringLiteral("127.0.0.1"), peer.portText());
             waitUntil([&] { return connected == 3; }, 10000);
         },
         cmp_TcpClient, true, 3, 2},
        {"reopen serial", [&] { conn.OpenComPort(pty.a(), options); }, cmp_RS232, true, 4, 3},
        {"reopen serial again", [&] { conn.OpenComPort(pty.a(), options); }, cmp_RS232, true, 5, 4},
        {"close", [&] { conn.ClosePort(); }, cmp_None, false, 5, 5},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        // Only the close steps wait for the connection to become inactive before the state is
        // checked.
        if (s.type == cmp_None) {
            EXPECT_TRUE(waitUntil([&] { return !conn.IsActive(); }, 5000));
        }
        EXPECT_EQ(conn.PortType(), s.type);
        EXPECT_EQ(conn.IsConnected(), s.connectedNow);
        EXPECT_EQ(connected, s.connectedCount);
        EXPECT_EQ(closed, s.closedCount);
    }
    // After a quiet pause the totals must be unchanged, so ended links raise no late events.
    pump(300);
    EXPECT_EQ(connected, 5);
    EXPECT_EQ(closed, 5);
    // TCP workers end on their own time; waiting for zero keeps any of them from outliving the
    // test.
    EXPECT_TRUE(waitUntil([] { return TTcpConsoleThread::LiveWorkers() == 0; }, 10000));
}
