// The one path between the terminal and the board. TConnectionMod holds no connection, one serial
// connection through its TComRx, or one TCP connection through a TTcpConsoleThread worker, and shows
// its users a byte pipe: OnRxByte once per received byte in arrival order, blocking transmit calls
// with a time limit, open and close, state queries, a connection name for the window caption, and
// the DTR and RTS pulses that reset a Propeller board.
//
// Everything is called on the main thread and every event is raised there. Events are plain
// callbacks (assign a TConnectionManRxProc / TConnectionManConnectedProc or nullptr); an empty one is
// skipped. OnRxByte runs once per byte, so keep it cheap; other parts may rebind it for a while (the
// block transfer does) and bind it back, also from inside a handler.
#pragma once

#include "BoundEvent.h"
#include "ComOptions.h"
#include "ComRx.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kestra {

class TTcpConsoleThread;

enum TConnectionManType : int { cmp_None, cmp_RS232, cmp_TcpClient };

// How the last connection ended, or why the last open failed (LastCloseCause).
enum TConnectionCloseCause : int {
    ccc_None,          // nothing has ended yet
    ccc_Closed,        // ClosePort (the user's "Close", a new open, shut-down)
    ccc_ConnectFailed, // an open or a TCP connect attempt failed: nothing was connected
    ccc_LinkLost,      // a connected link ended by itself (device gone, peer closed, I/O error)
};

using TConnectionManRxProc = std::function<void(void* Sender, std::uint8_t Data)>;
using TConnectionManConnectedProc = std::function<void(void* Sender)>;

class TConnectionMod {
public:
    TConnectionMod();
    ~TConnectionMod();
    TConnectionMod(const TConnectionMod&) = delete;
    TConnectionMod& operator=(const TConnectionMod&) = delete;

    // Caption text: the serial port's short name, "Connecting To host:port", "TCP host:port", or
    // empty when nothing is open.
    const QString& ConnectionName() const { return fConnectionName; }
    // The link in words for a status line: "TCP 127.0.0.1:2323", "/dev/ttyUSB0 115200 8N1",
    // "Connecting To host:port"; empty when nothing is open.
    QString LinkDescription() const;
    // A serial port is open, or a TCP worker exists (also while it is still connecting).
    bool IsActive() const;
    // A serial port is open, or the TCP worker has connected.
    bool IsConnected() const;
    TConnectionManType PortType() const;

    // Closes what is open, then opens ComPortName ("COMn", "\\.\COMn" or a device path) with a copy
    // of ComOptions and raises OnConnected. Raises EComPortInUse, EComInvalidPort or EComSetOptions
    // (then nothing is open and no event is raised).
    void OpenComPort(const QString& ComPortName, const TComOptions& ComOptions);
    // Closes what is open and starts connecting; returns at once. OnConnected follows when the
    // connection is made, OnClosed when the attempt fails (10 s connect limit) or the link ends.
    void OpenTcpPort(const QString& TerminalHostAddress, const QString& TerminalHostPort);
    // Closes what is open and raises OnClosed; nothing (no event) when nothing is open.
    void ClosePort();

    // Hands one byte to the link, waiting up to MaxTxSec seconds (at most 100) for room. False when
    // it could not, when nothing is open or while a TCP connection is still being made.
    // WhileWaiting, when given, runs every few milliseconds while the link has no room (the window
    // handles its events there, so it keeps painting and its commands stay usable); it may close
    // the link, and the call then returns false.
    bool TxByte(std::uint8_t Data, std::uint32_t MaxTxSec, const std::function<void()>& WhileWaiting = {});
    // Serial: one write of the whole block. TCP: byte by byte, stopping at the first that was not
    // taken in time (the earlier ones stay queued). True when every byte was taken.
    bool TxBytes(const std::uint8_t* Data, std::int32_t BytesToSend, std::int32_t MaxTxSec);

    bool ComCanPulseDTR() const;
    bool ComCanPulseRTS() const;
    // Assert the line for 200 ms, drop it, and in the "enabled" mode assert it again after 100 ms.
    // Blocks the calling (main) thread for that time.
    void ComPulseDTR();
    void ComPulseRTS();

