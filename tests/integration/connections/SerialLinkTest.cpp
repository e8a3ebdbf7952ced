// The serial component and the connection manager on a socat pty pair: the test opens end A
// through the component and plays the board on end B.
#include "LinkPeers.h"
#include "TestSupport.h"

#include "connections/ComRx.h"
#include "connections/ConnectionManager.h"

#include <gtest/gtest.h>

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>

using namespace kestra;
using namespace kestra::test;
using Clock = std::chrono::steady_clock;

namespace {
double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}
} // namespace

namespace {

class SerialLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pair.ok())
            GTEST_SKIP() << "socat could not make a pty pair";
        b = pair.openB();
        ASSERT_GE(b, 0);
        conn.OnRxByte = [this](void*, std::uint8_t v) { rx.push_back(v); };
        conn.OnConnected = [this](void*) { ++connected; };
        conn.OnClosed = [this](void*) { ++closed; };
    }
    void TearDown() override
    {
        conn.ClosePort();
        waitUntil([&] { return !conn.IsActive(); }, 5000);
        if (b >= 0)
            ::close(b);
    }
    void sendFromBoard(const std::string& s)
    {
        ASSERT_TRUE(writeAll(b, reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    }
    std::string readAtBoard(std::size_t n, int ms = 10000)
    {
        auto v = readFor(b, n, ms);
        return {v.begin(), v.end()};
    }
    std::string rxText() const { return {rx.begin(), rx.end()}; }

    SocatPair pair;
    int b = -1;
    TConnectionMod conn;
    TComOptions options;
    std::vector<std::uint8_t> rx;
    int connected = 0;
    int closed = 0;
};

} // namespace

TEST_F(SerialLink, OpenSendReceiveClose)
{
    options.SetBaudRate(Com_br74880);
    options.SetStopBits(Com_sbTwo);
    conn.OpenComPort(pair.a(), options);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(conn.ConnectionName(), pair.a());
    EXPECT_EQ(conn.PortType(), cmp_RS232);
    EXPECT_TRUE(conn.IsConnected());

    // The options are on the device.
    const QByteArray path = pair.a().toLocal8Bit();
    const int probe = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (probe >= 0) { // root may open past the exclusive mark
        termios2 t{};
        ASSERT_EQ(::ioctl(probe, TCGETS2, &t), 0);
        EXPECT_EQ(t.c_ospeed, 74880u);
        EXPECT_TRUE(t.c_cflag & CSTOPB);
        ::close(probe);
    }

    sendFromBoard("ok\r\n");
    ASSERT_TRUE(waitUntil([&] { return rx.size() >= 4; }));
    EXPECT_EQ(rxText(), "ok\r\n");

    const std::string words = ": square dup * ;\r";
    EXPECT_TRUE(
        conn.TxBytes(reinterpret_cast<const std::uint8_t*>(words.data()), std::int32_t(words.size()), 10));
    EXPECT_TRUE(conn.TxByte('\n', 10));
    EXPECT_EQ(readAtBoard(words.size() + 1), words + "\n");

    conn.ClosePort();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(conn.ConnectionName(), "");
    EXPECT_TRUE(waitUntil([&] { return !conn.IsActive(); }, 5000));
    EXPECT_FALSE(conn.TxByte('x', 1));
    conn.ClosePort();
    EXPECT_EQ(closed, 1);

    // The port is free again at once.
    conn.OpenComPort(QStringLiteral("\\\\.\\") + pair.a(), options);
    EXPECT_EQ(connected, 2);
    EXPECT_EQ(conn.ConnectionName(), pair.a()) << "the prefix names the same device";
}

