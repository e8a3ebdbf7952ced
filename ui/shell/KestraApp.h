// The application: its default error handler, the start-up sequence and the objects that live for
// the whole run. apps/kestra-terminal's main() is RunKestraTerminal().
#pragma once

#include "connections/ComOptions.h"

#include <QApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestra {

class TKestraTerminal;
class TSelectComPortDlg;

// An exception that leaves an event handler ends up here: its message is shown in a box and the
// window stays usable.
class TKestraApplication : public QApplication {
    Q_OBJECT
public:
    TKestraApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* e) override;
};

// The objects created at start-up beside the main window that live for the whole run.
struct TApplicationObjects {
    TKestraTerminal* KestraTerminal = nullptr;
    TSelectComPortDlg* SelectComPortDlg = nullptr;
};
TApplicationObjects& ApplicationObjects();

// What --connect takes: "COMn", a device path, or "tcp:HOST:PORT".
struct TConnectTarget {
    bool tcp = false;
    QString portName; // serial
    QString host, port;
};
// False when the text is none of the three forms.
bool ParseConnectTarget(const QString& text, TConnectTarget& target);

// A serial line format as "8N1": data bits 5, 7 or 8, parity N, E, O or M, stop bits 1, 1.5 or 2
// (any case). False when the text is not one.
struct TSerialLineFormat {
    TComDataBits DataBits = Com_dbEight;
    TComParity Parity = Com_pNone;
    TComStopBits StopBits = Com_sbOne;
};
bool ParseSerialLineFormat(const QString& text, TSerialLineFormat& format);

// What the command line asks for. It is read before the window toolkit starts, so that --help,
// --version and a usage error work without a display; the toolkit's own options (-platform,
// -style, ...) are left for it.
struct TCommandLine {
    enum TAction { cla_Run, cla_Help, cla_Version, cla_UsageError };
    TAction Action = cla_Run;
    QString Error; // cla_UsageError: what was wrong
    bool Demo = false;
    bool HasTarget = false;
    TConnectTarget Target;
    std::optional<TComBaudRate> Baud;
    std::optional<TSerialLineFormat> Line;
};
// args: the arguments after the program's name.
TCommandLine ParseCommandLine(const QStringList& args);
// The text of --help (also the man page's source).
QString CommandLineUsage();

// Puts --baud and --line onto the serial settings (they are kept like a choice made in Terminal
// Settings) and opens the --connect target; errors go to the default error handler.
void ConnectFromCommandLine(TKestraTerminal& window, const TCommandLine& commandLine);

// Starts kestra-board-sim from binFolder on a free loopback port; the port, or 0 on failure.
// The board ends when `board` is destroyed or killed, or when this process ends (it watches its
// standard input).
int StartSimulatedBoard(QProcess& board, const QString& binFolder, QString* error);

// The application's name ("Kestra Terminal", also the title of its message boxes). No display
// name is set: the window system would add it to every window title ("… — Kestra Terminal"),
// while the main window's caption already begins with it.
void SetApplicationNames();

// The whole program: start-up, the event loop until the main window closes, shut-down.
int RunKestraTerminal(int argc, char** argv);

} // namespace kestra
