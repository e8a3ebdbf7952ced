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
#include <utility>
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

// Calls one of the thread's callbacks with the sender and args. The callback is copied under
// cbMutex and called outside it, so that Close may clear the callbacks while one runs.
template <typename Proc, typename... Args>
void callBound(TComRxThread& s, Proc TComRxThread::*callback, Args&&... args)
{
    Proc copy;
    {
        std::lock_guard lock(s.cbMutex);
        copy = s.*callback;
    }
    if (copy)
        copy(s.sender, std::forward<Args>(args)...);
}

template <typename Proc> bool isBound(TComRxThread& s, Proc TComRxThread::*callback)
{
    std::lock_guard lock(s.cbMutex);
    return bool(s.*callback);
}

bool terminated(const TComRxThread& s)
{
    return s.terminated.load(std::memory_order_acquire);
}

void reportError(TComRxThread& s, int err)
{
    bool abortNow = false;
    deliver(s, [&s, err, &abortNow] { callBound(s, &TComRxThread::onError, std::int32_t(err), abortNow); });
    if (abortNow)
        s.terminated.store(true, std::memory_order_release);
}

// What the receive thread keeps between two wake-ups.
struct TDeviceWatch {
    bool modem = false;  // modem lines are polled (only while OnModemSignal is bound and readable)
    int lines = 0;       // the modem lines last seen
    bool hungUp = false; // the device has gone: no more polling it for data
};

// Why the thread woke.
struct TWakeUp {
    bool stop = false;      // terminated, the device closed, or poll failed
    bool readReady = false; // data (or a hang-up or error) is waiting to be read
    bool hangUp = false;    // the device reports a hang-up or an error
    int lines = 0;          // the modem lines now
};

TDeviceWatch startWatch(TComRxThread& s)
{
    TDeviceWatch w;
    w.modem = s.watchModem;
    if (w.modem) {
        std::lock_guard lock(s.devMutex);
        w.modem = s.fd >= 0 && ::ioctl(s.fd, TIOCMGET, &w.lines) == 0;
    }
    return w;
}

// Waits for data, a write the device can take, Close, or (every 50 ms while modem lines are
// watched) a line change; finishes a pending write on the way.
TWakeUp waitForDevice(TComRxThread& s, const TDeviceWatch& watch)
{
    TWakeUp w;
    w.lines = watch.lines;
    std::unique_lock lock(s.devMutex);
    if (s.fd < 0) {
        w.stop = true;
        return w;
    }
    bool wantWrite;
    {
        std::lock_guard wl(s.wMutex);
        wantWrite = s.writePending;
    }
    pollfd p[2] = {{watch.hungUp ? -1 : s.fd, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                   {s.wakeFd, POLLIN, 0}};
    const int r = ::poll(p, 2, watch.modem ? 50 : -1);
    if (r < 0 && errno != EINTR) {
        w.stop = true;
        return w;
    }
    if (r > 0 && (p[1].revents & POLLIN)) {
        std::uint64_t v;
        [[maybe_unused]] ssize_t rr = ::read(s.wakeFd, &v, sizeof v);
    }
    if (terminated(s)) {
        w.stop = true;
        return w;
    }
    if (r > 0 && (p[0].revents & POLLOUT))
        finishPendingWrite(s);
    w.readReady = r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
    w.hangUp = r > 0 && (p[0].revents & (POLLHUP | POLLERR));
    int lines = 0;
    if (watch.modem && ::ioctl(s.fd, TIOCMGET, &lines) == 0)
        w.lines = lines;
    return w;
}

// Hands one read block over: whole to OnDataBlock, then byte by byte to OnData while it is bound.
void deliverBlock(TComRxThread& s, const std::uint8_t* data, std::size_t count)
{
    deliver(s, [&s, data, count] { callBound(s, &TComRxThread::onDataBlock, data, std::uint32_t(count)); });
    for (std::size_t i = 0; i < count; ++i) {
        if (terminated(s) || !isBound(s, &TComRxThread::onData))
            break;
        const std::uint8_t b = data[i];
        deliver(s, [&s, b] { callBound(s, &TComRxThread::onData, b); });
    }
}

// Reads everything queued and hands it over, until nothing is left. True when the device has gone
// (a read error, or nothing to read while it reports a hang-up): that is reported once, and the
// caller stops polling the device rather than spin on a dead descriptor.
bool readAndDeliver(TComRxThread& s, std::vector<std::uint8_t>& buffer, bool hangUp)
{
    for (;;) {
        ssize_t n;
        int err = 0;
        {
            std::lock_guard lock(s.devMutex);
            if (s.fd < 0 || terminated(s))
                return false;
            n = ::read(s.fd, buffer.data(), buffer.size());
            err = errno;
        }
        if (n < 0 && err == EINTR)
            continue;
        if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK))
            return false;
        if (n == 0 && !hangUp)
            return false; // nothing queued (a raw tty with VMIN 0 reads 0 then)
        if (n <= 0) {
            if (!terminated(s))
                reportError(s, n < 0 ? err : EIO);
            return true;
        }
        std::size_t count = std::size_t(n);
        if (s.dropNuls)
            count = std::size_t(std::remove(buffer.begin(), buffer.begin() + n, 0) - buffer.begin());
        if (count > 0)
            deliverBlock(s, buffer.data(), count);
    }
}

