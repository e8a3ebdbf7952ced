/*
 * Implements the serial options over one TComDCB record. Typed getters and setters translate
 * between the choice enumerations and the record's codes. The two flow objects hold copies of
 * parts of the record, and their setters call back into TComOptions, which copies their fields
 * into fDCB. SoftwareFlow() and HardwareFlow() refresh those copies from the record before handing
 * them out. ApplyComSettings, GetComSettings and SetDefaultComOptions carry the record's line
 * settings to a device record or to a device.
 */
#include "ComOptions.h"

#include "ComRxOptions.h"

#include <cstring>

namespace kestra {

// Indexed by TComBaudRate position, so the order must match the enumeration; BaudRate and
// SetBaudRate only use indices 0..16.
const std::uint32_t kComBaudRates[17] = {110,   300,   600,   1200,   2400,   4800,   9600,   14400, 19200,
                                         38400, 57600, 74880, 115200, 128000, 230400, 256000, 460800};

std::uint32_t TComDCB::flagWord() const
{
    std::uint32_t w;
    // Byte offset 8 skips DCBlength and BaudRate, two 4-byte fields, and copies the bit-field
    // storage as one number without casting the record's pointer.
    std::memcpy(&w, reinterpret_cast<const char*>(this) + 8, 4);
    return w;
}

void TComDCB::setFlagWord(std::uint32_t w)
{
    std::memcpy(reinterpret_cast<char*>(this) + 8, &w, 4);
}

// --- flow objects -------------------------------------------------------------------------------

void TComSoftwareFlow::changed()
{
    // OnChanged is empty on the copies returned by SoftwareFlowValues and HardwareFlowValues, so
    // their setters change only that copy.
    if (OnChanged)
        OnChanged();
}

void TComSoftwareFlow::SetRxFlow(bool v)
{
    // Storing a value that is already there does not call back, so repeated writes of the same
    // setting leave the record untouched.
    if (v != fUseRxFlow) {
        fUseRxFlow = v;
        changed();
    }
}

void TComSoftwareFlow::SetTxFlow(bool v)
{
    if (v != fUseTxFlow) {
        fUseTxFlow = v;
        changed();
    }
}

void TComSoftwareFlow::SetXonChar(std::uint8_t v)
{
    if (v != fXonChar) {
        fXonChar = v;
        changed();
    }
}

void TComSoftwareFlow::SetXoffChar(std::uint8_t v)
{
    if (v != fXoffChar) {
        fXoffChar = v;
        changed();
    }
}

void TComSoftwareFlow::SetTxAfterRxOff(bool v)
{
    if (v != fTxAfterRxOff) {
        fTxAfterRxOff = v;
        changed();
    }
}

void TComHardwareFlow::changed()
{
    if (OnChanged)
        OnChanged();
}

void TComHardwareFlow::SetTxUseCtsFlow(bool v)
{
    if (v != fTxUseCtsFlow) {
        fTxUseCtsFlow = v;
        changed();
    }
}

void TComHardwareFlow::SetTxUseDsrFlow(bool v)
{
    if (v != fTxUseDsrFlow) {
        fTxUseDsrFlow = v;
        changed();
    }
}

void TComHardwareFlow::SetTxDsrSensitivity(bool v)
{
    if (v != fTxDsrSensitivity) {
        fTxDsrSensitivity = v;
        changed();
    }
}

void TComHardwareFlow::SetTxDtrState(TComDtrState v)
{
    // A settings value of 7 cast to TComDtrState stores Com_dtrDisabled, and calls back only if
    // the mode was not already disabled.
    if (v < Com_dtrDisabled || v > Com_dtrHandshake)
        v = Com_dtrDisabled;
    if (v != fTxDtrState) {
        fTxDtrState = v;
        changed();
    }
}

void TComHardwareFlow::SetRxRTSState(TComRtsState v)
{
    if (v < Com_rtsDisabled || v > Com_rtsToggle)
        v = Com_rtsDisabled;
    if (v != fRxRTSState) {
        fRxRTSState = v;
        changed();
    }
}

// --- options ------------------------------------------------------------------------------------

TComOptions::TComOptions()
{
    // The bound lambdas capture this, so each object must bind its own flow objects.
    bindFlows();
}

// The flow objects are not copied: their OnChanged would still write into other's record, so
// bindFlows binds this object's own.
TComOptions::TComOptions(const TComOptions& other)
    : fDCB(other.fDCB), fInQueueSize(other.fInQueueSize), fOutQueueSize(other.fOutQueueSize)
{
    bindFlows();
}

TComOptions& TComOptions::operator=(const TComOptions& other)
{
    // The flow objects and their bindings stay as they are; the next SoftwareFlow() or
    // HardwareFlow() refreshes them from the copied record.
    fDCB = other.fDCB;
    fInQueueSize = other.fInQueueSize;
    fOutQueueSize = other.fOutQueueSize;
    return *this;
}

void TComOptions::bindFlows()
{
    fSoftwareFlow.OnChanged = [this] { softwareFlowChanged(); };
    fHardwareFlow.OnChanged = [this] { hardwareFlowChanged(); };
}

void TComOptions::softwareFlowChanged()
{
    // All five fields are copied whichever setter fired, so the record always matches the whole
    // object.
    fDCB.fInX = fSoftwareFlow.fUseRxFlow;
    fDCB.fOutX = fSoftwareFlow.fUseTxFlow;
    fDCB.fTXContinueOnXoff = fSoftwareFlow.fTxAfterRxOff;
    fDCB.XonChar = char(fSoftwareFlow.fXonChar);
    fDCB.XoffChar = char(fSoftwareFlow.fXoffChar);
}

void TComOptions::hardwareFlowChanged()
{
    fDCB.fOutxCtsFlow = fHardwareFlow.fTxUseCtsFlow;
    fDCB.fOutxDsrFlow = fHardwareFlow.fTxUseDsrFlow;
    fDCB.fDsrSensitivity = fHardwareFlow.fTxDsrSensitivity;
    // The enumerator values are the record's codes: DTR 0..2 and RTS 0..3 both fit the two-bit
    // fields.
    fDCB.fDtrControl = std::uint32_t(fHardwareFlow.fTxDtrState);
    fDCB.fRtsControl = std::uint32_t(fHardwareFlow.fRxRTSState);
}

TComSoftwareFlow TComOptions::SoftwareFlowValues() const
{
    TComSoftwareFlow f;
    f.fUseRxFlow = fDCB.fInX;
    f.fUseTxFlow = fDCB.fOutX;
    f.fTxAfterRxOff = fDCB.fTXContinueOnXoff;
    f.fXonChar = std::uint8_t(fDCB.XonChar);
    f.fXoffChar = std::uint8_t(fDCB.XoffChar);
    return f;
}

TComHardwareFlow TComOptions::HardwareFlowValues() const
{
    TComHardwareFlow f;
    f.fTxUseCtsFlow = fDCB.fOutxCtsFlow;
    f.fTxUseDsrFlow = fDCB.fOutxDsrFlow;
    f.fTxDsrSensitivity = fDCB.fDsrSensitivity;
    // Two bits hold 0..3; DTR has no fourth mode, so 3 reads as disabled, as its setter stores it.
    f.fTxDtrState = fDCB.fDtrControl <= Com_dtrHandshake ? TComDtrState(fDCB.fDtrControl) : Com_dtrDisabled;
    // All four values a two-bit field can hold are TComRtsState enumerators, so no mapping is
    // needed here.
    f.fRxRTSState = TComRtsState(fDCB.fRtsControl);
    return f;
}

TComSoftwareFlow& TComOptions::SoftwareFlow()
{
    TComSoftwareFlow v = SoftwareFlowValues();
    // The fields are written directly, not through the setters, so refreshing from the record
    // fires no OnChanged and writes nothing back.
    fSoftwareFlow.fUseRxFlow = v.fUseRxFlow;
    fSoftwareFlow.fUseTxFlow = v.fUseTxFlow;
    fSoftwareFlow.fTxAfterRxOff = v.fTxAfterRxOff;
    fSoftwareFlow.fXonChar = v.fXonChar;
    fSoftwareFlow.fXoffChar = v.fXoffChar;
    return fSoftwareFlow;
}

TComHardwareFlow& TComOptions::HardwareFlow()
{
    TComHardwareFlow v = HardwareFlowValues();
    fHardwareFlow.fTxUseCtsFlow = v.fTxUseCtsFlow;
    fHardwareFlow.fTxUseDsrFlow = v.fTxUseDsrFlow;
    fHardwareFlow.fTxDsrSensitivity = v.fTxDsrSensitivity;
    fHardwareFlow.fTxDtrState = v.fTxDtrState;
    fHardwareFlow.fRxRTSState = v.fRxRTSState;
    return fHardwareFlow;
}

void TComOptions::Assign(const TComOptions* Source)
{
    if (!Source || Source == this)
        return;
    fDCB = Source->fDCB;
    TComHardwareFlow src = Source->HardwareFlowValues();
    HardwareFlow().SetTxDtrState(src.TxDtrState());
    HardwareFlow().SetRxRTSState(src.RxRTSState());
}

void TComOptions::ApplyComSettings(TComDCB& Dcb) const
{
    Dcb.BaudRate = fDCB.BaudRate;
    // OR-ing in 1 sets fBinary, bit 0, whatever the options hold.
    Dcb.setFlagWord(fDCB.flagWord() | 1u);
    Dcb.XonLim = fDCB.XonLim;
    Dcb.XoffLim = fDCB.XoffLim;
    Dcb.ByteSize = fDCB.ByteSize;
    Dcb.Parity = fDCB.Parity;
    Dcb.StopBits = fDCB.StopBits;
    Dcb.XonChar = fDCB.XonChar;
    Dcb.XoffChar = fDCB.XoffChar;
    Dcb.ErrorChar = fDCB.ErrorChar;
    Dcb.EofChar = fDCB.EofChar;
    Dcb.EvtChar = fDCB.EvtChar;
}

bool TComOptions::GetComSettings(int ComHandle, TComDCB& Dcb) const
{
    // The device's current record supplies the fields that ApplyComSettings then leaves alone.
    if (!readDeviceDcb(ComHandle, Dcb))
        return false;
    ApplyComSettings(Dcb);
    return true;
}

bool TComOptions::SetDefaultComOptions(const QString& ComPortName) const
{
    QString name = ComPortName;
    // For "\\.\COM3" the last '\' is at index 3 and there is no ':', so mid(4) leaves "COM3".
    if (name.startsWith(QLatin1Char('\\'))) {
        const qsizetype cut =
            std::max(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char(':')));
        name = name.mid(cut + 1);
    }
    const QString path = comPortDevicePath(name);
    if (path.isEmpty())
        return false;
    // A fresh record: DCBlength is 28 and every field ApplyComSettings does not write stays zero.
    TComDCB dcb;
    ApplyComSettings(dcb);
    return storeDeviceDefaults(path, dcb);
}

