// The worker of one TCP console connection. It connects, reports OnConnected, then moves bytes
// between the socket and two 4096-byte rings: the owner (main thread) writes the transmit ring and
// drains the receive ring inside OnDataReady. Every notification runs on the main thread while the
// worker waits for it. The worker frees itself when it ends, after OnTerminate has run on the main
// thread; the owner forgets it there.
//
// Between steps the worker sleeps in poll() on the socket (readable while the receive ring has room)
// and on a wake-up descriptor that WriteByte and Terminate signal, in passes of at most one second:
// an idle connection costs nothing and a byte written crosses at once. Reading is held back while
// the receive ring is half full or more, so one read always fits. A byte taken from the transmit
// ring is never dropped: what the socket does not accept waits for it to become writable, the ring
// fills meanwhile, and the owner's own time limit on writing decides what happens.
#pragma once

#include "ByteFIFO.h"
#include "SocketStreamObject.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestra {

class TTcpConsoleThread;
using TTcpConsoleThreadDataReadyProc =
    std::function<void(TTcpConsoleThread* Sender, std::uint32_t DataCount)>;
using TTcpConsoleThreadConnectedProc = std::function<void(TTcpConsoleThread* Sender)>;
using TTcpConsoleThreadTerminateProc = std::function<void(TTcpConsoleThread* Sender)>;

class TTcpConsoleThread {
public:
    static constexpr std::uint32_t kRingSize = 4096;
    static constexpr std::uint32_t kStagingSize = 4112;

    // Created suspended; Start() runs it. Host and port are 8-bit strings (dotted IPv4 or host name;
    // number or service name).
    TTcpConsoleThread(const std::string& Host, const std::string& Port);
    TTcpConsoleThread(const TTcpConsoleThread&) = delete;
    TTcpConsoleThread& operator=(const TTcpConsoleThread&) = delete;

    void Start();
    // Marks the thread terminated and aborts the stream's waits; the worker ends within moments and
    // withdraws a notification still waiting for the main thread. Any thread.
    void Terminate();
    bool Terminated() const { return fTerminated.load(std::memory_order_acquire); }
    // Execute has returned (the link is gone); OnTerminate follows on the main thread.
    bool Finished() const { return fFinished.load(std::memory_order_acquire); }

    // Main thread, inside OnDataReady only.
    bool CanReadByte() const;
    std::uint8_t ReadByte();
    void ClearReadBuffer();
    // Main thread, any time.
    bool CanWriteByte() const;
    void WriteByte(std::uint8_t Data); // dropped when the ring is full
    // As many of the bytes as the ring has room for, with one wake-up of the worker; how many.
    std::uint32_t WriteBytes(const std::uint8_t* Data, std::uint32_t Count);
    void ClearWriteBuffer();

    // Set on the main thread before Start() or on the main thread later; run on the main thread.
    TTcpConsoleThreadDataReadyProc OnDataReady;
    TTcpConsoleThreadConnectedProc OnConnected;
    TTcpConsoleThreadTerminateProc OnTerminate;

    // Workers that exist (not yet freed), for a shut-down that wants to see them gone.
    static int LiveWorkers() { return sLive.load(std::memory_order_acquire); }

    // The stream (its settings) for the owner's inspection before Start().
    TTcpSocketStream& Stream() { return *fTcpStream; }

private:
    ~TTcpConsoleThread();
    void Execute();
    void run();
    void notifyWorker();
    bool handOver(const std::function<void()>& fn);

    std::unique_ptr<TTcpSocketStream> fTcpStream;
    TByteFIFO fTxByteFIFO{kRingSize};
    std::unique_ptr<std::uint8_t[]> fRxTempBuffer;
    TByteFIFO fRxByteFIFO{kRingSize};
    std::unique_ptr<std::uint8_t[]> fTxTempBuffer;
    std::atomic<bool> fTerminated{false};
    std::atomic<bool> fSleeping{false};
    std::atomic<bool> fFinished{false};
    bool fStarted = false;
    static inline std::atomic<int> sLive{0};
};

} // namespace kestra
