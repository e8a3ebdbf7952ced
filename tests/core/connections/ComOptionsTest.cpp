/*
 * Tests the serial options object: the device control record it owns, the flow objects that read
 * and write through it, its queue sizes, the mapping from that record to Linux tty settings and
 * back, and the mapping between COM names and device paths. Most tests work on the record alone;
 * two put settings onto a real pseudo-terminal and read them back with TCGETS2. Depending on the
 * setting, an unknown enum value is either ignored or stored as 0.
 */
#include "connections/ComOptions.h"
#include "connections/ComRxOptions.h"

#include <gtest/gtest.h>

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

using namespace kestra;

namespace {

// A real pseudo-terminal pair for the tests that put settings onto a tty.
struct PtyPair {
    // Both descriptors stay -1 if any step fails, so tests check slave before use; slavePath is
    // the name ptsname reports.
    int master = -1;
    int slave = -1;
    QString slavePath;
    PtyPair()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        slavePath = QString::fromLocal8Bit(::ptsname(master));
        // O_NOCTTY keeps the pty from becoming the process's controlling terminal.
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~PtyPair()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
};

} // namespace

TEST(ComOptions, FreshOptionsReadAsTheZeroRecord)
{
    TComOptions o;
    // 28 is the length a fresh record carries; a zero baud rate in it reads back as 1200.
    EXPECT_EQ(o.DCB().DCBlength, 28u);
    EXPECT_EQ(o.BaudRate(), Com_br1200);
    EXPECT_EQ(o.Parity(), Com_pNone);
    EXPECT_EQ(o.DataBits(), Com_dbEight);
    EXPECT_EQ(o.StopBits(), Com_sbOne);
    EXPECT_EQ(o.HardwareFlow().TxDtrState(), Com_dtrDisabled);
    EXPECT_EQ(o.HardwareFlow().RxRTSState(), Com_rtsDisabled);
    // Whatever a fresh flow object holds, the record decides.
    EXPECT_EQ(TComSoftwareFlow().XonChar(), 19);
    EXPECT_EQ(TComSoftwareFlow().XoffChar(), 17);
    EXPECT_TRUE(TComSoftwareFlow().TxAfterRxOff());
    // The same accessors on the options object read 0, 0 and false from its record instead.
    EXPECT_EQ(o.SoftwareFlow().XonChar(), 0);
    EXPECT_EQ(o.SoftwareFlow().XoffChar(), 0);
    EXPECT_FALSE(o.SoftwareFlow().TxAfterRxOff());
    // Queue sizes are held apart from the record, with defaults of 2048 in and 1024 out.
    EXPECT_EQ(o.InQueueSize(), 2048);
    EXPECT_EQ(o.OutQueueSize(), 1024);
}

TEST(ComOptions, BaudRateChoicesAndOutOfRange)
{
    TComOptions o;
    // Indices 0 to 16 are the valid choices; each stores kComBaudRates[i] and reads back as the
    // same index, the last being 460800.
    for (int i = 0; i <= 16; ++i) {
        o.SetBaudRate(TComBaudRate(i));
        EXPECT_EQ(o.DCB().BaudRate, kComBaudRates[i]);
        EXPECT_EQ(o.BaudRate(), TComBaudRate(i));
    }
    EXPECT_EQ(o.DCB().BaudRate, 460800u);
    o.SetBaudRate(Com_br74880);
    // 17, 99 and -1 are rejected, and the previous choice, 74880, stays.
    for (int bad : {17, 99, -1}) {
        o.SetBaudRate(TComBaudRate(bad));
        EXPECT_EQ(o.BaudRate(), Com_br74880) << bad;
    }
}