TComBaudRate TComOptions::BaudRate() const
{
    // A stored 9600 matches position 6 and reads Com_br9600; the record's default 0 matches
    // nothing and reads Com_br1200.
    for (int i = 0; i < 17; ++i)
        if (kComBaudRates[i] == fDCB.BaudRate)
            return TComBaudRate(i);
    return Com_br1200;
}

void TComOptions::SetBaudRate(TComBaudRate v)
{
    // Out-of-range values are ignored here, since they would index outside the 17 rates.
    if (v >= Com_br110 && v <= Com_br460800)
        fDCB.BaudRate = kComBaudRates[v];
}

TComParity TComOptions::Parity() const
{
    // The fParity flag is checked first: with it off, a record Parity of 2 still reads Com_pNone.
    if (!fDCB.fParity)
        return Com_pNone;
    switch (fDCB.Parity) {
    case kDcbEvenParity:
        return Com_pEven;
    case kDcbOddParity:
        return Com_pOdd;
    case kDcbMarkParity:
        return Com_pMark;
    // kDcbNoParity, and any code above 3, read as no parity.
    default:
        return Com_pNone;
    }
}

void TComOptions::SetParity(TComParity v)
{
    switch (v) {
    case Com_pNone:
        fDCB.fParity = 0;
        fDCB.Parity = kDcbNoParity;
        break;
    case Com_pEven:
        fDCB.fParity = 1;
        fDCB.Parity = kDcbEvenParity;
        break;
    case Com_pOdd:
        fDCB.fParity = 1;
        fDCB.Parity = kDcbOddParity;
        break;
    case Com_pMark:
        fDCB.fParity = 1;
        fDCB.Parity = kDcbMarkParity;
        break;
    default:
        break;
    }
}

