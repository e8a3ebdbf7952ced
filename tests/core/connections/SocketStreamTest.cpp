// The TCP stream against real loopback sockets.
#include "connections/SocketStreamObject.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace kestra;
using Clock = std::chrono::steady_clock;

namespace {

// A listening socket on 127.0.0.1 with a free port.
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
    explicit Listener(int backlog = 4)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, backlog);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    std::string portText() const { return std::to_string(port); }
};

// A free loopback port with nothing listening on it.
std::string closedPort()
{
    Listener l;
    return l.portText(); // closed again when l goes
}

int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

} // namespace

// Host and port texts: what resolves, and what fails before any connect is tried.
TEST(TcpSocketStream, ResolveTable)
{
    const std::string closed = closedPort();
    struct Case {
        std::string host, port;
        bool resolves;
        std::uint16_t expectPort;
    };
    const Case cases[] = {
        {"127.0.0.1", closed, true, std::uint16_t(std::stoi(closed))},
        {"localhost", "telnet", true, 23}, // a service name, through the services database
        {"127.0.0.1", "0", false, 0},
        {"127.0.0.1", "", false, 0},
        {"", "23", false, 0},
        {"127.0.0.1", "no-such-service-here", false, 0},
        {"127.0.0.1", "70000", false, 0},
        {"127.0.0.1", "-5", false, 0},
        {"255.255.255.255", "23", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + ":" + c.port);
        TTcpSocketStream s;
        s.SetHostAddress(c.host);
        s.SetHostPort(c.port);
        s.SetConnectTimeOut(2);
        s.SetConnected(true);
        EXPECT_EQ(s.Resolved(), c.resolves);
        EXPECT_FALSE(s.Connected()) << "nothing listens on these ports";
        if (c.resolves) {
            EXPECT_EQ(ntohs(s.SocketAddress().sin_port), c.expectPort);
            EXPECT_EQ(s.SocketAddress().sin_addr.s_addr, htonl(INADDR_LOOPBACK));
        }
    }
}

TEST(TcpSocketStream, ChangingHostOrPortForgetsTheResolution)
{
    TTcpSocketStream s;
    s.SetHostPort(closedPort());
    s.SetConnected(true);
    EXPECT_TRUE(s.Resolved());
    s.SetHostPort("1");
    EXPECT_FALSE(s.Resolved());
    s.SetConnected(true);
    EXPECT_TRUE(s.Resolved());
    s.SetHostAddress("127.0.0.2");
    EXPECT_FALSE(s.Resolved());
}

TEST(TcpSocketStream, ReadsWritesAndPeerClose)
{
    Listener l;
    TTcpSocketStream s;
    s.SetHostPort(l.portText());
    s.SetRxTimeOut(5);
    EXPECT_EQ(s.Seek(123, TTcpSocketStream::soBeginning), 0);
    s.SetConnected(true);
    ASSERT_TRUE(s.Connected());
    const int socketBefore = s.SocketHandle();
    s.SetConnected(true); // already open: nothing happens
    EXPECT_EQ(s.SocketHandle(), socketBefore);
    EXPECT_TRUE(s.Connected());

    const int peer = ::accept(l.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    EXPECT_EQ(s.Write("hello", 5), 5);
    char buf[16] = {};
    ASSERT_EQ(::recv(peer, buf, 5, MSG_WAITALL), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");

    // Without FullBlockRead a read returns what is there; with it, it waits for the whole count.
    ::send(peer, "abc", 3, 0);
    char in[16] = {};
    std::int32_t got = 0;
    while (got < 3)
        got += s.Read(in + got, 10);
    EXPECT_EQ(std::string(in, 3), "abc");

    s.SetFullBlockRead(true);
    std::thread dribble([&] {
        for (char c : std::string("wxyz")) {
            ::send(peer, &c, 1, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_EQ(s.Read(in, 4), 4);
    dribble.join();
    EXPECT_EQ(std::string(in, 4), "wxyz");
    s.SetFullBlockRead(false);

    // A plain time-out reads nothing and keeps the connection.
    s.SetRxTimeOut(1);
    const auto t0 = Clock::now();
    EXPECT_EQ(s.Read(in, 4), 0);
    EXPECT_GE(secondsSince(t0), 0.9);
    EXPECT_TRUE(s.Connected());

    // The peer closing: the next read returns 0 and closes the stream.
    ::close(peer);
    EXPECT_EQ(s.Read(in, 4), 0);
    EXPECT_FALSE(s.Connected());
    EXPECT_EQ(s.SocketHandle(), -1);
    EXPECT_EQ(s.Write("x", 1), 0);
}

TEST(TcpSocketStream, ConnectToClosedPortFails)
{
    TTcpSocketStream s;
    s.SetHostPort(closedPort());
    const auto t0 = Clock::now();
    s.SetConnected(true);
    EXPECT_FALSE(s.Connected());
    EXPECT_EQ(s.SocketHandle(), -1);
    EXPECT_LT(secondsSince(t0), 5.0);
}

// A listener whose accept queue is full never completes a new connect, so the connect waits.
TEST(TcpSocketStream, ConnectThatCannotCompleteTimesOutOrAborts)
{
    Listener l(0);
    const int filler = connectTo(l.port); // fills the one-entry queue

    TTcpSocketStream s;
    s.SetHostPort(l.portText());
    s.SetConnectTimeOut(1);
    auto t0 = Clock::now();
    s.SetConnected(true);
    EXPECT_FALSE(s.Connected());
    EXPECT_GE(secondsSince(t0), 0.9);
    EXPECT_LT(secondsSince(t0), 4.0);

    s.SetConnectTimeOut(30);
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s.Abort();
    });
    t0 = Clock::now();
    s.SetConnected(true);
    aborter.join();
    EXPECT_FALSE(s.Connected());
    EXPECT_TRUE(s.AbortFlag());
    EXPECT_LT(secondsSince(t0), 1.5) << "an abort cuts the connect short";
    ::close(filler);
}

// A peer that stops reading: a write waits its passes, returns what went out, and keeps the link.
TEST(TcpSocketStream, WriteTimesOutWithoutClosing)
{
    Listener l;
    TTcpSocketStream s;
    s.SetHostPort(l.portText());
    s.SetTxTimeOut(1);
    s.SetConnected(true);
    ASSERT_TRUE(s.Connected());
    const int peer = ::accept(l.fd, nullptr, nullptr);
    std::string big(64 << 20, 'q');
    const auto t0 = Clock::now();
    const std::int32_t sent = s.Write(big.data(), std::int32_t(big.size()));
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, std::int32_t(big.size()));
    EXPECT_GE(secondsSince(t0), 0.9);
    EXPECT_TRUE(s.Connected());
    ::close(peer);
}
