#include "TcpConsoleThread.h"

#include "platform/MainThread.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace kestra {

namespace {
constexpr std::chrono::microseconds kSpin{50};
} // namespace

TTcpConsoleThread::TTcpConsoleThread(const std::string& Host, const std::string& Port)
    : fTcpStream(std::make_unique<TTcpSocketStream>()), fRxTempBuffer(new std::uint8_t[kStagingSize]),
      fTxTempBuffer(new std::uint8_t[kStagingSize])
{
    fTcpStream->SetHostAddress(Host);
    fTcpStream->SetHostPort(Port);
    fTcpStream->SetConnectTimeOut(10);
    fTcpStream->SetRxTimeOut(0);
    fTcpStream->SetTxTimeOut(0); // the worker waits for the socket itself, see Execute
    fTcpStream->SetFullBlockRead(false);
    fTcpStream->SetCancelFlag(&fTerminated);
    sLive.fetch_add(1, std::memory_order_acq_rel);
}

TTcpConsoleThread::~TTcpConsoleThread()
{
    if (fTcpStream->Connected())
        fTcpStream->ChangeConnectedState(false);
    sLive.fetch_sub(1, std::memory_order_acq_rel);
}

void TTcpConsoleThread::Start()
{
    if (fStarted)
        return;
    fStarted = true;
    std::thread([this] { run(); }).detach();
}

void TTcpConsoleThread::Terminate()
{
    fTerminated.store(true, std::memory_order_release);
    fTcpStream->Abort();
}

bool TTcpConsoleThread::CanReadByte() const
{
    return !Terminated() && fRxByteFIFO.CanRead();
}

std::uint8_t TTcpConsoleThread::ReadByte()
{
    std::uint8_t b = 0;
    if (!fRxByteFIFO.ReadNextByte(b))
        return 0;
    return b;
}

void TTcpConsoleThread::ClearReadBuffer()
{
    if (CanReadByte())
        fRxByteFIFO.DiscardAll();
}

bool TTcpConsoleThread::CanWriteByte() const
{
    return !Terminated() && fTxByteFIFO.CanWrite();
}

void TTcpConsoleThread::WriteByte(std::uint8_t Data)
{
    if (!CanWriteByte())
        return;
    fTxByteFIFO.WriteNextByte(Data);
    notifyWorker();
}

std::uint32_t TTcpConsoleThread::WriteBytes(const std::uint8_t* Data, std::uint32_t Count)
{
    if (Terminated() || Count == 0)
        return 0;
    const std::uint32_t written = fTxByteFIFO.WriteNextBytes(Data, Count);
    if (written > 0)
        notifyWorker();
    return written;
}

void TTcpConsoleThread::ClearWriteBuffer()
{
    fTxByteFIFO.DiscardAll();
}

void TTcpConsoleThread::notifyWorker()
{
    // Pairs with the fence in Execute's wait: either the worker sees the byte before it sleeps, or
    // we see that it sleeps and wake it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (fSleeping.load(std::memory_order_relaxed))
        fTcpStream->Wake();
}

bool TTcpConsoleThread::handOver(const std::function<void()>& fn)
{
    return runOnMainThreadAndWait(fn, &fTerminated);
}

void TTcpConsoleThread::run()
{
    try {
        Execute();
    } catch (...) {
        // Any failure inside the loop simply ends the connection.
    }
    fFinished.store(true, std::memory_order_release);
    postToMainThread([this] {
        if (OnTerminate)
            OnTerminate(this);
        delete this;
    });
}

void TTcpConsoleThread::Execute()
{
    TTcpSocketStream& s = *fTcpStream;
    s.ChangeConnectedState(true);

    // Emptied before OnConnected, so a byte the owner sends from its handler is not thrown away.
    fRxByteFIFO.DiscardAll();
    fTxByteFIFO.DiscardAll();

    if (s.Connected() && !Terminated())
        handOver([this] {
            if (OnConnected && !Terminated())
                OnConnected(this);
        });

    // Bytes taken from the transmit ring that the socket has not accepted yet: fTxTempBuffer
    // [txAt, txEnd). They are never dropped; while they wait, the ring fills and the sender's own
    // time limit decides what happens.
    std::uint32_t txAt = 0, txEnd = 0;
    bool readable = false;
    while (s.Connected() && !Terminated()) {
        // Transmit step: what the socket takes now, without waiting (the stream's time-out is 0).
        if (txAt == txEnd) {
            txAt = 0;
            txEnd = fTxByteFIFO.ReadNextBytes(fTxTempBuffer.get(), kRingSize);
        }
        std::int32_t sent = 0;
        if (txAt < txEnd) {
            sent = s.Write(fTxTempBuffer.get() + txAt, std::int32_t(txEnd - txAt));
            txAt += std::uint32_t(sent);
        }
        if (Terminated() || !s.Connected())
            break;
        const bool txWaiting = txAt < txEnd;

        // Receive step, held back while the ring is half full or more.
        const std::uint32_t room = kRingSize - fRxByteFIFO.Count() - 1;
        if (readable && room > kRingSize / 2) {
            const std::int32_t got = s.Read(fRxTempBuffer.get(), std::int32_t(room));
            if (got > 0) {
                fRxByteFIFO.WriteNextBytes(fRxTempBuffer.get(), std::uint32_t(got));
                handOver([this] {
                    if (OnDataReady && !Terminated())
                        OnDataReady(this, fRxByteFIFO.Count());
                });
            }
            if (Terminated() || !s.Connected())
                break;
        }

        // Wait for the socket (readable, or writable while bytes wait for it), a byte to send or
        // Terminate; at most one second per pass. Right after traffic the worker first looks again
        // without sleeping for a few tens of microseconds, so that a quick answer or the next byte
        // is taken without a sleep and a wake-up; an idle link sleeps in poll() and costs nothing.
        const bool wantRead = kRingSize - fRxByteFIFO.Count() - 1 > kRingSize / 2;
        const short events = short((wantRead ? POLLIN : 0) | (txWaiting ? POLLOUT : 0));
        pollfd p[2] = {{events ? s.SocketHandle() : -1, events, 0}, {s.WakeHandle(), POLLIN, 0}};
        // New bytes in the ring matter only once the socket has taken the waiting ones.
        auto moreToSend = [&] { return !txWaiting && fTxByteFIFO.CanRead(); };
        int r = 0;
        if (sent > 0 || readable) {
            const auto spinEnd = std::chrono::steady_clock::now() + kSpin;
            while (!moreToSend() && !Terminated()) {
                r = ::poll(p, 2, 0);
                if (r != 0 || std::chrono::steady_clock::now() >= spinEnd)
                    break;
            }
        }
        if (r == 0) {
            fSleeping.store(true, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            const int timeoutMs = (moreToSend() || Terminated()) ? 0 : 1000;
            r = ::poll(p, 2, timeoutMs);
        }
        readable = r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        if (r > 0 && (p[1].revents & POLLIN))
            s.ClearWake();
        fSleeping.store(false, std::memory_order_relaxed);
    }
}

} // namespace kestra