TEST(ComOptions, CharacterFormatMappingTable)
{
    struct ParityCase {
        int value;
        bool flag;
        std::uint8_t code;
        TComParity reads;
    };
    // Record codes are none 0, odd 1, even 2, mark 3, with fParity set for all but none; the row
    // for 7 follows none, so the ignored value shows as none.
    const ParityCase parity[] = {{Com_pEven, true, 2, Com_pEven},
                                 {Com_pOdd, true, 1, Com_pOdd},
                                 {Com_pMark, true, 3, Com_pMark},
                                 {Com_pNone, false, 0, Com_pNone},
                                 {7, false, 0, Com_pNone} /* ignored: stays none */};
    TComOptions o;
    for (const ParityCase& c : parity) {
        o.SetParity(TComParity(c.value));
        EXPECT_EQ(bool(o.DCB().fParity), c.flag) << c.value;
        EXPECT_EQ(o.DCB().Parity, c.code) << c.value;
        EXPECT_EQ(o.Parity(), c.reads) << c.value;
    }
    o.SetParity(Com_pOdd);
    o.SetParity(TComParity(4));
    EXPECT_EQ(o.Parity(), Com_pOdd) << "an unknown parity is ignored";

    struct SizeCase {
        int value;
        std::uint8_t stored;
        TComDataBits reads;
    };
    const SizeCase sizes[] = {{Com_dbFive, 5, Com_dbFive},
                              {Com_dbSeven, 7, Com_dbSeven},
                              {Com_dbEight, 8, Com_dbEight},
                              {3, 8, Com_dbEight} /* ignored */};
    // Data sizes store 5, 7 or 8; 3 is ignored and the 8 from the row before stays.
    for (const SizeCase& c : sizes) {
        o.SetDataBits(TComDataBits(c.value));
        EXPECT_EQ(o.DCB().ByteSize, c.stored) << c.value;
        EXPECT_EQ(o.DataBits(), c.reads) << c.value;
    }

    struct StopCase {
        int value;
        std::uint8_t stored;
    };
    // Stop bits store 0, 1 or 2, but unlike parity an unknown value is not ignored: 3 after two
    // stop bits stores 0.
    for (StopCase c : {StopCase{Com_sbOne, 0}, StopCase{Com_sbOneAndHalf, 1}, StopCase{Com_sbTwo, 2},
                       StopCase{3, 0}, StopCase{-2, 0}}) {
        o.SetStopBits(TComStopBits(c.value));
        EXPECT_EQ(o.DCB().StopBits, c.stored) << c.value;
    }

    // DTR takes 0 to 2 and RTS 0 to 3; anything else stores 0 rather than keeping the last state,
    // e.g. RTS 4 after 3 gives 0.
    for (auto [value, stored] : {std::pair{0, 0}, {1, 1}, {2, 2}, {3, 0}, {9, 0}}) {
        o.HardwareFlow().SetTxDtrState(TComDtrState(value));
        EXPECT_EQ(int(o.DCB().fDtrControl), stored) << "DTR " << value;
    }
    for (auto [value, stored] : {std::pair{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}}) {
        o.HardwareFlow().SetRxRTSState(TComRtsState(value));
        EXPECT_EQ(int(o.DCB().fRtsControl), stored) << "RTS " << value;
    }
}

TEST(ComOptions, QueueSizesClampAndRoundUp)
{
    // Sizes are clamped to 256..65536 and rounded up: -5 and 0 become 256, 257 becomes 512, 1000
    // becomes 1024, 100000 becomes 65536.
    const std::pair<int, int> cases[] = {{100, 256},   {1000, 1024}, {100000, 65536}, {256, 256},
                                         {257, 512},   {-5, 256},    {65536, 65536},  {65535, 65536},
                                         {2048, 2048}, {0, 256}};
    TComOptions o;
    for (auto [in, out] : cases) {
        o.SetInQueueSize(in);
        o.SetOutQueueSize(in);
        EXPECT_EQ(o.InQueueSize(), out) << in;
        EXPECT_EQ(o.OutQueueSize(), out) << in;
    }
}

// The flow objects write straight through to the record and read from it.
TEST(ComOptions, FlowObjectsAreViewsOfTheRecord)
{
    TComOptions o;
    o.SoftwareFlow().SetXonChar(19); // differs from the record's 0, so it is written
    // RxFlow sets fInX and leaves fOutX alone; TxFlow is the one that sets fOutX.
    o.SoftwareFlow().SetRxFlow(true);
    o.HardwareFlow().SetTxUseCtsFlow(true);
    o.HardwareFlow().SetTxDsrSensitivity(true);
    EXPECT_EQ(o.DCB().XonChar, 19);
    EXPECT_TRUE(o.DCB().fInX);
    EXPECT_FALSE(o.DCB().fOutX);
    EXPECT_TRUE(o.DCB().fOutxCtsFlow);
    EXPECT_TRUE(o.DCB().fDsrSensitivity);

    TComOptions other;
    other.Assign(o);
    EXPECT_EQ(other.SoftwareFlow().XonChar(), 19);
    EXPECT_TRUE(other.HardwareFlow().TxUseCtsFlow());

    // Flag word layout: fBinary bit 0, fDtrControl bits 4-5, fRtsControl bits 12-13, fAbortOnError bit 14.
    TComOptions bits;
    bits.HardwareFlow().SetTxDtrState(Com_dtrHandshake);
    bits.HardwareFlow().SetRxRTSState(Com_rtsToggle);
    bits.SetAbortOnError(true);
    // Handshake 2 at bits 4-5 is 0x20, toggle 3 at bits 12-13 is 0x3000, and abort adds 0x4000;
    // fBinary is still clear.
    EXPECT_EQ(bits.DCB().flagWord(), 0x20u | 0x3000u | 0x4000u);
}

