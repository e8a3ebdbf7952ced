// A blocking byte stream over one IPv4 TCP client socket: name and service resolution, a connect with
// a time-out, reads and writes with time-outs in whole seconds, an abort that cuts every wait short,
// and disconnection on errors. Waits run in one-second passes; each pass also watches a wake-up
// descriptor that Abort() signals, so an abort takes effect at once rather than at the next pass.
// The owner of the stream may poll WakeHandle() itself (the console thread does).
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace kestra {

class TTcpSocketStream {
public:
    enum TSeekOrigin { soBeginning, soCurrent, soEnd };

    TTcpSocketStream();
    virtual ~TTcpSocketStream();
    TTcpSocketStream(const TTcpSocketStream&) = delete;
    TTcpSocketStream& operator=(const TTcpSocketStream&) = delete;

    // false: close; true, when not connected: resolve (once per host and port) and connect.
    virtual void ChangeConnectedState(bool Value);

    // Bytes stored in Buffer: at least one unless the wait timed out, the peer closed or an error
    // ended the connection (with FullBlockRead: until BytesToRead is reached).
    virtual std::int32_t Read(void* Buffer, std::int32_t BytesToRead);
    // Bytes sent; 0 after an error. A time-out returns what was sent so far.
    virtual std::int32_t Write(const void* Buffer, std::int32_t BytesToWrite);
    // The stream has no position.
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin);

    // Sets the abort flag and wakes any wait. Safe from any thread.
    void Abort();

    const std::string& HostAddress() const { return fServerAddress; }
    void SetHostAddress(const std::string& v);
    const std::string& HostPort() const { return fServerPort; }
    void SetHostPort(const std::string& v);
    bool Connected() const { return fConnectionIsActive.load(std::memory_order_acquire); }
    void SetConnected(bool v) { ChangeConnectedState(v); }
    bool FullBlockRead() const { return fFullBlockReads; }
    void SetFullBlockRead(bool v) { fFullBlockReads = v; }
    std::int32_t TxTimeOut() const { return fTxTimeOut; }
    void SetTxTimeOut(std::int32_t v) { fTxTimeOut = v; }
    std::int32_t RxTimeOut() const { return fRxTimeOut; }
    void SetRxTimeOut(std::int32_t v) { fRxTimeOut = v; }
    std::int32_t ConnectTimeOut() const { return fConnectTimeOut; }
    void SetConnectTimeOut(std::int32_t v) { fConnectTimeOut = v; }
    bool DisconnectOnError() const { return fDisconnectOnError; }
    void SetDisconnectOnError(bool v) { fDisconnectOnError = v; }
    bool Resolved() const { return fAddressResolved; }
    bool AbortFlag() const { return fAbortFlag.load(std::memory_order_acquire); }

    // Why the last connect failed or the connection ended, in words ("Connection refused",
    // "unknown host", "closed by the other end"); empty while nothing went wrong. Written by the
    // stream's own thread: read it once that thread has finished with the stream.
    const std::string& FailureText() const { return fFailure; }

    // The resolved peer (valid when Resolved()).
    const sockaddr_in& SocketAddress() const { return fSocketAdddres; }
    // For owners that wait on the socket themselves. Only the stream's own thread uses these.
    int SocketHandle() const { return fSocket; }
    int WakeHandle() const { return fWakeFd; }
    // Empties the wake-up descriptor after a wait it ended.
    void ClearWake();
    // Wakes a wait without setting the abort flag.
    void Wake();
    // A second abort flag the waits also watch (the owning thread's terminate mark), so an abort
    // given before a connect starts is not lost when the connect clears AbortFlag.
    void SetCancelFlag(const std::atomic<bool>* flag) { fCancel = flag; }

private:
    bool resolve();
    bool connectSocket();
    void closeSocket();
    // 1 ready, 0 timed out (all passes), -1 aborted, -2 error (connection broken)
    int waitReady(short events, std::int32_t timeOutSec, int shortPassMs);
    bool aborted() const;

    int fSocket = -1;
    std::atomic<bool> fConnectionIsActive{false};
    std::string fServerAddress = "127.0.0.1";
    std::string fServerPort = "1023";
    std::int32_t fTxTimeOut = 30;
    std::int32_t fRxTimeOut = 30;
    std::int32_t fConnectTimeOut = 30;
    sockaddr_in fSocketAdddres{};
    std::int16_t fProtocol = 0;
    bool fAddressResolved = false;
    bool fFullBlockReads = false;
    std::atomic<bool> fAbortFlag{false};
    bool fDisconnectOnError = true;
    int fWakeFd = -1;
    const std::atomic<bool>* fCancel = nullptr;
    std::string fFailure;
};

} // namespace kestra
