// Serial line settings. TComOptions keeps every setting in one device control block (TComDCB, the
// 28-byte record of the Windows communications interface that our settings were first written for)
// and presents it as typed properties; the two flow objects present parts of the same record. The
// record is the single source of truth: asking for SoftwareFlow() or HardwareFlow() first copies the
// record into that object, and a change made through the object is copied straight back.
//
// Setters take the choice enumerations; an out-of-range value (a number read from a settings file
// and cast) is handled as each setter documents: ignored, or stored as the first choice. How the
// record is put onto a Linux tty is ComRxOptions' business.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace kestra {

// Choices, values in this order (the settings file stores the positions).
enum TComBaudRate : int {
    Com_br110,
    Com_br300,
    Com_br600,
    Com_br1200,
    Com_br2400,
    Com_br4800,
    Com_br9600,
    Com_br14400,
    Com_br19200,
    Com_br38400,
    Com_br57600,
    Com_br74880,
    Com_br115200,
    Com_br128000,
    Com_br230400,
    Com_br256000,
    Com_br460800
};
enum TComParity : int { Com_pNone, Com_pEven, Com_pOdd, Com_pMark };
enum TComDataBits : int { Com_dbFive, Com_dbSeven, Com_dbEight };
enum TComStopBits : int { Com_sbOne, Com_sbOneAndHalf, Com_sbTwo };
enum TComDtrState : int { Com_dtrDisabled, Com_dtrEnabled, Com_dtrHandshake };
enum TComRtsState : int { Com_rtsDisabled, Com_rtsEnabled, Com_rtsHandshake, Com_rtsToggle };

// Modem lines; TComModemEvents is a set of them in one byte (bit 0 RING, 1 CTS, 2 DSR, 3 RLSD).
enum TComModemEvent : int { cme_RING, cme_CTS, cme_DSR, cme_RLSD };
using TComModemEvents = std::uint8_t;
constexpr TComModemEvents comModemBit(TComModemEvent e)
{
    return TComModemEvents(1u << e);
}
constexpr bool comModemHas(TComModemEvents set, TComModemEvent e)
{
    return (set & comModemBit(e)) != 0;
}

// The rate of each TComBaudRate, by position.
extern const std::uint32_t kComBaudRates[17];

// Windows parity codes as stored in TComDCB::Parity.
enum : std::uint8_t { kDcbNoParity = 0, kDcbOddParity = 1, kDcbEvenParity = 2, kDcbMarkParity = 3 };

// The device control block, field for field (28 bytes).
struct TComDCB {
    std::uint32_t DCBlength = sizeof(TComDCB);
    std::uint32_t BaudRate = 0;
    std::uint32_t fBinary : 1 = 0;
    std::uint32_t fParity : 1 = 0;
    std::uint32_t fOutxCtsFlow : 1 = 0;
    std::uint32_t fOutxDsrFlow : 1 = 0;
    std::uint32_t fDtrControl : 2 = 0;
    std::uint32_t fDsrSensitivity : 1 = 0;
    std::uint32_t fTXContinueOnXoff : 1 = 0;
    std::uint32_t fOutX : 1 = 0;
    std::uint32_t fInX : 1 = 0;
    std::uint32_t fErrorChar : 1 = 0;
    std::uint32_t fNull : 1 = 0;
    std::uint32_t fRtsControl : 2 = 0;
    std::uint32_t fAbortOnError : 1 = 0;
    std::uint32_t fDummy2 : 17 = 0;
    std::uint16_t wReserved = 0;
    std::uint16_t XonLim = 0;
    std::uint16_t XoffLim = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    std::uint16_t wReserved1 = 0;

    // The flag word as one number (fBinary is bit 0).
    std::uint32_t flagWord() const;
    void setFlagWord(std::uint32_t w);
};
static_assert(sizeof(TComDCB) == 28, "the device control block is 28 bytes");

// XON/XOFF flow control, a view of part of the record.
class TComSoftwareFlow {
public:
    bool RxFlow() const { return fUseRxFlow; }
    bool TxFlow() const { return fUseTxFlow; }
    std::uint8_t XonChar() const { return fXonChar; }
    std::uint8_t XoffChar() const { return fXoffChar; }
    bool TxAfterRxOff() const { return fTxAfterRxOff; }

    void SetRxFlow(bool v);
    void SetTxFlow(bool v);
    void SetXonChar(std::uint8_t v);
    void SetXoffChar(std::uint8_t v);
    void SetTxAfterRxOff(bool v);

    // Called after a setter changed a value.
    std::function<void()> OnChanged;

private:
    friend class TComOptions;
    void changed();

    bool fUseRxFlow = false;
    bool fUseTxFlow = false;
    std::uint8_t fXonChar = 19; // Ctrl-S and Ctrl-Q: the reverse of the usual DC1/DC3 pair
    std::uint8_t fXoffChar = 17;
    bool fTxAfterRxOff = true;
};

// Hardware flow control and the DTR/RTS control modes, a view of part of the record.
class TComHardwareFlow {
public:
    bool TxUseCtsFlow() const { return fTxUseCtsFlow; }
    bool TxUseDsrFlow() const { return fTxUseDsrFlow; }
    bool TxDsrSensitivity() const { return fTxDsrSensitivity; }
    TComDtrState TxDtrState() const { return fTxDtrState; }
    TComRtsState RxRTSState() const { return fRxRTSState; }

