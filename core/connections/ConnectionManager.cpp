#include "ConnectionManager.h"

#include "TcpConsoleThread.h"
#include "platform/CodePage.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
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
    // A read error on the open port is the device going away: the receive thread stops, and the
    // port is closed once this hand-over has returned (closing waits for the thread).
    ComRx1.OnError = [this](void*, std::int32_t, bool& AbortOnError) {
        AbortOnError = true;
        QTimer::singleShot(0, [this, alive = fAlive] {
            if (*alive)
                serialLost();
        });
    };
    fWantShutdown = false;

    ComRx1.SetActive(true); // a serial port error leaves here, with nothing open and no event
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
    fConnectionName = QStringLiteral("TCP ") + fTerminalHostAddress + QLatin1Char(':') + fTerminalHostPort;
    raise(OnConnected);
}

void TConnectionMod::tcpEnded(TTcpConsoleThread* Sender)
{
    if (Sender != fTcpConsoleThread)
        return;
    fTcpConsoleConnected = false;
    fTcpConsoleThread = nullptr;
    fConnectionName.clear();
    raise(OnClosed);
    if (OnLinkLost)
        OnLinkLost(fTerminalHostAddress + QLatin1Char(':') + fTerminalHostPort, cmp_TcpClient);
}

void TConnectionMod::serialLost()
{
    // The receive thread has stopped (Active() may already read false): close the device itself.
    if (!ComRx1.DeviceOpen() || fTcpConsoleThread)
        return; // closed meanwhile, or another link is current
    const QString name = fOpenedPortName;
    fWantShutdown = true;
    fConnectionName.clear();
    ComRx1.OnData = nullptr;
    ComRx1.OnDataBlock = nullptr;
    ComRx1.OnModemSignal = nullptr;
    ComRx1.OnError = nullptr;
    ComRx1.SetActive(false);
    raise(OnClosed);
    if (OnLinkLost)
        OnLinkLost(name, cmp_RS232);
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
        raise(OnClosed);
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
            if (handler)
                handler(this, block[i]);
        }
    }
}

bool TConnectionMod::TxByte(std::uint8_t Data, std::uint32_t MaxTxSec)
{
    const std::uint32_t limit = std::min(secondsToMs(MaxTxSec), kMaxTxByteMs);
    if (serialOpen()) {
        const bool sent = ComRx1.SendData(&Data, limit, 1);
        if (sent)
            tap(&Data, 1, true);
        return sent;
    }
    if (fTcpConsoleThread && fTcpConsoleConnected) {
        TTcpConsoleThread* worker = fTcpConsoleThread;
        for (std::uint32_t tries = limit / 2; tries > 0; --tries) {
            // A worker whose link has gone never sends the byte; its end is reported shortly.
            if (worker->Finished())
                return false;
            if (worker->CanWriteByte()) {
                worker->WriteByte(Data);
                tap(&Data, 1, true);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    return false;
}

bool TConnectionMod::TxBytes(const std::uint8_t* Data, std::int32_t BytesToSend, std::int32_t MaxTxSec)
{
    if (serialOpen()) {
        const bool sent = ComRx1.SendData(Data, secondsToMs(MaxTxSec), BytesToSend);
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
                tap(Data + sent, n, true);
                sent += std::int32_t(n);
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
