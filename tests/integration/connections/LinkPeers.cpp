/*
 * Provides test peers that drive real loopback sockets and ptys. TcpPeer listens on a loopback
 * port picked by the kernel; given a positive backlog, it runs a thread that accepts one client,
 * stores every byte it receives and can echo them back. The serving thread and the test thread
 * share the client descriptor as an atomic and guard the received bytes and each socket call with
 * one mutex. SocatPair starts socat to join two linked ptys in a temporary folder and stops it
 * with TERM, then KILL. readFor, writeAll and pattern read, write and make byte streams under
 * deadlines.
 */
#include "LinkPeers.h"

#include "TestSupport.h"

#include <QFileInfo>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <chrono>

namespace kestra::test {

namespace {

// Starts a non-blocking connect to the loopback port and waits up to 2 s for the socket to become
// writable; the descriptor is returned whether or not the connection completed.
int loopbackConnect(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 2000);
    return fd;
}

} // namespace

// With a backlog of 0 or less no serving thread starts, and since only serve calls accept,
// incoming connections stay queued.
TcpPeer::TcpPeer(bool echo, int backlog, int receiveBuffer)
    : fEcho(echo), fServe(backlog > 0), fReceiveBuffer(receiveBuffer)
{
    fListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fReceiveBuffer > 0) // inherited by the accepted socket
        ::setsockopt(fListen, SOL_SOCKET, SO_RCVBUF, &fReceiveBuffer, sizeof fReceiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fListen, backlog);
    // Port 0 from the zeroed address lets the kernel choose a port at bind; getsockname reads the
    // chosen one back.
    socklen_t len = sizeof a;
    ::getsockname(fListen, reinterpret_cast<sockaddr*>(&a), &len);
    fPort = ntohs(a.sin_port);
    // The thread starts last, once the socket is listening and fPort is set.
    if (fServe)
        fThread = std::thread([this] { serve(); });
}

TcpPeer::~TcpPeer()
{
    // fStop must be set before the join, because serve only leaves its loops after it sees the
    // flag following a 20 ms poll or 5 ms sleep.
    fStop = true;
    if (fThread.joinable())
        fThread.join();
    closeClient();
    if (fFiller >= 0)
        ::close(fFiller);
    ::close(fListen);
}

// Opens a connection of the peer's own that stays open until destruction; nothing in this file
// accepts it unless serve is still waiting for its first client.
void TcpPeer::fillQueue()
{
    fFiller = loopbackConnect(fPort);
}