TEST(ComOptions, AssignCopiesTheRecordButNotQueueSizes)
{
    TComOptions src;
    src.SetBaudRate(Com_br256000);
    src.SetParity(Com_pMark);
    src.SetDataBits(Com_dbSeven);
    src.SetStopBits(Com_sbTwo);
    src.HardwareFlow().SetTxDtrState(Com_dtrEnabled);
    src.HardwareFlow().SetRxRTSState(Com_rtsToggle);
    src.SetPassNulls(true);
    src.SetEventChar(0x7E);
    src.SetInQueueSize(4096);

    TComOptions dst;
    dst.SetInQueueSize(512);
    // dst keeps its 512 queue while every record field comes from src.
    dst.Assign(src);
    EXPECT_EQ(dst.BaudRate(), Com_br256000);
    EXPECT_EQ(dst.Parity(), Com_pMark);
    EXPECT_EQ(dst.DataBits(), Com_dbSeven);
    EXPECT_EQ(dst.StopBits(), Com_sbTwo);
    EXPECT_EQ(dst.HardwareFlow().TxDtrState(), Com_dtrEnabled);
    EXPECT_EQ(dst.HardwareFlow().RxRTSState(), Com_rtsToggle);
    EXPECT_TRUE(dst.PassNulls());
    EXPECT_EQ(dst.EventChar(), 0x7E);
    EXPECT_EQ(dst.InQueueSize(), 512);

    TComOptions before = dst;
    dst.Assign(nullptr); // not an options object: nothing changes
    EXPECT_EQ(std::memcmp(&before.DCB(), &dst.DCB(), sizeof(TComDCB)), 0);

    // A full copy takes the queue sizes as well.
    TComOptions copy = src;
    EXPECT_EQ(copy.InQueueSize(), 4096);
    copy.SoftwareFlow().SetTxFlow(true); // the copy's flow objects write into the copy
    EXPECT_TRUE(copy.DCB().fOutX);
    EXPECT_FALSE(src.DCB().fOutX);
}

TEST(ComOptions, ApplyComSettingsWritesOnlyItsFields)
{
    TComOptions o;
    o.SetBaudRate(Com_br9600);
    o.SetDataBits(Com_dbSeven);
    o.SoftwareFlow().SetXoffChar(0x13);
    TComDCB d;
    // The length field and both reserved words get marker values, showing ApplyComSettings leaves
    // them alone.
    d.DCBlength = 99;
    d.wReserved = 0x1234;
    d.wReserved1 = 0x5678;
    o.ApplyComSettings(d);
    EXPECT_EQ(d.BaudRate, 9600u);
    // fBinary is set on output although these options never set it.
    EXPECT_TRUE(d.fBinary);
    EXPECT_EQ(d.ByteSize, 7);
    EXPECT_EQ(d.XoffChar, 0x13);
    EXPECT_EQ(d.DCBlength, 99u);
    EXPECT_EQ(d.wReserved, 0x1234);
    EXPECT_EQ(d.wReserved1, 0x5678);
}

