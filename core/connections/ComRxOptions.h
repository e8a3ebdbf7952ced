// How a device control block (TComDCB) is put onto a Linux tty, and which device a port name means.
//
// toLineSettings() is the one place that decides the mapping; the table below lists every setting
// that termios cannot express as the record means it, and what is done instead.
//
// | record setting                        | on Linux                                                   |
// |---------------------------------------|------------------------------------------------------------|
// | BaudRate (any value)                  | termios2 BOTHER, so 74880, 128000, 256000 work as well     |
// | BaudRate 0 (a fresh record)           | 1200, the rate the options read back as (0 would hang up)  |
// | ByteSize other than 5..8 (0 fresh)    | 8 data bits, as the options read it back                   |
// | StopBits 1 (one and a half)           | 2 stop bits: termios has only CSTOPB                       |
// | Parity mark                           | PARENB + PARODD + CMSPAR                                   |
// | Parity flag on with code 4 (space)    | PARENB + CMSPAR (not reachable through the options)        |
// | fOutxCtsFlow, fRtsControl handshake   | CRTSCTS, which always covers both directions on Linux     |
// | fOutxDsrFlow, fDsrSensitivity         | not expressible: ignored                                   |
// | fDtrControl handshake                 | not expressible: DTR raised at open                        |
// | fRtsControl toggle                    | not expressible: RTS dropped at open (toggle's idle level) |
// | fTXContinueOnXoff                     | not expressible: Linux always keeps sending after IXOFF    |
// | XonLim, XoffLim                       | not expressible: the kernel picks its own thresholds       |
// | fNull (discard received NULs)         | done by the receive thread, which drops the 0 bytes        |
// | fErrorChar + ErrorChar                | INPCK: a byte with a parity/framing error arrives as NUL   |
// | fAbortOnError                         | nothing to do: Linux never holds I/O after a line error    |
// | EofChar, EvtChar                      | no effect in binary mode on either system                  |
// | fBinary                               | always on: raw mode (no echo, no line editing, no signals) |
// | In/Out queue sizes                    | not expressible: the tty layer's buffers are fixed         |
// | read time-outs all zero               | VMIN 0, VTIME 0, non-blocking descriptor                   |
//
// A port also opens with CLOCAL (carrier detect does not gate reads or opens) and CREAD.
// Opening any tty raises DTR and RTS for a moment before the settings take hold; Linux offers no
// way to open a port without that.
#pragma once

#include "ComOptions.h"

#include <QString>

#include <cstdint>

namespace kestra {

// The device of a port name: "COM1".."COM128" (any case, optionally after the "\\.\" prefix) as
// COM1-32 = /dev/ttyS0-31, COM33-64 = /dev/ttyUSB0-31, COM65-96 = /dev/ttyACM0-31,
// COM97-128 = /dev/ttyAMA0-31; an absolute path is the device itself. Empty for anything else.
QString comPortDevicePath(const QString& portName);

// The reverse for a device path: "COMn" when the path is one of the mapped devices, else empty.
QString comPortNameForDevice(const QString& devicePath);

// Line states a port is left in after it was opened.
enum class TComLineAtOpen { Raised, Dropped };

// What a record asks of a tty, after the mapping of the table above.
struct TComLineSettings {
    std::uint32_t speed = 1200;
    int dataBits = 8; // 5..8
    bool parity = false;
    bool parityOdd = false;
    bool parityStick = false; // CMSPAR: mark (with parityOdd) or space
    bool twoStopBits = false;
    bool xonXoffOut = false; // IXON: obey XON/XOFF from the peer
    bool xonXoffIn = false;  // IXOFF: send XON/XOFF when our buffer fills
    std::uint8_t startChar = 0;
    std::uint8_t stopChar = 0;
    bool rtsCts = false;
    bool checkInputErrors = false; // INPCK
    bool dropNuls = false;         // done in user space
    TComLineAtOpen dtr = TComLineAtOpen::Dropped;
    TComLineAtOpen rts = TComLineAtOpen::Dropped;
};

TComLineSettings toLineSettings(const TComDCB& dcb);

// Puts the settings onto the tty fd (raw mode, termios2) and checks that the driver kept the
// character format. False when the device is not a tty or rejects them.
bool applyLineSettings(int fd, const TComLineSettings& s);

// Reads the tty's current settings as a record (false when fd is not a tty).
bool readDeviceDcb(int fd, TComDCB& dcb);

// Opens the device, applies the record's line settings and closes it again, leaving them as the
// device's settings. False when the device cannot be opened or rejects the settings.
bool storeDeviceDefaults(const QString& devicePath, const TComDCB& dcb);

} // namespace kestra
