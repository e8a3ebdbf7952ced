// The serial port component: opens one tty exclusively, configures it from a TComOptions, runs a
// receive thread that wakes on received data (and, while OnModemSignal is bound, on modem line
// changes), and delivers what arrives through callbacks, on the main thread when
// SynchronizeCallbacks is set (the receive thread waits until each has run). SendData copies the
// bytes and hands them to the device; a write the device cannot take at once is finished by the
// receive thread, and the next SendData waits for it up to its time limit, writing on as the device
// takes more (the receive thread may be waiting for the caller in a hand-over).
//
// The receive thread and the component share one small state object, so closing never waits for
// the thread: Close() closes the device at once (the receive thread leaves the device first), a
// pending hand-over to the main thread is withdrawn, and Active() reads true until the thread has
// really ended.
#pragma once

#include "ComOptions.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace kestra {

class EComSetOptions : public std::runtime_error {
public:
    EComSetOptions();
};
class EComPortInUse : public std::runtime_error {
public:
    EComPortInUse();
};
class EComInvalidPort : public std::runtime_error {
public:
    EComInvalidPort();
};

using TComThreadDataReadyProc = std::function<void(void* Sender, std::uint8_t Data)>;
using TComThreadDataBytesProc =
    std::function<void(void* Sender, const std::uint8_t* Data, std::uint32_t DataCount)>;
using TComThreadModemEventProc = std::function<void(void* Sender, TComModemEvents Data)>;
using TComThreadErrorProc = std::function<void(void* Sender, std::int32_t LastError, bool& AbortOnError)>;

enum class TComModemLine { DTR, RTS };

struct TComRxThread;

class TComRx {
public:
    TComRx();
    ~TComRx();
    TComRx(const TComRx&) = delete;
    TComRx& operator=(const TComRx&) = delete;

    // "\\.\COMn", "COMn" or a device path (see comPortDevicePath).
    const QString& PortName() const { return fComPortName; }
    void SetPortName(const QString& v) { fComPortName = v; }

    // true: open (raises EComPortInUse, EComInvalidPort or EComSetOptions and stays closed on
    // failure); false: close. Setting true on an open device whose receive thread runs, or false on
    // a closed one, does nothing. A device left open after an error handler stopped the receive
    // thread reads as inactive, and setting true opens it afresh.
    bool Active() const;
    void SetActive(bool v);
    // The device is open (Active() may still read true for a moment after close).
    bool DeviceOpen() const { return fComPortHandle >= 0; }
    // Why the last open failed, as the system's error number (ENOENT, EACCES, EBUSY, EINVAL ...);
    // 0 after a successful open.
    int LastOpenError() const { return fLastOpenError; }

    TComOptions& Options() { return fComOptions; }
    const TComOptions& Options() const { return fComOptions; }

    bool SynchronizeCallbacks() const { return fSynchronizeCallbacks; }
    void SetSynchronizeCallbacks(bool v) { fSynchronizeCallbacks = v; }

    // Waits up to MaxTime ms for the previous write to finish, then hands the bytes (copied) to the
    // device. False when closed, when the previous write did not finish in time, or on an error.
    bool SendData(const void* Data, std::uint32_t MaxTime, std::int32_t BytesToSend);

    // Assert or drop a line; nothing when closed. A line the device cannot drive (a pty) is ignored.
    void SetDTR();
    void ClrDTR();
    void SetRTS();
    void ClrRTS();
    // Lines currently on; empty when closed or unreadable.
    TComModemEvents GetModemStatus() const;

    // Events. Copies are taken when the receive thread starts; Close clears those copies.
    TComThreadDataReadyProc OnData;
    TComThreadDataBytesProc OnDataBlock;
    TComThreadModemEventProc OnModemSignal; // runs on the receive thread
    TComThreadErrorProc OnError;

    // Observation seam: called on each line request (SetDTR and the like) with the level asked for,
    // whether or not the device could drive it.
    std::function<void(TComModemLine Line, bool On)> OnLineRequest;

private:
    void open();
    void close();
    void startThread();
    void requestLine(TComModemLine line, bool on);

    TComOptions fComOptions;
    int fComPortHandle = -1;
    int fLastOpenError = 0;
    QString fComPortName = QStringLiteral("\\\\.\\COM4");
    std::shared_ptr<TComRxThread> fShared; // the receive thread's state; present while it may run
    bool fSynchronizeCallbacks = true;
};

} // namespace kestra
