// The connection manager and the TCP worker against a real server on 127.0.0.1.
#include "LinkPeers.h"
#include "TestSupport.h"

#include "connections/ConnectionManager.h"
#include "connections/TcpConsoleThread.h"

#include <gtest/gtest.h>

#include <thread>

#include <chrono>
#include <string>

using namespace kestra;
using namespace kestra::test;
using Clock = std::chrono::steady_clock;

namespace {

// A manager with its three events counted and the received bytes kept.
struct Recorder {
    TConnectionMod conn;
    int connected = 0;
    int closed = 0;
    std::vector<std::uint8_t> rx;
    std::vector<QString> namesAtEvents;

    Recorder() { bind(); }
    ~Recorder()
    {
        conn.ClosePort();
        // Workers free themselves on the main thread; let them, so none outlives the test.
        waitUntil([] { return TTcpConsoleThread::LiveWorkers() == 0; }, 10000);
    }
    void bind()
    {
        conn.OnRxByte = [this](void*, std::uint8_t b) { rx.push_back(b); };
        conn.OnConnected = [this](void*) {
            ++connected;
            namesAtEvents.push_back(conn.ConnectionName());
        };
        conn.OnClosed = [this](void*) {
            ++closed;
            namesAtEvents.push_back(conn.ConnectionName());
        };
    }
    bool connectTo(const TcpPeer& peer)
    {
        conn.OpenTcpPort(QStringLiteral("127.0.0.1"), peer.portText());
        return waitUntil([&] { return conn.IsConnected(); }, 10000);
    }
    bool receive(std::size_t n, int ms = 10000)
    {
        return waitUntil([&] { return rx.size() >= n; }, ms);
    }
};

std::vector<std::uint8_t> bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

} // namespace

TEST(TcpLink, ConnectEchoAndClose)
{
    TcpPeer peer;
    Recorder r;
    r.conn.OpenTcpPort(QStringLiteral("127.0.0.1"), peer.portText());
    const QString port = peer.portText();
    EXPECT_EQ(r.conn.ConnectionName(), "Connecting To 127.0.0.1:" + port);
    EXPECT_TRUE(r.conn.IsActive());
    EXPECT_EQ(r.conn.PortType(), cmp_TcpClient);
    EXPECT_EQ(r.conn.TerminalHostAddress(), "127.0.0.1");
    EXPECT_EQ(r.conn.TerminalHostPort(), port);

    ASSERT_TRUE(waitUntil([&] { return r.connected == 1; }, 10000));
    EXPECT_EQ(r.conn.ConnectionName(), "TCP 127.0.0.1:" + port);
    EXPECT_EQ(r.namesAtEvents.back(), "TCP 127.0.0.1:" + port);
    EXPECT_TRUE(r.conn.IsConnected());
    EXPECT_FALSE(r.conn.ComCanPulseDTR());
    EXPECT_FALSE(r.conn.ComCanPulseRTS());

    const auto hello = bytes("hello, board\r");
    EXPECT_TRUE(r.conn.TxBytes(hello.data(), std::int32_t(hello.size()), 10));
    EXPECT_TRUE(r.conn.TxByte('!', 10));
    ASSERT_TRUE(r.receive(hello.size() + 1));
    auto expect = hello;
    expect.push_back('!');
    EXPECT_EQ(r.rx, expect);

    r.conn.ClosePort();
    EXPECT_EQ(r.closed, 1);
    EXPECT_FALSE(r.conn.IsActive());
    EXPECT_EQ(r.conn.PortType(), cmp_None);
    EXPECT_EQ(r.conn.ConnectionName(), "");
    EXPECT_FALSE(r.conn.TxByte('x', 1));
    r.conn.ClosePort(); // nothing open: no second event
    EXPECT_EQ(r.closed, 1);
    pump(100);
    EXPECT_EQ(r.connected, 1);
    EXPECT_EQ(r.closed, 1);
}

// A burst bigger than both rings and any single read arrives whole and in order.
TEST(TcpLink, BurstArrivesInOrder)
{
    TcpPeer peer(false);
    Recorder r;
    ASSERT_TRUE(r.connectTo(peer));
    ASSERT_TRUE(peer.waitAccepted());
    const auto burst = pattern(3 << 20);
    std::thread sender([&] { peer.send(burst); });
    const bool all = r.receive(burst.size(), 60000);
    sender.join();
    ASSERT_TRUE(all) << r.rx.size();
    EXPECT_TRUE(r.rx == burst);
    r.conn.ClosePort();
}