void TcpPeer::serve()
{
    // Accepts at most one client; once fClient holds it, later connections are left queued.
    while (!fStop && fClient.load() < 0) {
        pollfd p{fListen, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            const int c = ::accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                fClient = c;
        }
    }
    std::vector<std::uint8_t> buf(65536);
    while (!fStop) {
        const int c = fClient.load();
        // While fReading is false nothing is read, so the client's data stays in the kernel
        // buffers.
        if (c < 0 || !fReading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        // Taking the lock and checking again keeps recv from using a descriptor that closeClient
        // has just closed on the test thread.
        std::lock_guard lock(fMutex);
        if (fClient.load() < 0)
            continue;
        const ssize_t n = ::recv(c, buf.data(), buf.size(), MSG_DONTWAIT);
        // n == 0 is an orderly close by the client, so the descriptor is closed and fClient reset;
        // errors, EAGAIN included, simply lead to the next poll.
        if (n <= 0) {
            if (n == 0) {
                ::close(c);
                fClient = -1;
            }
            continue;
        }
        fReceived.insert(fReceived.end(), buf.begin(), buf.begin() + n);
        if (fEcho)
            ::send(c, buf.data(), size_t(n), MSG_NOSIGNAL);
    }
}

// Polls every 2 ms until the serving thread has accepted a client or ms milliseconds pass; returns
// whether a client is held.
bool TcpPeer::waitAccepted(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (fClient.load() < 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return fClient.load() >= 0;
}

// Sends the bytes to the accepted client in non-blocking pieces, holding the lock only around each
// send so serve can keep reading; it returns early with bytes unsent if there is no client or send
// fails with an error other than EAGAIN, EWOULDBLOCK or EINTR.
void TcpPeer::send(const std::vector<std::uint8_t>& bytes)
{
    std::size_t off = 0;
    while (off < bytes.size()) {
        std::unique_lock lock(fMutex);
        const int c = fClient.load();
        if (c < 0)
            return;
        const ssize_t n = ::send(c, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        lock.unlock();
        if (n > 0)
            off += std::size_t(n);
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// exchange takes the descriptor and marks it gone in one step, so only one caller closes it;
// shutdown before close also ends the connection for the far side.
void TcpPeer::closeClient()
{
    std::lock_guard lock(fMutex);
    const int c = fClient.exchange(-1);
    if (c >= 0) {
        ::shutdown(c, SHUT_RDWR);
        ::close(c);
    }
}

std::size_t TcpPeer::receivedCount()
{
    std::lock_guard lock(fMutex);
    return fReceived.size();
}

// Returns a copy taken under the lock, so the caller can read it while serve keeps appending.
std::vector<std::uint8_t> TcpPeer::received()
{
    std::lock_guard lock(fMutex);
    return fReceived;
}

// Starts socat joining two pty ends linked as A and B in a temporary folder; fOk is true only if
// socat is still running and both links exist within 20 s.
SocatPair::SocatPair()
{
    if (!fDir.isValid())
        return;
    fA = fDir.filePath(QStringLiteral("A"));
    fB = fDir.filePath(QStringLiteral("B"));
    const QByteArray argA = ("pty,raw,echo=0,link=" + fA).toLocal8Bit();
    const QByteArray argB = ("pty,raw,echo=0,link=" + fB).toLocal8Bit();
    const char* argv[] = {"socat", "-d", "-d", argA.constData(), argB.constData(), nullptr};
    fPid = ::fork();
    if (fPid == 0) {
        // The child sends socat's -d -d diagnostics and its other output to /dev/null, and exits
        // with 127 if exec fails.
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execvp("socat", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    if (fPid < 0)
        return;
    fOk = waitUntil(
        [&] {
            int status = 0;
            // Checking waitpid on every poll ends the wait at once if socat has already exited,
            // instead of waiting 20 s for links that will not appear.
            if (::waitpid(fPid, &status, WNOHANG) == fPid) {
                fPid = -1; // socat is not there or gave up
                return true;
            }
            return QFileInfo::exists(fA) && QFileInfo::exists(fB);
        },
        20000);
    fOk = fOk && fPid > 0 && QFileInfo::exists(fA) && QFileInfo::exists(fB);
}

SocatPair::~SocatPair()
{
    stop();
}

// Sends TERM, allows up to 5 s (500 tries 10 ms apart) for socat to exit, then sends KILL and
// waits, so the child is always reaped.
void SocatPair::stop()
{
    if (fPid <= 0)
        return;
    ::kill(fPid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(fPid, nullptr, WNOHANG) == fPid) {
            fPid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(fPid, SIGKILL);
    ::waitpid(fPid, nullptr, 0);
    fPid = -1;
}

// Opens the B end non-blocking without making it the controlling terminal; returns the descriptor,
// or -1 on failure.
int SocatPair::openB()
{
    const QByteArray path = fB.toLocal8Bit();
    return ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// Reads until count bytes have arrived or the deadline passes, never asking for more than is still
// missing, so later bytes stay unread; may return fewer than count.
std::vector<std::uint8_t> readFor(int fd, std::size_t count, int timeoutMs)
{
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buf(65536);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n = ::read(fd, buf.data(), std::min(buf.size(), count - out.size()));
        if (n > 0)
            out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

// Writes all n bytes, returning false on an error other than EAGAIN or EINTR or once the deadline
// has passed; when the buffer is full it polls up to 20 ms for room.
bool writeAll(int fd, const std::uint8_t* data, std::size_t n, int timeoutMs)
{
    std::size_t off = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (off < n) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        const ssize_t w = ::write(fd, data + off, n - off);
        if (w > 0) {
            off += std::size_t(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 20);
    }
    return true;
}

// Deterministic bytes from a seed: the seed is mixed once, then each byte takes the top 8 bits of
// a linear congruential step, so equal n and seed always give equal bytes.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = std::uint8_t(x >> 24);
    }
    return v;
}

} // namespace kestra::test
