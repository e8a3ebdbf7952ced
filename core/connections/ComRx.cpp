#include "ComRx.h"

#include "ComRxOptions.h"
#include "platform/MainThread.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace kestra {

EComSetOptions::EComSetOptions()
    : std::runtime_error("Unable to configure selected comunications port with the specified options!")
{
}

EComPortInUse::EComPortInUse()
    : std::runtime_error(
          "The request could not be completed because the specified comunications port in currently in use!")
{
}

EComInvalidPort::EComInvalidPort()
    : std::runtime_error("The request could not be completed because the specified comunications port could "
                         "not be accessed!")
{
}

// The receive thread: the state it shares with the component (the thread function below runs on
// it and never touches the component itself, so the component may be closed or gone before the
// thread has ended).
struct TComRxThread {
    ~TComRxThread()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    void wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(wakeFd, &one, sizeof one);
    }

    // The device: the thread holds devMutex while it polls, reads or writes; Close takes it (after
    // waking the thread) to close the descriptor, so the thread never uses a closed or reused one.
    std::mutex devMutex;
    int fd = -1;
    int wakeFd = -1;
    std::atomic<bool> terminated{false};
    std::atomic<bool> running{false};
    std::atomic<int> delivering{0}; // a synchronised callback is running on the main thread
    bool synchronize = true;
    bool dropNuls = false;
    bool watchModem = false;
    void* sender = nullptr;

    // Copies of the component's callbacks; Close clears them.
    std::mutex cbMutex;
    TComThreadDataReadyProc onData;
    TComThreadDataBytesProc onDataBlock;
    TComThreadModemEventProc onModemEvent;
    TComThreadErrorProc onError;

    // The write that the device could not take at once; the receive thread finishes it, or the next
    // SendData while it waits for it.
    std::mutex wMutex;
    std::vector<std::uint8_t> pending;
    std::size_t pendingOff = 0;
    bool writePending = false;

    std::mutex doneMutex;
    std::condition_variable doneCv;
};

