#include "ConnectionManager.h"

#include "ComRxOptions.h"
#include "TcpConsoleThread.h"
#include "platform/CodePage.h"

#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace kestra {

namespace {

constexpr std::uint32_t kMaxTxByteMs = 100000;

// Seconds to milliseconds for a wait: negative counts as no wait, and the product cannot wrap.
std::uint32_t secondsToMs(std::int64_t sec)
{
    if (sec <= 0)
        return 0;
    return std::uint32_t(std::min<std::int64_t>(sec * 1000, 0xFFFFFFFFll));
}

QString systemMessage(int err)
{
    return QString::fromStdString(std::generic_category().message(err));
}

// The device a serial port name stands for ("COM4" is /dev/ttyS3), or the name itself.
QString serialDevice(const QString& portName, const QString& shortName)
{
    const QString path = comPortDevicePath(portName);
    return path.isEmpty() ? shortName : path;
}

// Why a serial device could not be opened, in words, with what the user can do about it.
QString serialOpenFailure(const QString& device, int err)
{
    const QString what = QStringLiteral("Cannot open %1: ").arg(device);
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return what + QStringLiteral("no such device (is the board plugged in?)");
    case EACCES:
    case EPERM: {
        // Serial devices belong to a group ("dialout" on Debian) whose members may open them.
        QString groupName = QStringLiteral("dialout");
        struct stat st{};
        if (::stat(device.toLocal8Bit().constData(), &st) == 0)
            if (const struct group* g = ::getgrgid(st.st_gid); g && g->gr_name && *g->gr_name)
                groupName = QString::fromLocal8Bit(g->gr_name);
        return what + systemMessage(err) +
               QStringLiteral(" (add your user to the \"%1\" group and log in again)").arg(groupName);
    }
    case EBUSY:
        return what + QStringLiteral("it is in use by another program");
    case EINVAL:
        return what + QStringLiteral("the line settings are not supported by the device");
    default:
        return what + systemMessage(err);
    }
}

} // namespace