TEST(TcpLink, PeerCloseEndsTheConnection)
{
    TcpPeer peer;
    Recorder r;
    ASSERT_TRUE(r.connectTo(peer));
    ASSERT_TRUE(peer.waitAccepted());
    peer.closeClient();
    ASSERT_TRUE(waitUntil([&] { return r.closed == 1; }, 10000));
    EXPECT_FALSE(r.conn.IsActive());
    EXPECT_EQ(r.conn.ConnectionName(), "");
    EXPECT_EQ(r.namesAtEvents.back(), "");
    EXPECT_EQ(r.conn.TerminalHostPort(), peer.portText()) << "the host and port stay stored";
    EXPECT_FALSE(r.conn.TxByte('x', 1));
    pump(100);
    EXPECT_EQ(r.closed, 1);
}

// Between the worker ending and the main thread handling that end, the connection already counts
// as gone: a sender that finds it cannot send then reports a closed connection, not a time-out.
TEST(TcpLink, EndedWorkerIsNotConnectedBeforeItsEndIsHandled)
{
    TcpPeer peer;
    Recorder r;
    ASSERT_TRUE(r.connectTo(peer));
    ASSERT_TRUE(peer.waitAccepted());
    peer.closeClient();
    // No event processing here, so the worker's end notification stays queued.
    const auto start = Clock::now();
    while (r.conn.IsConnected() && msSince(start) < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(r.conn.IsConnected());
    EXPECT_TRUE(r.conn.IsActive()) << "the end is not handled yet";
    EXPECT_EQ(r.closed, 0);
    EXPECT_FALSE(r.conn.TxByte('x', 1));
    ASSERT_TRUE(waitUntil([&] { return r.closed == 1; }, 10000));
    EXPECT_FALSE(r.conn.IsActive());
}

// Connect failures end quietly in OnClosed, with the connecting text until then.
TEST(TcpLink, FailedConnectsRaiseOnlyOnClosed)
{
    std::uint16_t closedPort;
    {
        TcpPeer gone;
        closedPort = gone.port();
    }
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("127.0.0.1"), QString::number(closedPort)},
        {QStringLiteral("127.0.0.1"), QStringLiteral("0")},
        {QStringLiteral(""), QStringLiteral("23")},
        {QStringLiteral("127.0.0.1"), QStringLiteral("")},
        {QStringLiteral("127.0.0.1"), QStringLiteral("no-such-service-here")},
    };
    for (const auto& [host, port] : cases) {
        SCOPED_TRACE((host + ":" + port).toStdString());
        Recorder r;
        const auto t0 = Clock::now();
        r.conn.OpenTcpPort(host, port);
        EXPECT_EQ(r.conn.ConnectionName(), "Connecting To " + host + ":" + port);
        EXPECT_FALSE(r.conn.TxByte('x', 10)) << "nothing to send to while connecting";
        EXPECT_LT(msSince(t0), 500);
        ASSERT_TRUE(waitUntil([&] { return r.closed == 1; }, 15000));
        EXPECT_EQ(r.connected, 0);
        EXPECT_FALSE(r.conn.IsActive());
        EXPECT_EQ(r.conn.ConnectionName(), "");
    }
}

// A connect that cannot complete: TxByte refuses at once, and Terminate ends the worker promptly.
TEST(TcpLink, TerminateDuringAStuckConnect)
{
    TcpPeer peer(true, 0);
    peer.fillQueue();

    auto* worker = new TTcpConsoleThread("127.0.0.1", peer.portText().toStdString());
    bool connected = false;
    bool ended = false;
    worker->OnConnected = [&](TTcpConsoleThread*) { connected = true; };
    worker->OnTerminate = [&](TTcpConsoleThread*) { ended = true; };
    worker->Start();
    pump(300);
    EXPECT_FALSE(ended);
    const auto t0 = Clock::now();
    worker->Terminate();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 5000));
    EXPECT_LT(msSince(t0), 1200);
    EXPECT_FALSE(connected);
    EXPECT_TRUE(waitUntil([] { return TTcpConsoleThread::LiveWorkers() == 0; }));

    // Through the manager: ClosePort during the connect raises OnClosed at once.
    Recorder r;
    r.conn.OpenTcpPort(QStringLiteral("127.0.0.1"), peer.portText());
    pump(200);
    EXPECT_TRUE(r.conn.IsActive());
    EXPECT_FALSE(r.conn.IsConnected());
    const auto t1 = Clock::now();
    EXPECT_FALSE(r.conn.TxByte('x', 10));
    EXPECT_LT(msSince(t1), 100);
    r.conn.ClosePort();
    EXPECT_EQ(r.closed, 1);
    EXPECT_FALSE(r.conn.IsActive());
    pump(1500); // the worker ends on its own and reports nothing more
    EXPECT_EQ(r.closed, 1);
    EXPECT_EQ(r.connected, 0);
}