namespace {

TComModemEvents modemFromBits(int bits)
{
    TComModemEvents e = 0;
    if (bits & TIOCM_CTS)
        e |= comModemBit(cme_CTS);
    if (bits & TIOCM_DSR)
        e |= comModemBit(cme_DSR);
    if (bits & TIOCM_RI)
        e |= comModemBit(cme_RING);
    if (bits & TIOCM_CD)
        e |= comModemBit(cme_RLSD);
    return e;
}

// Runs fn on the main thread (waiting for it) or here, as the component was set up.
bool deliver(TComRxThread& s, const std::function<void()>& fn)
{
    if (!s.synchronize) {
        fn();
        return true;
    }
    return runOnMainThreadAndWait(
        [&s, &fn] {
            s.delivering.fetch_add(1);
            fn();
            s.delivering.fetch_sub(1);
        },
        &s.terminated);
}

// Writes what the device takes of the pending write; the caller holds wMutex.
void writePendingLocked(TComRxThread& s, int fd)
{
    if (!s.writePending)
        return;
    while (s.pendingOff < s.pending.size()) {
        const ssize_t n = ::write(fd, s.pending.data() + s.pendingOff, s.pending.size() - s.pendingOff);
        if (n > 0) {
            s.pendingOff += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // still full: the next POLLOUT goes on
        break;      // the device failed: the write is given up
    }
    s.writePending = false;
    s.pending.clear();
    s.pendingOff = 0;
}

void finishPendingWrite(TComRxThread& s)
{
    std::lock_guard lock(s.wMutex);
    writePendingLocked(s, s.fd);
}

void reportError(TComRxThread& s, int err)
{
    bool abortNow = false;
    deliver(s, [&s, err, &abortNow] {
        TComThreadErrorProc cb;
        {
            std::lock_guard lock(s.cbMutex);
            cb = s.onError;
        }
        if (cb)
            cb(s.sender, std::int32_t(err), abortNow);
    });
    if (abortNow)
        s.terminated.store(true, std::memory_order_release);
}

// The receive thread: wake on data, a finished write, Close, or (while watched) a modem line
// change; read everything queued and hand it over.
void receiveThread(std::shared_ptr<TComRxThread> sp)
{
    TComRxThread& s = *sp;
    std::vector<std::uint8_t> buffer(65536);
    int lastLines = 0;
    bool watchModem = s.watchModem;
    bool hungUp = false;
    if (watchModem) {
        std::lock_guard lock(s.devMutex);
        watchModem = s.fd >= 0 && ::ioctl(s.fd, TIOCMGET, &lastLines) == 0;
    }

    while (!s.terminated.load(std::memory_order_acquire)) {
        bool readReady = false;
        bool hangUp = false;
        int lines = lastLines;
        bool linesChanged = false;
        {
            std::unique_lock lock(s.devMutex);
            if (s.fd < 0)
                break;
            bool wantWrite;
            {
                std::lock_guard wl(s.wMutex);
                wantWrite = s.writePending;
            }
            pollfd p[2] = {{hungUp ? -1 : s.fd, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                           {s.wakeFd, POLLIN, 0}};
            const int r = ::poll(p, 2, watchModem ? 50 : -1);
            if (r < 0 && errno != EINTR)
                break;
            if (r > 0 && (p[1].revents & POLLIN)) {
                std::uint64_t v;
                [[maybe_unused]] ssize_t rr = ::read(s.wakeFd, &v, sizeof v);
            }
            if (s.terminated.load(std::memory_order_acquire))
                break;
            if (r > 0 && (p[0].revents & POLLOUT))
                finishPendingWrite(s);
            if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)))
                readReady = true;
            if (r > 0 && (p[0].revents & (POLLHUP | POLLERR)))
                hangUp = true;
            if (watchModem && ::ioctl(s.fd, TIOCMGET, &lines) == 0 && lines != lastLines)
                linesChanged = true;
        }

        if (readReady) {
            // Read all: take what is queued, hand it over, and go on until nothing is left.
            for (;;) {
                ssize_t n;
                int err = 0;
                {
                    std::lock_guard lock(s.devMutex);
                    if (s.fd < 0 || s.terminated.load(std::memory_order_acquire))
                        break;
                    n = ::read(s.fd, buffer.data(), buffer.size());
                    err = errno;
                }
                if (n < 0 && err == EINTR)
                    continue;
                if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK))
                    break;
                if (n == 0 && !hangUp)
                    break; // nothing queued (a raw tty with VMIN 0 reads 0 then)
                if (n <= 0) {
                    // The device went away (unplugged, or the other end of a pty closed): a read
                    // error, or nothing to read while the device reports a hang-up. Report it once
                    // and stop watching the device, rather than spin on a dead descriptor.
                    hungUp = true;
                    if (!s.terminated.load(std::memory_order_acquire))
                        reportError(s, n < 0 ? err : EIO);
                    break;
                }
                std::size_t count = std::size_t(n);
                if (s.dropNuls)
                    count = std::size_t(std::remove(buffer.begin(), buffer.begin() + n, 0) - buffer.begin());
                if (count == 0)
                    continue;
                const std::uint8_t* data = buffer.data();
                deliver(s, [&s, data, count] {
                    TComThreadDataBytesProc cb;
                    {
                        std::lock_guard lock(s.cbMutex);
                        cb = s.onDataBlock;
                    }
                    if (cb)
                        cb(s.sender, data, std::uint32_t(count));
                });
                for (std::size_t i = 0; i < count; ++i) {
                    if (s.terminated.load(std::memory_order_acquire))
                        break;
                    bool bound;
                    {
                        std::lock_guard lock(s.cbMutex);
                        bound = bool(s.onData);
                    }
                    if (!bound)
                        break;
                    const std::uint8_t b = data[i];
                    deliver(s, [&s, b] {
                        TComThreadDataReadyProc cb;
                        {
                            std::lock_guard lock(s.cbMutex);
                            cb = s.onData;
                        }
                        if (cb)
                            cb(s.sender, b);
                    });
                }
            }
        }

        if (linesChanged) {
            const int diff = lines ^ lastLines;
            lastLines = lines;
            TComModemEvents ev = 0;
            if (diff & TIOCM_RI)
                ev |= comModemBit(cme_RING);
            if (diff & TIOCM_DSR)
                ev |= comModemBit(cme_DSR);
            if (diff & TIOCM_CTS)
                ev |= comModemBit(cme_CTS);
            if (diff & TIOCM_CD)
                ev |= comModemBit(cme_RLSD);
            TComThreadModemEventProc cb;
            {
                std::lock_guard lock(s.cbMutex);
                cb = s.onModemEvent;
            }
            if (ev && cb && !s.terminated.load(std::memory_order_acquire))
                cb(s.sender, ev); // always on this thread
        }
    }

    {
        std::lock_guard lock(s.doneMutex);
        s.running.store(false, std::memory_order_release);
    }
    s.doneCv.notify_all();
}