TConnectionMod::TConnectionMod()
{
    // The serial component's settings until the first OpenComPort replaces them.
    ComRx1.SetPortName(QStringLiteral("COM4"));
    ComRx1.SetSynchronizeCallbacks(true);
    ComRx1.OnDataBlock = [this](void*, const std::uint8_t* Data, std::uint32_t DataCount) {
        ComRx1DataBlock(Data, DataCount);
    };
    TComOptions& o = ComRx1.Options();
    o.SetAbortOnError(false);
    o.SetInQueueSize(2048);
    o.SetOutQueueSize(1024);
    o.SetBaudRate(Com_br115200);
    o.SetParity(Com_pNone);
    o.SetDataBits(Com_dbEight);
    o.SetStopBits(Com_sbOne);
    o.SoftwareFlow().SetRxFlow(false);
    o.SoftwareFlow().SetTxFlow(false);
    o.SoftwareFlow().SetXonChar(0);
    o.SoftwareFlow().SetXoffChar(0);
    o.SoftwareFlow().SetTxAfterRxOff(false);
    o.HardwareFlow().SetTxUseCtsFlow(false);
    o.HardwareFlow().SetTxUseDsrFlow(false);
    o.HardwareFlow().SetTxDsrSensitivity(false);
    o.HardwareFlow().SetTxDtrState(Com_dtrDisabled);
    o.HardwareFlow().SetRxRTSState(Com_rtsDisabled);
    o.SetPassNulls(false);
    o.SetReplaceOnError(false);
    o.SetErrorChar(0);
    o.SetEofChar(0);
    o.SetEventChar(0);

    PulseSleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

TConnectionMod::~TConnectionMod()
{
    *fAlive = false;
    fWantShutdown = true;
    ClosePort();
    OnRxByte = nullptr;
    OnConnected = nullptr;
    OnClosed = nullptr;
}

bool TConnectionMod::IsActive() const
{
    return ComRx1.Active() || fTcpConsoleThread != nullptr;
}

bool TConnectionMod::IsConnected() const
{
    // A worker that has ended is a connection gone, even while its end notification still waits
    // for the main thread: senders then report a closed connection instead of a time-out.
    return serialOpen() ||
           (fTcpConsoleThread != nullptr && fTcpConsoleConnected && !fTcpConsoleThread->Finished());
}

QString TConnectionMod::LinkDescription() const
{
    if (fConnectionName.isEmpty() || PortType() != cmp_RS232)
        return fConnectionName;
    const TComDCB& dcb = ComRx1.Options().DCB();
    const TComOptions& o = ComRx1.Options();
    const char parity[] = {'N', 'E', 'O', 'M'};
    const int dataBits[] = {5, 7, 8};
    const char* stopBits[] = {"1", "1.5", "2"};
    return QStringLiteral("%1 %2 %3%4%5")
        .arg(serialDevice(ComRx1.PortName(), fConnectionName))
        .arg(dcb.BaudRate != 0 ? dcb.BaudRate : kComBaudRates[std::clamp(int(o.BaudRate()), 0, 16)])
        .arg(dataBits[std::clamp(int(o.DataBits()), 0, 2)])
        .arg(QLatin1Char(parity[std::clamp(int(o.Parity()), 0, 3)]))
        .arg(QLatin1String(stopBits[std::clamp(int(o.StopBits()), 0, 2)]));
}

TConnectionManType TConnectionMod::PortType() const
{
    if (!IsActive())
        return cmp_None;
    // A serial receive thread may still be ending after the switch to TCP: the worker decides.
    return fTcpConsoleThread ? cmp_TcpClient : cmp_RS232;
}

void TConnectionMod::raise(const TBoundEvent<void(void*)>& ev)
{
    // A copy, so that a handler may rebind the event it runs from.
    const auto fn = ev.function();
    if (fn)
        fn(this);
}

void TConnectionMod::OpenComPort(const QString& ComPortName, const TComOptions& ComOptions)
{
    ClosePort();

    // The short name: what follows the last backslash or colon ("\\.\COM4" gives "COM4"). A device
    // path is taken whole, since /dev/serial/by-path names carry colons.
    QString shortName = ComPortName;
    if (!ComPortName.startsWith(QLatin1Char('/'))) {
        const qsizetype cut =
            std::max(ComPortName.lastIndexOf(QLatin1Char('\\')), ComPortName.lastIndexOf(QLatin1Char(':')));
        shortName = ComPortName.mid(cut + 1);
    }
    ComRx1.SetPortName(QStringLiteral("\\\\.\\") + shortName);
    ComRx1.Options().Assign(ComOptions);
    ComRx1.OnDataBlock = [this](void*, const std::uint8_t* Data, std::uint32_t DataCount) {
        ComRx1DataBlock(Data, DataCount);
    };
    // A read or write error of the device (unplugged, the far end of a pty gone) ends the link.
    ComRx1.OnError = [this](void*, std::int32_t LastError, bool&) { ComRx1Error(LastError); };
    fWantShutdown = false;

    try {
        ComRx1.SetActive(true); // a serial port error leaves here, with nothing open and no event
    } catch (...) {
        fLastCloseCause = ccc_ConnectFailed;
        fLastCloseReason =
            serialOpenFailure(serialDevice(ComRx1.PortName(), shortName), ComRx1.LastOpenError());
        throw;
    }

    fBytesReceived = 0;
    fBytesSent = 0;
    fOpenedPortName = ComPortName;
    fConnectionName = shortName;
    raise(OnConnected);
}

void TConnectionMod::OpenTcpPort(const QString& TerminalHostAddress, const QString& TerminalHostPort)
{
    ClosePort();
    fWantShutdown = false;
    fTerminalHostAddress = TerminalHostAddress;
    fTerminalHostPort = TerminalHostPort;
    fBytesReceived = 0;
    fBytesSent = 0;

    const QByteArray host = toCp1252(TerminalHostAddress);
    const QByteArray port = toCp1252(TerminalHostPort);
    auto* worker = new TTcpConsoleThread(host.toStdString(), port.toStdString());
    worker->OnDataReady = [this](TTcpConsoleThread* Sender, std::uint32_t) { tcpDrain(Sender); };
    worker->OnConnected = [this](TTcpConsoleThread* Sender) { tcpConnected(Sender); };
    worker->OnTerminate = [this](TTcpConsoleThread* Sender) { tcpEnded(Sender); };
    fTcpConsoleThread = worker;
    worker->Start();

    fConnectionName =
        QStringLiteral("Connecting To ") + TerminalHostAddress + QLatin1Char(':') + TerminalHostPort;
}

void TConnectionMod::tcpConnected(TTcpConsoleThread* Sender)
{
    if (Sender != fTcpConsoleThread)
        return;
    fTcpConsoleConnected = true;
    fBytesReceived = 0;
    fBytesSent = 0;
    fConnectionName = QStringLiteral("TCP ") + fTerminalHostAddress + QLatin1Char(':') + fTerminalHostPort;
    raise(OnConnected);
}

void TConnectionMod::tcpEnded(TTcpConsoleThread* Sender)
{
    if (Sender != fTcpConsoleThread)
        return;
    const bool wasConnected = fTcpConsoleConnected;
    const QString target = fTerminalHostAddress + QLatin1Char(':') + fTerminalHostPort;
    QString why = QString::fromStdString(Sender->Stream().FailureText());
    fTcpConsoleConnected = false;
    fTcpConsoleThread = nullptr;
    fConnectionName.clear();
    if (wasConnected)
        linkEnded(ccc_LinkLost, cmp_TcpClient,
                  QStringLiteral("Link lost: %1: %2")
                      .arg(target, why.isEmpty() ? QStringLiteral("closed by the other end") : why));
    else
        linkEnded(ccc_ConnectFailed, cmp_TcpClient,
                  QStringLiteral("Cannot connect to %1: %2")
                      .arg(target, why.isEmpty() ? QStringLiteral("the connection failed") : why));
}

void TConnectionMod::linkEnded(TConnectionCloseCause cause, TConnectionManType type, const QString& reason)
{
    fLastCloseCause = cause;
    fLastCloseReason = reason;
    raise(OnClosed);
    // A link that went away on its own (or a TCP peer that could not be reached): whoever
    // reconnects learns it here, with the name the port was opened by.
    if (OnLinkLost && cause != ccc_Closed) {
        const QString name = type == cmp_TcpClient
                                 ? fTerminalHostAddress + QLatin1Char(':') + fTerminalHostPort
                                 : fOpenedPortName;
        OnLinkLost(name, type);
    }
}

int TConnectionMod::AddTrafficTap(TTrafficTap tap)
{
    fTaps.emplace_back(fNextTapId, std::move(tap));
    return fNextTapId++;
}

void TConnectionMod::RemoveTrafficTap(int id)
{
    std::erase_if(fTaps, [id](const auto& t) { return t.first == id; });
}

void TConnectionMod::tapAll(const std::uint8_t* Data, std::size_t Count, bool Sent)
{
    // A copy: a tap may remove itself (a log that failed to write).
    const auto taps = fTaps;
    for (const auto& t : taps)
        if (t.second)
            t.second(Data, Count, Sent);
}

void TConnectionMod::ComRx1Error(std::int32_t LastError)
{
    // Runs on the main thread: inside the receive thread's hand-over, or inside SendData.
    if (!ComRx1.DeviceOpen())
        return;
    const QString device = serialDevice(ComRx1.PortName(), fConnectionName);
    const bool gone = LastError == EIO || LastError == ENXIO || LastError == ENODEV || LastError == EBADF;
    fConnectionName.clear();
    fWantShutdown = true;
    ComRx1.OnData = nullptr;
    ComRx1.OnDataBlock = nullptr;
    ComRx1.OnModemSignal = nullptr;
    ComRx1.OnError = nullptr;
    ComRx1.SetActive(false);
    linkEnded(ccc_LinkLost, cmp_RS232, gone ? QStringLiteral("%1 disappeared").arg(device)
                                 : QStringLiteral("Link lost: %1: %2").arg(device, systemMessage(LastError)));
}

void TConnectionMod::ClosePort()
{
    if (!IsActive())
        return;
    fConnectionName.clear();
    bool closed = false;

    // A serial component whose receive thread is still ending has nothing left to close.
    if (ComRx1.DeviceOpen()) {
        fWantShutdown = true;
        ComRx1.OnData = nullptr;
        ComRx1.OnDataBlock = nullptr;
        ComRx1.OnModemSignal = nullptr;
        ComRx1.OnError = nullptr;
        ComRx1.SetActive(false);
        closed = true;
    }
    if (fTcpConsoleThread) {
        TTcpConsoleThread* worker = fTcpConsoleThread;
        worker->OnDataReady = nullptr;
        worker->OnConnected = nullptr;
        worker->OnTerminate = nullptr;
        worker->Terminate();
        fTcpConsoleConnected = false;
        fTcpConsoleThread = nullptr;
        closed = true;
    }
    if (closed)
        linkEnded(ccc_Closed, cmp_RS232, QString());
}

void TConnectionMod::deliver(const std::uint8_t* Data, std::uint32_t DataCount)
{
    tap(Data, DataCount, false);
    auto handler = OnRxByte.function();
    auto version = OnRxByte.version();
    for (std::uint32_t i = 0; i < DataCount && !fWantShutdown; ++i) {
        if (OnRxByte.version() != version) {
            handler = OnRxByte.function();
            version = OnRxByte.version();
        }
        ++fBytesReceived;
        if (handler)
            handler(this, Data[i]);
    }
}

void TConnectionMod::ComRx1DataBlock(const std::uint8_t* Data, std::uint32_t DataCount)
{
    if (Data)
        deliver(Data, DataCount);
}

void TConnectionMod::tcpDrain(TTcpConsoleThread* Sender)
{
    if (!fTcpConsoleThread || fTcpConsoleThread != Sender || fWantShutdown)
        return;
    auto handler = OnRxByte.function();
    auto version = OnRxByte.version();
    // A handler may close the port, or even open another one: stop with this worker. Taps see
    // the bytes in blocks of what the ring held, before the handler does.
    std::uint8_t block[512];
    while (fTcpConsoleThread == Sender && Sender->CanReadByte()) {
        std::size_t n = 0;
        while (n < sizeof block && Sender->CanReadByte())
            block[n++] = Sender->ReadByte();
        tap(block, n, false);
        for (std::size_t i = 0; i < n && fTcpConsoleThread == Sender; ++i) {
            if (OnRxByte.version() != version) {
                handler = OnRxByte.function();
                version = OnRxByte.version();
            }
            ++fBytesReceived;
            if (handler)
                handler(this, block[i]);
        }
    }
}

bool TConnectionMod::TxByte(std::uint8_t Data, std::uint32_t MaxTxSec, const std::function<void()>& WhileWaiting)
{
    using Clock = std::chrono::steady_clock;
    const std::uint32_t limit = std::min(secondsToMs(MaxTxSec), kMaxTxByteMs);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit);
    if (serialOpen()) {
        if (!WhileWaiting) {
            const bool sent = ComRx1.SendData(&Data, limit, 1);
            fBytesSent += sent ? 1 : 0;
            if (sent)
                tap(&Data, 1, true);
            return sent;
        }
        // In short slices with the caller's work between them. A slice that fails well before its
        // time is up failed for another reason than a full device: that is the answer.
        constexpr std::uint32_t kSliceMs = 20;
        for (;;) {
            const Clock::time_point start = Clock::now();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - start).count();
            const std::uint32_t slice = std::uint32_t(std::clamp<long long>(left, 0, kSliceMs));
            if (ComRx1.SendData(&Data, slice, 1)) {
                ++fBytesSent;
                tap(&Data, 1, true);
                return true;
            }
            if (slice == 0 || Clock::now() - start < std::chrono::milliseconds(slice / 2))
                return false;
            WhileWaiting();
            if (!serialOpen())
                return false;
        }
    }
    if (fTcpConsoleThread && fTcpConsoleConnected) {
        TTcpConsoleThread* worker = fTcpConsoleThread;
        for (;;) {
            // A worker whose link has gone never sends the byte; its end is reported shortly.
            if (worker->Finished())
                return false;
            if (worker->CanWriteByte()) {
                worker->WriteByte(Data);
                ++fBytesSent;
                tap(&Data, 1, true);
                return true;
            }
            if (Clock::now() >= deadline)
                return false;
            if (WhileWaiting) {
                WhileWaiting();
                // The link may have been closed (and its worker freed) meanwhile.
                if (fTcpConsoleThread != worker || !fTcpConsoleConnected)
                    return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return false;
}

bool TConnectionMod::TxBytes(const std::uint8_t* Data, std::int32_t BytesToSend, std::int32_t MaxTxSec)
{
    if (serialOpen()) {
        const bool sent = ComRx1.SendData(Data, secondsToMs(MaxTxSec), BytesToSend);
        fBytesSent += sent && BytesToSend > 0 ? std::uint64_t(BytesToSend) : 0;
        if (sent && BytesToSend > 0)
            tap(Data, std::size_t(BytesToSend), true);
        return sent;
    }
    if (fTcpConsoleThread && fTcpConsoleConnected) {
        if (BytesToSend > 0 && !Data)
            return false;
        // The ring takes what it has room for at once; the send fails when it makes no room for
        // as long as one byte may wait.
        const std::uint32_t limit =
            std::min(secondsToMs(MaxTxSec > 0 ? std::uint32_t(MaxTxSec) : 0), kMaxTxByteMs);
        TTcpConsoleThread* worker = fTcpConsoleThread;
        std::int32_t sent = 0;
        std::uint32_t tries = limit / 2;
        while (sent < BytesToSend) {
            if (worker->Finished())
                return false;
            const std::uint32_t n = worker->WriteBytes(Data + sent, std::uint32_t(BytesToSend - sent));
            if (n > 0) {
                sent += std::int32_t(n);
                fBytesSent += n;
                tap(Data + sent - std::int32_t(n), n, true);
                tries = limit / 2;
                continue;
            }
            if (tries-- == 0)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    return false;
}

bool TConnectionMod::ComCanPulseDTR() const
{
    return serialOpen() && ComRx1.Options().HardwareFlowValues().TxDtrState() != Com_dtrHandshake;
}

bool TConnectionMod::ComCanPulseRTS() const
{
    return serialOpen() && ComRx1.Options().HardwareFlowValues().RxRTSState() != Com_rtsHandshake;
}

void TConnectionMod::pulse(TComModemLine line, bool reassert)
{
    const bool dtr = line == TComModemLine::DTR;
    dtr ? ComRx1.SetDTR() : ComRx1.SetRTS();
    PulseSleep(200);
    dtr ? ComRx1.ClrDTR() : ComRx1.ClrRTS();
    if (reassert) {
        PulseSleep(100);
        dtr ? ComRx1.SetDTR() : ComRx1.SetRTS();
    }
}

void TConnectionMod::ComPulseDTR()
{
    if (!ComCanPulseDTR())
        return;
    pulse(TComModemLine::DTR, ComRx1.Options().HardwareFlowValues().TxDtrState() == Com_dtrEnabled);
}

void TConnectionMod::ComPulseRTS()
{
    if (!ComCanPulseRTS())
        return;
    pulse(TComModemLine::RTS, ComRx1.Options().HardwareFlowValues().RxRTSState() == Com_rtsEnabled);
}

} // namespace kestra