    // The last TCP host and port given to OpenTcpPort ("127.0.0.1" and "23" at first).
    const QString& TerminalHostAddress() const { return fTerminalHostAddress; }
    const QString& TerminalHostPort() const { return fTerminalHostPort; }

    // Why the last connection ended, or the last open failed; read it in OnClosed (and after a
    // failed OpenComPort, which raises no event). LastCloseReason says it in words, naming the
    // device or host and the system's reason: "/dev/ttyUSB0 disappeared", "Cannot connect to
    // 127.0.0.1:2323: Connection refused", "Cannot open /dev/ttyUSB0: Permission denied (...)".
    // Empty for ccc_Closed.
    TConnectionCloseCause LastCloseCause() const { return fLastCloseCause; }
    const QString& LastCloseReason() const { return fLastCloseReason; }

    // Bytes delivered through OnRxByte and bytes accepted by TxByte/TxBytes since the last open.
    std::uint64_t BytesReceived() const { return fBytesReceived; }
    std::uint64_t BytesSent() const { return fBytesSent; }

    TBoundEvent<void(void* Sender, std::uint8_t Data)> OnRxByte;
    TBoundEvent<void(void* Sender)> OnConnected;
    TBoundEvent<void(void* Sender)> OnClosed;

    // Observers of the traffic (session log, byte monitor): each block received, before its bytes
    // are handed to OnRxByte, and each block the link took on transmit. A tap must not send or
    // close; it runs on the main thread. AddTrafficTap returns the id RemoveTrafficTap takes.
    using TTrafficTap = std::function<void(const std::uint8_t* Data, std::size_t Count, bool Sent)>;
    int AddTrafficTap(TTrafficTap tap);
    void RemoveTrafficTap(int id);

    // The link went away on its own: the serial device vanished (USB unplugged) or the TCP peer
    // closed the connection or could not be reached. Raised once on the main thread, after the
    // port has been closed and OnClosed raised, with the name the port was opened by (the serial
    // port name, or "host:port"). ClosePort does not raise it.
    std::function<void(const QString& PortName, TConnectionManType Type)> OnLinkLost;

    // The serial port component (owned).
    TComRx ComRx1;

    // Seam for the pulse timings; sleeps the calling thread by default.
    std::function<void(int ms)> PulseSleep;

private:
    // The serial port is the link: open, with its receive thread running (after a close the
    // thread may still be ending for a moment while another link is already the current one).
    bool serialOpen() const { return ComRx1.Active() && ComRx1.DeviceOpen(); }
    void ComRx1DataBlock(const std::uint8_t* Data, std::uint32_t DataCount);
    void ComRx1Error(std::int32_t LastError);
    void linkEnded(TConnectionCloseCause cause, TConnectionManType type, const QString& reason);
    void tcpDrain(TTcpConsoleThread* Sender);
    void tcpConnected(TTcpConsoleThread* Sender);
    void tcpEnded(TTcpConsoleThread* Sender);
    void pulse(TComModemLine line, bool reassert);
    void raise(const TBoundEvent<void(void*)>& ev);
    void deliver(const std::uint8_t* Data, std::uint32_t DataCount);
    void tap(const std::uint8_t* Data, std::size_t Count, bool Sent)
    {
        if (!fTaps.empty())
            tapAll(Data, Count, Sent);
    }
    void tapAll(const std::uint8_t* Data, std::size_t Count, bool Sent);

    std::vector<std::pair<int, TTrafficTap>> fTaps;
    int fNextTapId = 1;


    QString fConnectionName;
    QString fOpenedPortName;
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
    QString fTerminalHostAddress = QStringLiteral("127.0.0.1");
    QString fTerminalHostPort = QStringLiteral("23");
    bool fTcpConsoleConnected = false;
    TTcpConsoleThread* fTcpConsoleThread = nullptr;
    bool fWantShutdown = false;
    TConnectionCloseCause fLastCloseCause = ccc_None;
    QString fLastCloseReason;
    std::uint64_t fBytesReceived = 0;
    std::uint64_t fBytesSent = 0;
};

} // namespace kestra