void setLine(int fd, int bit, bool on)
{
    if (fd >= 0)
        ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit); // ENOTTY on a pty: the line cannot be driven
}

} // namespace

TComRx::TComRx() = default;

TComRx::~TComRx()
{
    std::shared_ptr<TComRxThread> s = fShared;
    close();
    // Let the receive thread finish, unless we are inside one of its hand-overs (it is waiting for
    // us then) or on the thread itself.
    if (s && s->delivering.load() == 0) {
        std::unique_lock lock(s->doneMutex);
        s->doneCv.wait_for(lock, std::chrono::seconds(2), [&] { return !s->running.load(); });
    }
}

bool TComRx::Active() const
{
    return fShared && fShared->running.load(std::memory_order_acquire);
}

void TComRx::SetActive(bool v)
{
    if (v) {
        // Closed, or open with a receive thread that an error handler stopped: open afresh.
        if (!DeviceOpen() || !Active())
            open();
    } else if (DeviceOpen() || Active()) {
        close();
    }
}

void TComRx::open()
{
    close();

    // No device name at all is a bad parameter (a settings error); a name that maps to no device
    // is a port that cannot be accessed.
    const QString path = comPortDevicePath(fComPortName);
    int err = fComPortName.isEmpty() ? EINVAL : ENOENT;
    int fd = -1;
    if (!path.isEmpty()) {
        const QByteArray p = path.toLocal8Bit();
        fd = ::open(p.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            err = errno;
    }
    if (fd >= 0) {
        // Not shared: an advisory lock holds against every other user of it (TIOCEXCL alone
        // does not stop root), and TIOCEXCL keeps out programs that do not lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            throw EComPortInUse();
        }
        ::ioctl(fd, TIOCEXCL);

        TComDCB dcb;
        bool ok = fComOptions.GetComSettings(fd, dcb) && applyLineSettings(fd, toLineSettings(dcb));
        if (!ok) {
            ::ioctl(fd, TIOCNXCL);
            ::close(fd);
            fd = -1;
            err = EINVAL;
        }
    }
    if (fd < 0) {
        if (err == EBUSY || err == EWOULDBLOCK)
            throw EComPortInUse();
        if (err == EINVAL)
            throw EComSetOptions();
        throw EComInvalidPort();
    }

    fComPortHandle = fd;
    startThread();
}

void TComRx::startThread()
{
    auto s = std::make_shared<TComRxThread>();
    s->fd = fComPortHandle;
    s->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s->synchronize = fSynchronizeCallbacks;
    s->dropNuls = toLineSettings(fComOptions.DCB()).dropNuls;
    s->sender = this;
    s->onData = OnData;
    s->onDataBlock = OnDataBlock;
    s->onModemEvent = OnModemSignal;
    s->onError = OnError;
    s->watchModem = bool(OnModemSignal);
    s->running.store(true, std::memory_order_release);
    fShared = s;
    std::thread(receiveThread, s).detach();
}