// A peer that stops reading fills the socket buffers and then the transmit ring: TxByte fails
// while the ring is full and succeeds as soon as the worker has taken bytes out again.
TEST(TcpLink, TxByteFailsOnlyWhileTheRingIsFull)
{
    TcpPeer peer(false, 4, 4096);
    peer.setReading(false);
    Recorder r;
    ASSERT_TRUE(r.connectTo(peer));
    ASSERT_TRUE(peer.waitAccepted());

    std::size_t queued = 0;
    while (r.conn.TxByte(std::uint8_t(queued), 1))
        ++queued;
    EXPECT_GT(queued, 4095u);

    // A block stops at the first byte not taken within the limit. (The kernel may still take
    // more now and then as its send buffer grows, so allow several blocks.)
    const std::vector<std::uint8_t> more(64 * 1024, 'm');
    bool blockFailed = false;
    for (int k = 0; k < 16 && !blockFailed; ++k)
        blockFailed = !r.conn.TxBytes(more.data(), std::int32_t(more.size()), 1);
    EXPECT_TRUE(blockFailed);

    peer.setReading(true);
    const auto t0 = Clock::now();
    bool took = false;
    while (!took && msSince(t0) < 20000)
        took = r.conn.TxByte('z', 1);
    EXPECT_TRUE(took);
    EXPECT_TRUE(waitUntil([&] { return peer.receivedCount() > 0; }, 10000));
    r.conn.ClosePort();
}

// A peer that stops reading for longer than the sender's limit: the worker keeps every byte it has
// taken, the ring fills, and a send gives up only after its whole limit (the window's Retry/Cancel
// question follows from there). When the peer reads again, every byte taken arrives, in order.
TEST(TcpLink, AStalledPeerLosesNothingAndTheSenderWaitsItsWholeLimit)
{
    TcpPeer peer(false, 4, 4096);
    peer.setReading(false);
    Recorder r;
    ASSERT_TRUE(r.connectTo(peer));
    ASSERT_TRUE(peer.waitAccepted());

    const std::vector<std::uint8_t> data = pattern(4 << 20);
    std::size_t taken = 0;
    double failedAfterMs = -1;
    const auto start = Clock::now();
    while (taken < data.size() && msSince(start) < 40000) {
        const auto t = Clock::now();
        if (!r.conn.TxByte(data[taken], 10)) {
            failedAfterMs = msSince(t);
            break;
        }
        ++taken;
    }
    EXPECT_GE(failedAfterMs, 9900) << taken << " bytes taken";
    EXPECT_LT(failedAfterMs, 15000);
    EXPECT_GT(taken, TTcpConsoleThread::kRingSize);

    peer.setReading(true);
    while (taken < data.size() && msSince(start) < 120000) {
        if (r.conn.TxByte(data[taken], 10))
            ++taken;
    }
    ASSERT_EQ(taken, data.size());
    ASSERT_TRUE(waitUntil([&] { return peer.receivedCount() >= data.size(); }, 60000)) << peer.receivedCount();
    EXPECT_TRUE(peer.received() == data);
}

// A handler may rebind OnRxByte (the block transfer does): the next byte goes to the new handler,
// and a handler that closes the port stops delivery.
TEST(TcpLink, HandlerRebindsAndClosesMidBlock)
{
    TcpPeer peer(false);
    Recorder r;
    ASSERT_TRUE(r.connectTo(peer));
    ASSERT_TRUE(peer.waitAccepted());

    std::string first, second;
    r.conn.OnRxByte = [&](void*, std::uint8_t b) {
        first.push_back(char(b));
        if (b == '|')
            r.conn.OnRxByte = [&](void*, std::uint8_t c) {
                second.push_back(char(c));
                if (c == '#')
                    r.conn.ClosePort();
            };
    };
    peer.send(bytes("abc|def#ghi"));
    ASSERT_TRUE(waitUntil([&] { return r.closed == 1; }, 10000));
    pump(200);
    EXPECT_EQ(first, "abc|");
    EXPECT_EQ(second, "def#");
    EXPECT_EQ(r.connected, 1);
    EXPECT_EQ(r.closed, 1);
}