    void SetTxUseCtsFlow(bool v);
    void SetTxUseDsrFlow(bool v);
    void SetTxDsrSensitivity(bool v);
    // Values outside the enumeration store Com_dtrDisabled / Com_rtsDisabled.
    void SetTxDtrState(TComDtrState v);
    void SetRxRTSState(TComRtsState v);

    std::function<void()> OnChanged;

private:
    friend class TComOptions;
    void changed();

    bool fTxUseCtsFlow = false;
    bool fTxUseDsrFlow = false;
    bool fTxDsrSensitivity = false;
    TComDtrState fTxDtrState = Com_dtrDisabled;
    TComRtsState fRxRTSState = Com_rtsDisabled;
};

class TComOptions {
public:
    static constexpr std::int32_t kMinQueueSize = 256;
    static constexpr std::int32_t kMaxQueueSize = 65536;

    TComOptions();
    // A full copy (record and queue sizes); Assign copies less.
    TComOptions(const TComOptions& other);
    TComOptions& operator=(const TComOptions& other);

    // Copies the whole record from Source and then its DTR and RTS control modes; the queue sizes
    // are not copied. A null Source is ignored.
    void Assign(const TComOptions* Source);
    void Assign(const TComOptions& Source) { Assign(&Source); }

    // Reads ComHandle's current line settings (a tty file descriptor) into Dcb, then
    // ApplyComSettings. False when the device's settings cannot be read.
    bool GetComSettings(int ComHandle, TComDCB& Dcb) const;
    // Writes these options into Dcb: BaudRate, the flag word (fBinary always set), XonLim, XoffLim
    // and ByteSize through EvtChar. Other fields of Dcb are left alone.
    void ApplyComSettings(TComDCB& Dcb) const;
    // Applies the line settings to the device of ComPortName ("COMn", "\\.\COMn" or a device path)
    // so that they stay as the device's settings for whoever opens it next (what `stty` does).
    // True when that worked.
    bool SetDefaultComOptions(const QString& ComPortName) const;

    // Any rate outside the list (0 included) reads as Com_br1200; a value outside the enumeration
    // is ignored.
    TComBaudRate BaudRate() const;
    void SetBaudRate(TComBaudRate v);
    // Reads Com_pNone whenever parity is off; other values written are ignored.
    TComParity Parity() const;
    void SetParity(TComParity v);
    // 5 reads five, 7 seven, anything else eight; other values written are ignored.
    TComDataBits DataBits() const;
    void SetDataBits(TComDataBits v);
    // Other values written store one stop bit.
    TComStopBits StopBits() const;
    void SetStopBits(TComStopBits v);

    // The flow objects, refreshed from the record on each call. Their setters write through.
    TComSoftwareFlow& SoftwareFlow();
    TComHardwareFlow& HardwareFlow();
    // Read-only views for const callers (copies refreshed from the record).
    TComSoftwareFlow SoftwareFlowValues() const;
    TComHardwareFlow HardwareFlowValues() const;

    // The driver's discard-received-NUL flag (fNull): on means NUL bytes are dropped.
    bool PassNulls() const { return fDCB.fNull; }
    void SetPassNulls(bool v) { fDCB.fNull = v; }
    bool ReplaceOnError() const { return fDCB.fErrorChar; }
    void SetReplaceOnError(bool v) { fDCB.fErrorChar = v; }
    bool AbortOnError() const { return fDCB.fAbortOnError; }
    void SetAbortOnError(bool v) { fDCB.fAbortOnError = v; }
    std::uint8_t ErrorChar() const { return std::uint8_t(fDCB.ErrorChar); }
    void SetErrorChar(std::uint8_t v) { fDCB.ErrorChar = char(v); }
    std::uint8_t EofChar() const { return std::uint8_t(fDCB.EofChar); }
    void SetEofChar(std::uint8_t v) { fDCB.EofChar = char(v); }
    std::uint8_t EventChar() const { return std::uint8_t(fDCB.EvtChar); }
    void SetEventChar(std::uint8_t v) { fDCB.EvtChar = char(v); }

    // Driver queue sizes in bytes: written values are clamped to 256..65536 and rounded up to a
    // multiple of 256.
    std::int32_t InQueueSize() const { return fInQueueSize; }
    void SetInQueueSize(std::int32_t v) { fInQueueSize = clampQueueSize(v); }
    std::int32_t OutQueueSize() const { return fOutQueueSize; }
    void SetOutQueueSize(std::int32_t v) { fOutQueueSize = clampQueueSize(v); }

    // The record itself (read-only; change it through the properties).
    const TComDCB& DCB() const { return fDCB; }

    static std::int32_t clampQueueSize(std::int32_t v);

private:
    void bindFlows();
    void softwareFlowChanged();
    void hardwareFlowChanged();

    TComDCB fDCB;
    TComSoftwareFlow fSoftwareFlow;
    TComHardwareFlow fHardwareFlow;
    std::int32_t fInQueueSize = 2048;
    std::int32_t fOutQueueSize = 1024;
};

} // namespace kestra
