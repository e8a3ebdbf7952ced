// termios2 (asm/termbits.h) rather than <termios.h>: it carries any baud rate through BOTHER. The
// two headers cannot be mixed, so this file is the only one that touches the tty's settings.
#include "ComRxOptions.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace kestra {

namespace {

struct ComRange {
    int first;
    const char* device;
};
// COMn ranges, 32 ports each.
constexpr ComRange kComRanges[] = {
    {1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}, {97, "/dev/ttyAMA"}};

// Retries the ioctl while a signal interrupts it; true only when the kernel filled t. Any other
// errno (ENOTTY for a non-tty) ends the loop and is left in errno.
bool getTermios(int fd, termios2& t)
{
    int r;
    do
        r = ::ioctl(fd, TCGETS2, &t);
    while (r < 0 && errno == EINTR);
    return r == 0;
}

bool setTermios(int fd, const termios2& t)
{
    int r;
    do
        r = ::ioctl(fd, TCSETS2, &t);
    while (r < 0 && errno == EINTR);
    return r == 0;
}

// The ioctl's result is not checked, so the caller never learns whether the line changed.
void setModemLine(int fd, int bit, bool on)
{
    // A pty answers ENOTTY: a line that cannot be driven is not a failure of the port.
    ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit);
}

// A pseudo-terminal has no wire: its driver always reports 8 bits without parity, whatever was asked.
bool isPseudoTerminal(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= 128 && m <= 143; // Unix98 pty masters and slaves
}