// The record to tty mapping, including the settings Linux can only approximate.
TEST(ComOptions, LineSettingsMappingTable)
{
    // Each call builds fresh options, changes one thing and converts, so every row shows one
    // setting's effect alone.
    auto with = [](auto change) {
        TComOptions o;
        change(o);
        return toLineSettings(o.DCB());
    };
    const TComLineSettings fresh = with([](TComOptions&) {});
    EXPECT_EQ(fresh.speed, 1200u) << "rate 0 must not hang the line up";
    EXPECT_EQ(fresh.dataBits, 8);
    EXPECT_FALSE(fresh.parity);
    EXPECT_FALSE(fresh.twoStopBits);
    EXPECT_EQ(fresh.dtr, TComLineAtOpen::Dropped);
    EXPECT_EQ(fresh.rts, TComLineAtOpen::Dropped);

    auto mark = with([](TComOptions& o) { o.SetParity(Com_pMark); });
    // Linux expresses mark parity as stick parity with the odd bit set; even parity has neither.
    EXPECT_TRUE(mark.parity && mark.parityOdd && mark.parityStick);
    auto even = with([](TComOptions& o) { o.SetParity(Com_pEven); });
    EXPECT_TRUE(even.parity && !even.parityOdd && !even.parityStick);
    // The tty has only one or two stop bits, so one and a half maps to two.
    EXPECT_TRUE(with([](TComOptions& o) { o.SetStopBits(Com_sbOneAndHalf); }).twoStopBits);
    EXPECT_EQ(with([](TComOptions& o) { o.SetDataBits(Com_dbFive); }).dataBits, 5);
    EXPECT_EQ(with([](TComOptions& o) { o.SetBaudRate(Com_br74880); }).speed, 74880u);

    auto dtrHs = with([](TComOptions& o) { o.HardwareFlow().SetTxDtrState(Com_dtrHandshake); });
    // A DTR handshake starts with the line raised; RTS toggle starts dropped and does not turn on
    // RTS/CTS flow.
    EXPECT_EQ(dtrHs.dtr, TComLineAtOpen::Raised);
    auto rtsToggle = with([](TComOptions& o) { o.HardwareFlow().SetRxRTSState(Com_rtsToggle); });
    EXPECT_EQ(rtsToggle.rts, TComLineAtOpen::Dropped);
    EXPECT_FALSE(rtsToggle.rtsCts);
    auto rtsHs = with([](TComOptions& o) { o.HardwareFlow().SetRxRTSState(Com_rtsHandshake); });
    // RTS/CTS flow comes on for an RTS handshake or for CTS output flow, but not for DSR output
    // flow.
    EXPECT_TRUE(rtsHs.rtsCts);
    EXPECT_TRUE(with([](TComOptions& o) { o.HardwareFlow().SetTxUseCtsFlow(true); }).rtsCts);
    EXPECT_FALSE(with([](TComOptions& o) { o.HardwareFlow().SetTxUseDsrFlow(true); }).rtsCts);

    auto xon = with([](TComOptions& o) {
        o.SoftwareFlow().SetTxFlow(true);
        o.SoftwareFlow().SetXonChar(0x11);
        o.SoftwareFlow().SetXoffChar(0x13);
    });
    // Only TxFlow is set, so only outgoing XON/XOFF is on; the start and stop characters come from
    // the record.
    EXPECT_TRUE(xon.xonXoffOut);
    EXPECT_FALSE(xon.xonXoffIn);
    EXPECT_EQ(xon.startChar, 0x11);
    EXPECT_EQ(xon.stopChar, 0x13);
    EXPECT_TRUE(with([](TComOptions& o) { o.SetPassNulls(true); }).dropNuls);
    // ReplaceOnError alone leaves input checking off; it takes effect only together with a parity
    // setting.
    EXPECT_FALSE(with([](TComOptions& o) { o.SetReplaceOnError(true); }).checkInputErrors);
    EXPECT_TRUE(with([](TComOptions& o) {
                    o.SetReplaceOnError(true);
                    o.SetParity(Com_pEven);
                }).checkInputErrors);
}

TEST(ComOptions, PortNameToDeviceTable)
{
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"com32", "/dev/ttyS31"},
        {"COM33", "/dev/ttyUSB0"},
        {"COM64", "/dev/ttyUSB31"},
        {"COM65", "/dev/ttyACM0"},
        {"COM96", "/dev/ttyACM31"},
        {"COM97", "/dev/ttyAMA0"},
        {"COM128", "/dev/ttyAMA31"},
        {"\\\\.\\COM4", "/dev/ttyS3"},
        {"/tmp/x/A", "/tmp/x/A"},
        {"\\\\.\\/dev/pts/3", "/dev/pts/3"},
        {"COM129", ""},
        {"COM0", ""},
        {"COM", ""},
        {"COMx", ""},
        {"COM5x", ""},
        {"COM+5", ""},
        {"", ""},
        {"ttyS0", ""},
        {"LPT1", ""},
    };
    for (auto [name, device] : cases)
        EXPECT_EQ(comPortDevicePath(QString::fromLatin1(name)), QString::fromLatin1(device)) << name;

    // The reverse works per family: ttyUSB3 is 32 + 3 + 1 = COM36 and ttyAMA1 is 96 + 1 + 1 =
    // COM98; numbers past 31, leading zeros and other paths give empty.
    const std::pair<const char*, const char*> back[] = {{"/dev/ttyS0", "COM1"},     {"/dev/ttyUSB3", "COM36"},
                                                        {"/dev/ttyACM31", "COM96"}, {"/dev/ttyAMA1", "COM98"},
                                                        {"/dev/ttyUSB32", ""},      {"/dev/ttyS01", ""},
                                                        {"/dev/pts/1", ""}};
    for (auto [device, name] : back)
        EXPECT_EQ(comPortNameForDevice(QString::fromLatin1(device)), QString::fromLatin1(name)) << device;
}

