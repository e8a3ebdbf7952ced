// Real peers for the link tests: a TCP server on 127.0.0.1 with a free port, and a socat pty pair.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestra::test {

// Accepts one client and serves it from a thread of its own: echoes what it reads (when echo is on),
// keeps what it reads, sends bursts and closes when told.
class TcpPeer {
public:
    // backlog 0 plus fillQueue: the accept queue is full and no further connect can complete.
    explicit TcpPeer(bool echo = true, int backlog = 4, int receiveBuffer = 0);
    ~TcpPeer();

    std::uint16_t port() const { return fPort; }
    QString portText() const { return QString::number(fPort); }

    bool waitAccepted(int ms = 5000);
    void setEcho(bool on) { fEcho = on; }
    void setReading(bool on) { fReading = on; }
    // Sends from the calling thread (blocking until all is in the socket).
    void send(const std::vector<std::uint8_t>& bytes);
    void closeClient();
    // Makes one connection that stays in the accept queue (never accepted).
    void fillQueue();

    std::size_t receivedCount();
    std::vector<std::uint8_t> received();

private:
    void serve();

    int fListen = -1;
    std::uint16_t fPort = 0;
    std::atomic<int> fClient{-1};
    std::atomic<bool> fEcho;
    std::atomic<bool> fReading{true};
    std::atomic<bool> fStop{false};
    std::atomic<bool> fServe;
    int fFiller = -1;
    int fReceiveBuffer;
    std::mutex fMutex; // guards sending on the client socket and fReceived
    std::vector<std::uint8_t> fReceived;
    std::thread fThread;
};

// socat -d -d pty,raw,echo=0,link=A pty,raw,echo=0,link=B in a temporary folder. Started with a
// plain fork and exec: QProcess starts children through a vfork-like clone, and a child that shares
// the parent's memory upsets ThreadSanitizer's view of the parent's thread.
class SocatPair {
public:
    SocatPair();
    ~SocatPair();
    bool ok() const { return fOk; }
    QString a() const { return fA; }
    QString b() const { return fB; }
    // Opens end B for the test's own reading and writing (non-blocking, raw).
    int openB();
    // Ends socat (its pty masters close, so the ends hang up).
    void stop();

private:
    QTemporaryDir fDir;
    int fPid = -1;
    QString fA, fB;
    bool fOk = false;
};

// Reads from fd until count bytes or timeoutMs; returns what came.
std::vector<std::uint8_t> readFor(int fd, std::size_t count, int timeoutMs);
// Writes all bytes to a non-blocking fd, waiting when it is full.
bool writeAll(int fd, const std::uint8_t* data, std::size_t n, int timeoutMs = 10000);

std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed = 1);

} // namespace kestra::test