// Any value outside 5..7 falls to CS8. The values 0 and 9 both give eight bits, so callers need
// not validate first.
tcflag_t sizeFlag(int bits)
{
    switch (bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

} // namespace

// Worked example: "\\.\com40" loses the prefix, matches "COM" case-insensitively and gives digits
// "40". The loop then picks ttyUSB, with 40 - 33 = 7, so the result is "/dev/ttyUSB7".
QString comPortDevicePath(const QString& portName)
{
    QString name = portName;
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name = name.mid(4);
    if (name.startsWith(QLatin1Char('/')))
        return name;
    if (!name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return {};
    bool ok = false;
    const QString digits = name.mid(3);
    // Requiring a digit first refuses a sign or space before the number, which toInt alone would
    // accept.
    if (digits.isEmpty() || !digits.front().isDigit())
        return {};
    const int n = digits.toInt(&ok);
    if (!ok || n < 1 || n > 128)
        return {};
    // Scanning from the highest range down, the first range whose start is at most n wins. COM64
    // gives ttyUSB31 and COM65 gives ttyACM0.
    for (int i = 3; i >= 0; --i)
        if (n >= kComRanges[i].first)
            return QString::fromLatin1(kComRanges[i].device) + QString::number(n - kComRanges[i].first);
    return {};
}

// The round trip "digits == number(k)" refuses leading zeros and trailing text. "/dev/ttyS01" and
// "/dev/ttyACM3x" give empty; "/dev/ttyACM3" gives COM68. "/dev/ttyS" cannot match "/dev/ttyUSB…"
// because the characters after "tty" differ.
QString comPortNameForDevice(const QString& devicePath)
{
    for (const ComRange& r : kComRanges) {
        const QString prefix = QString::fromLatin1(r.device);
        if (!devicePath.startsWith(prefix))
            continue;
        const QString digits = devicePath.mid(prefix.size());
        bool ok = false;
        const int k = digits.toInt(&ok);
        if (ok && k >= 0 && k < 32 && digits == QString::number(k))
            return QStringLiteral("COM") + QString::number(r.first + k);
    }
    return {};
}

TComLineSettings toLineSettings(const TComDCB& dcb)
{
    TComLineSettings s;
    s.speed = dcb.BaudRate ? dcb.BaudRate : 1200;
    s.dataBits = (dcb.ByteSize >= 5 && dcb.ByteSize <= 8) ? dcb.ByteSize : 8;
    if (dcb.fParity) {
        switch (dcb.Parity) {
        case kDcbOddParity:
            s.parity = s.parityOdd = true;
            break;
        case kDcbEvenParity:
            s.parity = true;
            break;
        case kDcbMarkParity:
            s.parity = s.parityOdd = s.parityStick = true;
            break;
        // Parity codes outside the four handled ones leave parity off even with fParity set.
        case 4: // space
            s.parity = s.parityStick = true;
            break;
        default:
            break;
        }
    }
    // Both 1 (one and a half) and 2 set two stop bits. Only 0 gives one.
    s.twoStopBits = dcb.StopBits != 0;
    s.xonXoffOut = dcb.fOutX;
    s.xonXoffIn = dcb.fInX;
    s.startChar = std::uint8_t(dcb.XonChar);
    s.stopChar = std::uint8_t(dcb.XoffChar);
    s.rtsCts = dcb.fOutxCtsFlow || dcb.fRtsControl == Com_rtsHandshake;
    // INPCK is asked for only with parity on. Without parity there is nothing for it to check.
    s.checkInputErrors = dcb.fErrorChar && s.parity;
    s.dropNuls = dcb.fNull;
    s.dtr = (dcb.fDtrControl == Com_dtrEnabled || dcb.fDtrControl == Com_dtrHandshake)
                ? TComLineAtOpen::Raised
                : TComLineAtOpen::Dropped;
    s.rts = dcb.fRtsControl == Com_rtsEnabled || dcb.fRtsControl == Com_rtsHandshake
                ? TComLineAtOpen::Raised
                : TComLineAtOpen::Dropped;
    return s;
}

bool applyLineSettings(int fd, const TComLineSettings& s)
{
    // Starting from the device's current termios2 keeps every flag that the masks below do not
    // clear.
    termios2 t{};
    if (!getTermios(fd, t))
        return false;

    // Clearing all input translation and flow bits first means only the requested ones end up set.
    // A byte then reaches the reader unchanged, CR and NUL included.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                           INPCK | IGNPAR | IUCLC | IMAXBEL);
    if (s.xonXoffOut)
        t.c_iflag |= IXON;
    if (s.xonXoffIn)
        t.c_iflag |= IXOFF;
    if (s.checkInputErrors)
        t.c_iflag |= INPCK;
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);

    // CBAUD and CIBAUD are cleared and BOTHER is set, so the kernel takes c_ospeed as a literal
    // rate. A rate such as 74880 needs no Bxxx constant this way.
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
    t.c_cflag |= sizeFlag(s.dataBits) | CREAD | CLOCAL | BOTHER;
    if (s.parity)
        t.c_cflag |= PARENB;
    if (s.parityOdd)
        t.c_cflag |= PARODD;
    if (s.parityStick)
        t.c_cflag |= CMSPAR;
    if (s.twoStopBits)
        t.c_cflag |= CSTOPB;
    if (s.rtsCts)
        t.c_cflag |= CRTSCTS;
    t.c_ospeed = t.c_ispeed = s.speed; // CIBAUD 0: input speed follows output

    t.c_cc[VSTART] = s.startChar;
    t.c_cc[VSTOP] = s.stopChar;
    // With VMIN and VTIME both 0, a read returns at once with whatever is buffered, possibly
    // nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    if (!setTermios(fd, t))
        return false;

    // The driver takes what it can; check that it kept the character format (a UART without mark
    // parity or 5-bit characters drops those bits silently).
    termios2 back{};
    // The format is read back after the set because TCSETS2 can succeed while the driver drops
    // bits it does not support.
    if (!getTermios(fd, back))
        return false;
    const tcflag_t format = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    // Pseudo-terminals skip the comparison, since they report 8N1 whatever was set.
    if (!isPseudoTerminal(fd) && (back.c_cflag & format) != (t.c_cflag & format))
        return false;

    // The modem lines change only after the format was accepted. When the function returns false,
    // DTR and RTS stay as the open left them.
    setModemLine(fd, TIOCM_DTR, s.dtr == TComLineAtOpen::Raised);
    setModemLine(fd, TIOCM_RTS, s.rts == TComLineAtOpen::Raised);
    return true;
}

bool readDeviceDcb(int fd, TComDCB& dcb)
{
    termios2 t{};
    if (!getTermios(fd, t))
        return false;
    dcb.BaudRate = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        dcb.ByteSize = 5;
        break;
    case CS6:
        dcb.ByteSize = 6;
        break;
    case CS7:
        dcb.ByteSize = 7;
        break;
    default:
        dcb.ByteSize = 8;
        break;
    }
    dcb.fBinary = 1;
    dcb.fParity = (t.c_cflag & PARENB) != 0;
    if (!(t.c_cflag & PARENB))
        dcb.Parity = kDcbNoParity;
    else if (t.c_cflag & CMSPAR)
        dcb.Parity = (t.c_cflag & PARODD) ? kDcbMarkParity : 4;
    else
        dcb.Parity = (t.c_cflag & PARODD) ? kDcbOddParity : kDcbEvenParity;
    // CSTOPB reads back as 2, so a record stored with 1 returns as 2.
    dcb.StopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    dcb.fOutX = (t.c_iflag & IXON) != 0;
    dcb.fInX = (t.c_iflag & IXOFF) != 0;
    dcb.XonChar = char(t.c_cc[VSTART]);
    dcb.XoffChar = char(t.c_cc[VSTOP]);
    dcb.fOutxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    // With CRTSCTS set, RTS is reported as handshake. Otherwise the live line level below decides,
    // and if TIOCMGET fails, RTS reads as disabled and the record's fDtrControl is left untouched.
    dcb.fRtsControl = (t.c_cflag & CRTSCTS) ? Com_rtsHandshake : Com_rtsDisabled;
    int lines = 0;
    if (::ioctl(fd, TIOCMGET, &lines) == 0) {
        dcb.fDtrControl = (lines & TIOCM_DTR) ? Com_dtrEnabled : Com_dtrDisabled;
        if (!(t.c_cflag & CRTSCTS))
            dcb.fRtsControl = (lines & TIOCM_RTS) ? Com_rtsEnabled : Com_rtsDisabled;
    }
    return true;
}

bool storeDeviceDefaults(const QString& devicePath, const TComDCB& dcb)
{
    const QByteArray path = devicePath.toLocal8Bit();
    // O_NOCTTY stops the tty from becoming the process's controlling terminal. O_NONBLOCK keeps
    // the open from waiting for carrier.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The descriptor is closed whatever applyLineSettings returned, so a rejected setting leaks
    // nothing.
    const bool ok = applyLineSettings(fd, toLineSettings(dcb));
    ::close(fd);
    return ok;
}

} // namespace kestra