TEST_F(SerialLink, OpenFailuresRaiseTheirErrorsAndNoEvents)
{
    struct Case {
        QString name;
        const char* error;
    };
    const Case cases[] = {
        {pair.a() + QStringLiteral(".missing"), "could not be accessed"},
        {QStringLiteral("COM0"), "could not be accessed"},
        {QStringLiteral("\\\\.\\COM200"), "could not be accessed"},
        {QStringLiteral("/dev/null"), "Unable to configure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        try {
            conn.OpenComPort(c.name, options);
            ADD_FAILURE() << "no error raised";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_FALSE(conn.IsActive());
        EXPECT_EQ(conn.ConnectionName(), "");
    }
    EXPECT_THROW(conn.OpenComPort(QStringLiteral("/nonexistent/tty"), options), EComInvalidPort);
    EXPECT_THROW(conn.OpenComPort(QStringLiteral("/dev/null"), options), EComSetOptions);
    TComRx unnamed;
    unnamed.SetPortName(QString());
    EXPECT_THROW(unnamed.SetActive(true), EComSetOptions) << "no device name is a bad parameter";
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(closed, 0);

    // Held by another user: in use, and the holder is unharmed.
    conn.OpenComPort(pair.a(), options);
    TComRx other;
    other.SetPortName(pair.a());
    try {
        other.SetActive(true);
        ADD_FAILURE() << "second open succeeded";
    } catch (const EComPortInUse& e) {
        EXPECT_STREQ(e.what(),
                     "The request could not be completed because the specified comunications port in "
                     "currently in use!");
    }
    EXPECT_FALSE(other.Active());
    sendFromBoard("x");
    EXPECT_TRUE(waitUntil([&] { return rx.size() == 1; }));
}

TEST_F(SerialLink, ActiveTwiceOpensOnceAndCloseWhenClosedIsQuiet)
{
    TComRx com;
    com.SetPortName(pair.a());
    com.SetActive(false);
    EXPECT_FALSE(com.Active());
    com.SetActive(true);
    com.SetActive(true);
    EXPECT_TRUE(com.Active());
    std::string got, perByte;
    com.OnData = [&](void*, std::uint8_t v) { perByte.push_back(char(v)); };
    com.OnDataBlock = [&](void*, const std::uint8_t* d, std::uint32_t n) {
        got.append(reinterpret_cast<const char*>(d), n);
    };
    // Callbacks are taken when the receive thread starts: reopen to bind.
    com.SetActive(false);
    EXPECT_FALSE(com.DeviceOpen());
    com.SetActive(true);
    sendFromBoard("abc");
    EXPECT_TRUE(waitUntil([&] { return got == "abc" && perByte == "abc"; }));
    com.SetActive(false);
    EXPECT_TRUE(waitUntil([&] { return !com.Active(); }));
}

// A byte handler that closes the port in the middle of a block gets no further bytes.
TEST_F(SerialLink, CloseFromAByteHandlerStopsTheBlock)
{
    conn.OnRxByte = [this](void*, std::uint8_t v) {
        rx.push_back(v);
        if (rx.size() == 3)
            conn.ClosePort();
    };
    conn.OpenComPort(pair.a(), options);
    sendFromBoard(std::string(100, 'k'));
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    pump(200);
    EXPECT_EQ(rx.size(), 3u);
}

// Closing while a burst arrives: close returns promptly, nothing is delivered after it, and the
// receive thread ends.
TEST_F(SerialLink, CloseDuringABurst)
{
    conn.OpenComPort(pair.a(), options);
    std::atomic<bool> stop{false};
    std::thread board([&] {
        const auto chunk = pattern(4096);
        while (!stop)
            writeAll(b, chunk.data(), chunk.size(), 200);
    });
    ASSERT_TRUE(waitUntil([&] { return rx.size() > 20000; }, 20000));
    const auto t0 = Clock::now();
    conn.ClosePort();
    const double closeMs = msSince(t0);
    const std::size_t atClose = rx.size();
    EXPECT_TRUE(waitUntil([&] { return !conn.IsActive(); }, 5000));
    pump(200);
    stop = true;
    board.join();
    EXPECT_EQ(rx.size(), atClose);
    EXPECT_LT(closeMs, 1000);
    EXPECT_EQ(closed, 1);
}

// A write the device cannot take at once is finished in the background; the next SendData waits
// for it up to its limit, and the bytes arrive whole and in order.
TEST_F(SerialLink, SecondSendWaitsForThePreviousWrite)
{
    TComRx com;
    com.SetPortName(pair.a());
    com.SetActive(true);
    auto big = pattern(1 << 20);
    EXPECT_TRUE(com.SendData(big.data(), 1000, std::int32_t(big.size())));
    std::fill(big.begin(), big.end(), 0); // the caller reuses its buffer at once
    const std::uint8_t tail = 0x5A;
    const auto t0 = Clock::now();
    EXPECT_FALSE(com.SendData(&tail, 200, 1)) << "the board reads nothing yet";
    EXPECT_GE(msSince(t0), 190);

    std::vector<std::uint8_t> got;
    std::thread board([&] { got = readFor(b, (1 << 20) + 1, 60000); });
    EXPECT_TRUE(com.SendData(&tail, 30000, 1));
    board.join();
    ASSERT_EQ(got.size(), std::size_t((1 << 20) + 1));
    EXPECT_TRUE(std::equal(got.begin(), got.end() - 1, pattern(1 << 20).begin()));
    EXPECT_EQ(got.back(), tail);
    com.SetActive(false);
    EXPECT_FALSE(com.SendData(&tail, 10, 1)) << "closed";
}

// A byte handler that answers while a long write is still pending: the receive thread waits for
// the handler, so the send itself must carry the pending write on as the board reads.
TEST_F(SerialLink, SendFromAByteHandlerFinishesThePendingWrite)
{
    conn.OpenComPort(pair.a(), options);
    const auto big = pattern(1 << 20);
    ASSERT_TRUE(conn.TxBytes(big.data(), std::int32_t(big.size()), 1));
    bool sent = false;
    double sendMs = -1;
    conn.OnRxByte = [&](void*, std::uint8_t) {
        const auto t0 = Clock::now();
        sent = conn.TxByte('!', 30);
        sendMs = msSince(t0);
    };
    std::vector<std::uint8_t> got;
    std::thread board([&] { got = readFor(b, (1 << 20) + 1, 60000); });
    sendFromBoard("?");
    const bool answered = waitUntil([&] { return sendMs >= 0; }, 40000);
    board.join();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(sent);
    EXPECT_LT(sendMs, 20000);
    ASSERT_EQ(got.size(), std::size_t((1 << 20) + 1));
    EXPECT_TRUE(std::equal(got.begin(), got.end() - 1, big.begin()));
    EXPECT_EQ(got.back(), '!');
}

TEST_F(SerialLink, PassNullsDropsNulBytes)
{
    options.SetPassNulls(true);
    conn.OpenComPort(pair.a(), options);
    sendFromBoard(std::string("a\0b\0\0c", 6));
    ASSERT_TRUE(waitUntil([&] { return rx.size() >= 3; }));
    pump(100);
    EXPECT_EQ(rxText(), "abc");
}

// The other end going away is reported once through OnError, and the port can still be closed.
TEST_F(SerialLink, HangUpIsReportedOnce)
{
    TComRx com;
    com.SetPortName(pair.a());
    int errors = 0;
    com.OnError = [&](void*, std::int32_t, bool&) { ++errors; };
    com.SetActive(true);
    ::close(b);
    b = -1;
    pair.stop();
    ASSERT_TRUE(waitUntil([&] { return errors >= 1; }, 10000));
    pump(300);
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(com.Active());
    com.SetActive(false);
    EXPECT_TRUE(waitUntil([&] { return !com.Active(); }));
}

// An error handler that sets the abort flag stops the receive thread: the component is inactive
// (no sends), and setting it active again opens the port afresh.
TEST_F(SerialLink, AbortFromTheErrorHandlerStopsTheComponent)
{
    TComRx com;
    com.SetPortName(pair.a());
    com.OnError = [](void*, std::int32_t, bool& abortNow) { abortNow = true; };
    com.SetActive(true);
    ::close(b);
    b = -1;
    pair.stop();
    ASSERT_TRUE(waitUntil([&] { return !com.Active(); }, 10000));
    const std::uint8_t x = 'x';
    EXPECT_FALSE(com.SendData(&x, 100, 1)) << "no receive thread";

    SocatPair next;
    if (!next.ok())
        GTEST_SKIP() << "socat could not make a second pty pair";
    const int nb = next.openB();
    ASSERT_GE(nb, 0);
    com.SetPortName(next.a());
    com.SetActive(true);
    EXPECT_TRUE(com.Active());
    EXPECT_TRUE(com.SendData(&x, 1000, 1));
    const auto got = readFor(nb, 1, 10000);
    EXPECT_EQ(std::string(got.begin(), got.end()), "x");
    com.SetActive(false);
    ::close(nb);
}

// A pty cannot drive DTR or RTS: a pulse goes through its steps and the port keeps working.
TEST_F(SerialLink, PulseOnAPtyDoesNotFailThePort)
{
    options.HardwareFlow().SetTxDtrState(Com_dtrEnabled);
    conn.OpenComPort(pair.a(), options);
    EXPECT_TRUE(conn.ComCanPulseDTR());
    EXPECT_TRUE(conn.ComCanPulseRTS());
    const auto t0 = Clock::now();
    conn.ComPulseDTR();
    EXPECT_GE(msSince(t0), 290);
    conn.ComPulseRTS();
    EXPECT_EQ(conn.ComRx1.GetModemStatus(), 0) << "a pty has no modem lines";
    EXPECT_TRUE(conn.IsActive());
    sendFromBoard("still here");
    EXPECT_TRUE(waitUntil([&] { return rxText() == "still here"; }));
    EXPECT_TRUE(conn.TxByte('y', 5));
    EXPECT_EQ(readAtBoard(1), "y");
}

// The pulse steps and the final line level for each control mode, seen through the line seam.
TEST_F(SerialLink, PulseStepsAndFinalLineStates)
{
    struct Case {
        bool dtr;
        int mode;
        bool allowed;
        const char* steps;
    };
    const Case cases[] = {
        {true, Com_dtrDisabled, true, "DTR+ 200 DTR-"},
        {true, Com_dtrEnabled, true, "DTR+ 200 DTR- 100 DTR+"},
        {true, Com_dtrHandshake, false, ""},
        {false, Com_rtsDisabled, true, "RTS+ 200 RTS-"},
        {false, Com_rtsEnabled, true, "RTS+ 200 RTS- 100 RTS+"},
        {false, Com_rtsHandshake, false, ""},
        {false, Com_rtsToggle, true, "RTS+ 200 RTS-"},
    };
    std::string steps;
    auto add = [&](const std::string& s) { steps += steps.empty() ? s : " " + s; };
    conn.ComRx1.OnLineRequest = [&](TComModemLine line, bool on) {
        add(std::string(line == TComModemLine::DTR ? "DTR" : "RTS") + (on ? "+" : "-"));
    };
    conn.PulseSleep = [&](int ms) { add(std::to_string(ms)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dtr ? "DTR mode " : "RTS mode ") + std::to_string(c.mode));
        TComOptions o;
        if (c.dtr)
            o.HardwareFlow().SetTxDtrState(TComDtrState(c.mode));
        else
            o.HardwareFlow().SetRxRTSState(TComRtsState(c.mode));
        conn.OpenComPort(pair.a(), o);
        steps.clear();
        EXPECT_EQ(c.dtr ? conn.ComCanPulseDTR() : conn.ComCanPulseRTS(), c.allowed);
        c.dtr ? conn.ComPulseDTR() : conn.ComPulseRTS();
        EXPECT_EQ(steps, c.steps);
    }
    conn.ClosePort();
    steps.clear();
    EXPECT_FALSE(conn.ComCanPulseDTR());
    conn.ComPulseDTR();
    conn.ComRx1.SetDTR(); // closed: nothing reaches the device
    EXPECT_EQ(steps, "");
}