TComDataBits TComOptions::DataBits() const
{
    // Any other size, 6 for example, reads as eight data bits.
    switch (fDCB.ByteSize) {
    case 5:
        return Com_dbFive;
    case 7:
        return Com_dbSeven;
    default:
        return Com_dbEight;
    }
}

void TComOptions::SetDataBits(TComDataBits v)
{
    switch (v) {
    case Com_dbFive:
        fDCB.ByteSize = 5;
        break;
    case Com_dbSeven:
        fDCB.ByteSize = 7;
        break;
    case Com_dbEight:
        fDCB.ByteSize = 8;
        break;
    default:
        break;
    }
}

TComStopBits TComOptions::StopBits() const
{
    // Record code 0 is one stop bit, 1 one and a half and 2 two; the enumerator values equal these
    // codes.
    switch (fDCB.StopBits) {
    case 1:
        return Com_sbOneAndHalf;
    case 2:
        return Com_sbTwo;
    default:
        return Com_sbOne;
    }
}

void TComOptions::SetStopBits(TComStopBits v)
{
    // The cast relies on Com_sbOneAndHalf and Com_sbTwo being 1 and 2, the record's codes.
    fDCB.StopBits = (v == Com_sbOneAndHalf || v == Com_sbTwo) ? std::uint8_t(v) : 0;
}

std::int32_t TComOptions::clampQueueSize(std::int32_t v)
{
    if (v < kMinQueueSize)
        return kMinQueueSize;
    if (v > kMaxQueueSize)
        return kMaxQueueSize;
    // Rounds up to a multiple of 256: 300 gives (300 + 255) / 256 * 256 = 512, 65000 gives 65024,
    // and 65536 stays 65536.
    return (v + 255) / 256 * 256;
}

} // namespace kestra
