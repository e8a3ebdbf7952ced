/*
 * Implements the TCP client stream. resolve() turns the host and port text into an IPv4 address
 * once, and connectSocket() starts a non-blocking connect and waits for it in one-second poll
 * passes. Read and Write each wait in waitReady() before touching the socket. Every wait also
 * polls the eventfd that Wake() and Abort() signal, and checks aborted(), which combines the
 * stream's own abort flag with the optional external cancel flag. Errors record fFailure and, with
 * DisconnectOnError, close the socket through closeSocket(), which also raises the abort flag so
 * later calls return at once.
 */
#include "SocketStreamObject.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <charconv>
#include <cstring>

namespace kestra {

namespace {

// Reads the current status flags and sets or clears only O_NONBLOCK, keeping the others; false
// when either fcntl call fails.
bool setNonBlocking(int fd, bool on)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    return ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

// A port text that is a whole number; out-of-range numbers are not ports.
bool parsePortNumber(const std::string& text, int& port)
{
    const char* b = text.data();
    const char* e = b + text.size();
    // from_chars accepts a leading minus and stops at the first non-digit, so requiring p == e
    // rejects "80x" or "80 ". A value beyond int range gives result_out_of_range, so such text
    // falls through to the service-name lookup in resolve().
    auto [p, ec] = std::from_chars(b, e, port);
    return ec == std::errc() && p == e;
}

} // namespace

TTcpSocketStream::TTcpSocketStream()
{
    // Non-blocking so ClearWake() never blocks on an empty counter. If creation fails, fWakeFd
    // stays negative and poll ignores that entry.
    fWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TTcpSocketStream::~TTcpSocketStream()
{
    closeSocket();
    if (fWakeFd >= 0)
        ::close(fWakeFd);
}

void TTcpSocketStream::SetHostAddress(const std::string& v)
{
    fServerAddress = v;
    // Changing host or port forces the next connect to resolve again; an open connection is not
    // affected.
    fAddressResolved = false;
}

void TTcpSocketStream::SetHostPort(const std::string& v)
{
    fServerPort = v;
    fAddressResolved = false;
}

void TTcpSocketStream::Abort()
{
    // The flag is stored with release before Wake(), so a waiter woken by the eventfd that then
    // checks aborted() with an acquire load sees it.
    fAbortFlag.store(true, std::memory_order_release);
    Wake();
}

void TTcpSocketStream::Wake()
{
    if (fWakeFd >= 0) {
        // An eventfd write adds one to its counter and makes it readable; several wakes before a
        // ClearWake just add up.
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(fWakeFd, &one, sizeof one);
    }
}

void TTcpSocketStream::ClearWake()
{
    if (fWakeFd >= 0) {
        std::uint64_t v;
        // Reading an eventfd returns the whole counter and resets it to zero, so one read clears
        // any number of wakes. With an empty counter the non-blocking read fails with EAGAIN
        // instead of waiting.
        [[maybe_unused]] ssize_t r = ::read(fWakeFd, &v, sizeof v);
    }
}

bool TTcpSocketStream::aborted() const
{
    // The external flag is checked too because ChangeConnectedState(true) clears fAbortFlag but
    // never touches it.
    return fAbortFlag.load(std::memory_order_acquire) ||
           (fCancel && fCancel->load(std::memory_order_acquire));
}

std::int64_t TTcpSocketStream::Seek(std::int64_t, TSeekOrigin)
{
    // Always 0, whatever the offset and origin.
    return 0;
}

bool TTcpSocketStream::resolve()
{
    // The address starts as INADDR_NONE and the port as 0 so the checks below can tell a failed
    // lookup from a found one.
    std::memset(&fSocketAdddres, 0, sizeof fSocketAdddres);
    fSocketAdddres.sin_family = AF_INET;
    fSocketAdddres.sin_addr.s_addr = INADDR_NONE;
    fSocketAdddres.sin_port = 0;
    if (fServerAddress.empty() || fServerPort.empty()) {
        fFailure = "no host or port given";
        return false;
    }

    int port = 0;
    // "1023" parses into port 1023, stored in network order, and "telnet" fails parsing and is
    // looked up as a TCP service. "0" passes the range check but is refused below, because a port
    // of 0 means nothing was found.
    if (parsePortNumber(fServerPort, port)) {
        if (port < 0 || port > 65535) {
            fFailure = "\"" + fServerPort + "\" is not a port number";
            return false;
        }
        fSocketAdddres.sin_port = htons(std::uint16_t(port));
    } else {
        servent se{};
        servent* found = nullptr;
        char buf[1024];
        if (::getservbyname_r(fServerPort.c_str(), "tcp", &se, buf, sizeof buf, &found) == 0 && found)
            fSocketAdddres.sin_port = std::uint16_t(found->s_port); // already in network order
    }
    if (fSocketAdddres.sin_port == 0) {
        fFailure = "\"" + fServerPort + "\" is not a port number";
        return false;
    }

    in_addr a{};
    // Text that inet_aton accepts as an address, other than one equal to INADDR_NONE, is used
    // directly; anything else is looked up as a host name.
    if (::inet_aton(fServerAddress.c_str(), &a) != 0 && a.s_addr != INADDR_NONE) {
        fSocketAdddres.sin_addr = a;
    } else {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (::getaddrinfo(fServerAddress.c_str(), nullptr, &hints, &res) == 0 && res) {
            // Only the first IPv4 result is taken; the list is freed whether or not one was found.
            for (addrinfo* p = res; p; p = p->ai_next)
                if (p->ai_family == AF_INET) {
                    fSocketAdddres.sin_addr = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr;
                    break;
                }
            ::freeaddrinfo(res);
        }
    }
    if (fSocketAdddres.sin_addr.s_addr == INADDR_NONE) {
        fFailure = "unknown host \"" + fServerAddress + "\"";
        return false;
    }

    protoent pe{};
    protoent* pfound = nullptr;
    char pbuf[1024];
    // The protocol number for "tcp" is what connectSocket() passes to socket(); if this lookup
    // fails, resolve() fails and no connect is attempted.
    if (::getprotobyname_r("tcp", &pe, pbuf, sizeof pbuf, &pfound) != 0 || !pfound)
        return false;
    fProtocol = std::int16_t(pfound->p_proto);
    return true;
}

void TTcpSocketStream::closeSocket()
{
    // Raising the abort flag here makes any Read, Write or wait after a close return at once,
    // until ChangeConnectedState(true) clears it again.
    fConnectionIsActive.store(false, std::memory_order_release);
    fAbortFlag.store(true, std::memory_order_release);
    if (fSocket >= 0) {
        ::shutdown(fSocket, SHUT_RDWR);
        ::close(fSocket);
        fSocket = -1;
    }
}

bool TTcpSocketStream::connectSocket()
{
    // A socket left from an earlier attempt is dropped, so each connect starts with a fresh one.
    if (fSocket >= 0) {
        ::shutdown(fSocket, SHUT_RDWR);
        ::close(fSocket);
        fSocket = -1;
    }
    if (fSocketAdddres.sin_addr.s_addr == INADDR_NONE)
        return false;
    fSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, fProtocol);
    if (fSocket < 0)
        return false;

    // Every failure path closes the new socket and leaves fSocket at -1; an err of 0 keeps
    // whatever fFailure already holds.
    auto fail = [this](int err = 0) {
        if (err != 0)
            fFailure = std::generic_category().message(err);
        ::shutdown(fSocket, SHUT_RDWR);
        ::close(fSocket);
        fSocket = -1;
        return false;
    };

    // The socket stays non-blocking for good: every read and write waits in poll() first, and a
    // send into a full socket buffer must never block past its time-out or an abort.
    if (!setNonBlocking(fSocket, true))
        return fail();
    // A non-blocking connect normally returns EINPROGRESS; an immediate 0 means it is connected
    // already.
    if (::connect(fSocket, reinterpret_cast<const sockaddr*>(&fSocketAdddres), sizeof fSocketAdddres) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EINTR)
        return fail(errno);

    // Each pass waits up to one second, so fConnectTimeOut counts seconds: with 10, the connect
    // gives up after about ten passes without the socket turning writable.
    for (std::int32_t pass = 0; pass < fConnectTimeOut; ++pass) {
        if (aborted())
            return fail();
        pollfd p[2] = {{fSocket, POLLOUT, 0}, {fWakeFd, POLLIN, 0}};
        const int r = ::poll(p, 2, 1000);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return fail();
        }
        if (r == 0)
            continue;
        // A wake without an abort, such as Wake() from the owner, is cleared and the wait goes on.
        if (p[1].revents & POLLIN) {
            if (aborted())
                return fail();
            ClearWake();
        }
        if (p[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
            int err = 0;
            socklen_t len = sizeof err;
            // Writability alone does not mean success: SO_ERROR holds the connect's outcome, for
            // example ECONNREFUSED when nothing listens on the port.
            if (::getsockopt(fSocket, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
                return fail(err != 0 ? err : errno);
            if (p[0].revents & (POLLERR | POLLHUP))
                return fail(ECONNREFUSED);
            return true;
        }
    }
    // An abort leaves fFailure empty; only a real time-out is reported in words.
    if (!aborted())
        fFailure = "no answer within " + std::to_string(fConnectTimeOut) + " s";
    return fail();
}

void TTcpSocketStream::ChangeConnectedState(bool Value)
{
    if (!Value) {
        closeSocket();
        return;
    }
    if (fSocket >= 0)
        return;
    // Each new connect starts with a clear abort flag, an empty failure text and an empty wake
    // counter, so an abort or wake left from the previous connection does not end this one.
    fAbortFlag.store(false, std::memory_order_release);
    fConnectionIsActive.store(false, std::memory_order_release);
    fFailure.clear();
    ClearWake();
    // Resolution happens once per host and port: later reconnects reuse fSocketAdddres until
    // SetHostAddress or SetHostPort reset fAddressResolved.
    if (!fAddressResolved) {
        if (!resolve())
            return;
    }
    fAddressResolved = true;
    if (connectSocket())
        fConnectionIsActive.store(true, std::memory_order_release);
}

int TTcpSocketStream::waitReady(short events, std::int32_t timeOutSec, int shortPassMs)
{
    // A positive time-out gives that many one-second passes (30 gives up to 30 s). Zero or less
    // gives one pass of shortPassMs, 1 ms for Read and 0 for Write, so a time-out of 0 just checks
    // readiness.
    const std::int32_t passes = timeOutSec > 0 ? timeOutSec : 1;
    const int passMs = timeOutSec > 0 ? 1000 : shortPassMs;
    for (std::int32_t pass = 0; pass < passes; ++pass) {
        if (aborted() || fSocket < 0)
            return -1;
        pollfd p[2] = {{fSocket, events, 0}, {fWakeFd, POLLIN, 0}};
        const int r = ::poll(p, 2, passMs);
        if (r < 0) {
            if (errno == EINTR) {
                // An interrupted poll, like a stray wake below, repeats the pass so that neither
                // shortens the time-out.
                --pass;
                continue;
            }
            return -2;
        }
        // Readiness is checked before the error bits, so data still waiting is read even after the
        // peer has hung up.
        if (p[0].revents & events)
            return 1;
        if (p[0].revents & (POLLERR | POLLNVAL))
            return -2;
        if (p[0].revents & POLLHUP)
            return events == POLLIN ? 1 : -2; // a read then sees the end of the stream
        if (p[1].revents & POLLIN) {
            if (aborted())
                return -1;
            ClearWake(); // a stray wake-up meant for the owner's own wait
            --pass;
        }
    }
    return 0;
}

std::int32_t TTcpSocketStream::Read(void* Buffer, std::int32_t BytesToRead)
{
    std::int32_t total = 0;
    bool end = false;
    auto* out = static_cast<char*>(Buffer);
    // An aborted stream whose socket is still open reads nothing and is closed below when
    // DisconnectOnError is set.
    if (fSocket < 0 || aborted()) {
        end = true;
    } else {
        while (!end && BytesToRead > 0) {
            // Only -2 counts as the connection ending. A time-out (0) or an abort (-1) ends the
            // loop and keeps what was read so far.
            const int w = waitReady(POLLIN, fRxTimeOut, 1);
            if (w == -2) {
                end = true;
                fFailure = "the connection broke";
            }
            if (w != 1 || aborted())
                break;
            // recv is asked for the whole remainder. With FullBlockRead off the first recv decides
            // the count; with it on, 100 bytes asked and 60 then 40 received runs the loop twice
            // and returns 100.
            const ssize_t n = ::recv(fSocket, out + total, size_t(BytesToRead), 0);
            if (n > 0) {
                total += std::int32_t(n);
                if (!fFullBlockReads)
                    break;
                BytesToRead -= std::int32_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                // EAGAIN after poll reported readiness just waits again.
                continue;
            } else {
                end = true; // 0: the peer closed
                fFailure = n == 0 ? std::string("closed by the other end") : std::generic_category().message(errno);
            }
        }
    }
    // Only a broken or closed connection, or an abort before reading, closes the socket; a
    // time-out leaves it open.
    if (end && fSocket >= 0 && fDisconnectOnError)
        closeSocket();
    return total;
}

std::int32_t TTcpSocketStream::Write(const void* Buffer, std::int32_t BytesToWrite)
{
    if (fSocket < 0 || aborted() || BytesToWrite <= 0)
        return 0;
    const auto* in = static_cast<const char*>(Buffer);
    std::int32_t total = 0;
    bool end = false;
    while (BytesToWrite > 0) {
        // Each send is preceded by a wait; a time-out (0) breaks out and returns what was sent,
        // e.g. 3000 of 4096 bytes.
        const int w = waitReady(POLLOUT, fTxTimeOut, 0);
        if (w == -2) {
            end = true;
            // A broken connection reports 0 even when some bytes went out before it.
            total = 0;
            fFailure = "the connection broke";
        }
        if (w != 1 || aborted())
            break;
        // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; the send fails with an
        // error instead.
        const ssize_t n = ::send(fSocket, in, size_t(BytesToWrite), MSG_NOSIGNAL);
        if (n > 0) {
            total += std::int32_t(n);
            in += n;
            BytesToWrite -= std::int32_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS)) {
            // A full send buffer (EAGAIN, ENOBUFS) or an interruption loops back to waitReady
            // rather than failing.
            continue;
        } else if (n < 0) {
            fFailure = std::generic_category().message(errno);
            end = true;
            total = 0;
            break;
        }
    }
    if (end && fSocket >= 0 && fDisconnectOnError)
        closeSocket();
    return total;
}

} // namespace kestra