// The modem lines that changed, to OnModemSignal; it runs on this thread.
void reportLineChange(TComRxThread& s, int changedBits)
{
    const TComModemEvents ev = modemFromBits(changedBits);
    if (ev && !terminated(s))
        callBound(s, &TComRxThread::onModemEvent, ev);
}

// The receive thread: wait, read and hand over what came, report line changes; until Close.
void receiveThread(std::shared_ptr<TComRxThread> sp)
{
    TComRxThread& s = *sp;
    std::vector<std::uint8_t> buffer(65536);
    TDeviceWatch watch = startWatch(s);
    while (!terminated(s)) {
        const TWakeUp w = waitForDevice(s, watch);
        if (w.stop)
            break;
        if (w.readReady && readAndDeliver(s, buffer, w.hangUp))
            watch.hungUp = true;
        if (w.lines != watch.lines) {
            reportLineChange(s, w.lines ^ watch.lines);
            watch.lines = w.lines;
        }
    }

    {
        std::lock_guard lock(s.doneMutex);
        s.running.store(false, std::memory_order_release);
    }
    s.doneCv.notify_all();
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
            fLastOpenError = EBUSY;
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
        fLastOpenError = err == EWOULDBLOCK ? EBUSY : err;
        if (err == EBUSY || err == EWOULDBLOCK)
            throw EComPortInUse();
        if (err == EINVAL)
            throw EComSetOptions();
        throw EComInvalidPort();
    }

    fLastOpenError = 0;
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

void TComRx::requestLine(TComModemLine line, bool on)
{
    if (!DeviceOpen())
        return;
    if (OnLineRequest)
        OnLineRequest(line, on);
    int bit = line == TComModemLine::DTR ? TIOCM_DTR : TIOCM_RTS;
    ::ioctl(fComPortHandle, on ? TIOCMBIS : TIOCMBIC, &bit); // ENOTTY on a pty: the line cannot be driven
}

void TComRx::SetDTR()
{
    requestLine(TComModemLine::DTR, true);
}

void TComRx::ClrDTR()
{
    requestLine(TComModemLine::DTR, false);
}

void TComRx::SetRTS()
{
    requestLine(TComModemLine::RTS, true);
}

void TComRx::ClrRTS()
{
    requestLine(TComModemLine::RTS, false);
}

TComModemEvents TComRx::GetModemStatus() const
{
    int bits = 0;
    if (!DeviceOpen() || ::ioctl(fComPortHandle, TIOCMGET, &bits) != 0)
        return 0;
    return modemFromBits(bits);
}

} // namespace kestra