// The settings really land on a tty, and read back through GetComSettings.
TEST(ComOptions, SettingsRoundTripThroughAPty)
{
    PtyPair pty;
    ASSERT_GE(pty.slave, 0);

    TComOptions o;
    // 74880 has no classic Bxxx speed constant, so reading c_ospeed through TCGETS2 shows the
    // exact rate arrived.
    o.SetBaudRate(Com_br74880);
    o.SetStopBits(Com_sbTwo);
    o.SoftwareFlow().SetTxFlow(true);
    o.SoftwareFlow().SetRxFlow(true);
    o.SoftwareFlow().SetXonChar(0x11);
    o.SoftwareFlow().SetXoffChar(0x13);
    o.HardwareFlow().SetTxUseCtsFlow(true);
    ASSERT_TRUE(applyLineSettings(pty.slave, toLineSettings(o.DCB())));

    termios2 t{};
    ASSERT_EQ(::ioctl(pty.slave, TCGETS2, &t), 0);
    EXPECT_EQ(t.c_ospeed, 74880u);
    // The line is also put into raw mode: no canonical input, echo or signals, and no output
    // processing.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw mode";
    EXPECT_EQ(t.c_oflag & OPOST, 0u);

    TComOptions reader;
    TComDCB d;
    // readDeviceDcb turns the tty state back into a record, so these fields round-trip through the
    // Linux settings.
    ASSERT_TRUE(readDeviceDcb(pty.slave, d));
    EXPECT_EQ(d.BaudRate, 74880u);
    EXPECT_EQ(d.StopBits, 2);
    EXPECT_TRUE(d.fOutX);
    EXPECT_TRUE(d.fInX);
    EXPECT_EQ(d.XonChar, 0x11);
    EXPECT_EQ(d.XoffChar, 0x13);
    EXPECT_TRUE(d.fOutxCtsFlow);

    // GetComSettings: the device's record with these options put over it.
    TComDCB mine;
    reader.SetBaudRate(Com_br300);
    // The reader's 300 wins over the device's 74880, and fBinary is set on the merged record.
    ASSERT_TRUE(reader.GetComSettings(pty.slave, mine));
    EXPECT_EQ(mine.BaudRate, 300u);
    EXPECT_TRUE(mine.fBinary);

    const int devnull = ::open("/dev/null", O_RDWR);
    // /dev/null is not a tty, so both reading and applying settings fail.
    EXPECT_FALSE(reader.GetComSettings(devnull, mine)) << "not a tty";
    EXPECT_FALSE(applyLineSettings(devnull, toLineSettings(o.DCB())));
    ::close(devnull);
}

TEST(ComOptions, SetDefaultComOptionsStaysOnTheDevice)
{
    PtyPair pty;
    ASSERT_GE(pty.slave, 0);
    TComOptions o;
    o.SetBaudRate(Com_br14400);
    // A device path given with the "\\.\" prefix works on what follows it.
    EXPECT_TRUE(o.SetDefaultComOptions(QStringLiteral("\\\\.\\") + pty.slavePath));
    termios2 t{};
    ASSERT_EQ(::ioctl(pty.slave, TCGETS2, &t), 0);
    EXPECT_EQ(t.c_ospeed, 14400u);
    EXPECT_TRUE(o.SetDefaultComOptions(pty.slavePath));

    // COM0 names no device, the missing path cannot be opened and /dev/null is not a tty, so all
    // three fail.
    EXPECT_FALSE(o.SetDefaultComOptions(QStringLiteral("COM0")));
    EXPECT_FALSE(o.SetDefaultComOptions(QStringLiteral("/nonexistent/ttyX")));
    EXPECT_FALSE(o.SetDefaultComOptions(QStringLiteral("/dev/null")));
}