void TComRx::close()
{
    if (fShared) {
        TComRxThread& s = *fShared;
        {
            std::lock_guard lock(s.cbMutex);
            s.onData = nullptr;
            s.onDataBlock = nullptr;
            s.onModemEvent = nullptr;
            s.onError = nullptr;
        }
        s.terminated.store(true, std::memory_order_release);
        s.wake();
        {
            std::lock_guard lock(s.devMutex);
            s.fd = -1;
        }
        {
            std::lock_guard lock(s.wMutex);
            s.writePending = false;
            s.pending.clear();
        }
        if (!s.running.load(std::memory_order_acquire))
            fShared.reset();
    }
    if (fComPortHandle >= 0) {
        ::ioctl(fComPortHandle, TIOCNXCL);
        ::close(fComPortHandle);
        fComPortHandle = -1;
    }
}

bool TComRx::SendData(const void* Data, std::uint32_t MaxTime, std::int32_t BytesToSend)
{
    if (!Active() || !DeviceOpen())
        return false;
    TComRxThread& s = *fShared;
    std::unique_lock lock(s.wMutex);
    // The receive thread finishes a pending write as the device takes it, but it may itself be
    // waiting for this thread, inside a hand-over whose handler sends; so the wait writes too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(MaxTime);
    while (s.writePending) {
        writePendingLocked(s, fComPortHandle);
        if (!s.writePending)
            break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return false;
        lock.unlock();
        pollfd p{fComPortHandle, POLLOUT, 0};
        ::poll(&p, 1, int(std::min<long long>(left, 50)));
        lock.lock();
    }
    if (BytesToSend <= 0 || !Data)
        return BytesToSend == 0;

    const auto* in = static_cast<const std::uint8_t*>(Data);
    std::size_t done = 0;
    int err = 0;
    while (done < std::size_t(BytesToSend)) {
        const ssize_t n = ::write(fComPortHandle, in + done, std::size_t(BytesToSend) - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The device's buffer is full: the receive thread finishes the write, as an overlapped
            // write would finish on its own. The bytes are copied; callers reuse their buffer.
            s.pending.assign(in + done, in + BytesToSend);
            s.pendingOff = 0;
            s.writePending = true;
            lock.unlock();
            s.wake();
            return true;
        }
        err = n < 0 ? errno : EIO;
        break;
    }
    if (err == 0)
        return true;
    lock.unlock();
    bool result = false;
    if (OnError)
        OnError(this, std::int32_t(err), result);
    return result;
}

void TComRx::SetDTR()
{
    if (!DeviceOpen())
        return;
    if (OnLineRequest)
        OnLineRequest(TComModemLine::DTR, true);
    setLine(fComPortHandle, TIOCM_DTR, true);
}

void TComRx::ClrDTR()
{
    if (!DeviceOpen())
        return;
    if (OnLineRequest)
        OnLineRequest(TComModemLine::DTR, false);
    setLine(fComPortHandle, TIOCM_DTR, false);
}

void TComRx::SetRTS()
{
    if (!DeviceOpen())
        return;
    if (OnLineRequest)
        OnLineRequest(TComModemLine::RTS, true);
    setLine(fComPortHandle, TIOCM_RTS, true);
}

void TComRx::ClrRTS()
{
    if (!DeviceOpen())
        return;
    if (OnLineRequest)
        OnLineRequest(TComModemLine::RTS, false);
    setLine(fComPortHandle, TIOCM_RTS, false);
}

TComModemEvents TComRx::GetModemStatus() const
{
    int bits = 0;
    if (!DeviceOpen() || ::ioctl(fComPortHandle, TIOCMGET, &bits) != 0)
        return 0;
    return modemFromBits(bits);
}

} // namespace kestra
