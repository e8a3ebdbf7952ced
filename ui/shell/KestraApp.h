// The application: its default error handler, the start-up sequence and the objects that live for
// the whole run. apps/kestra-terminal's main() is RunKestraTerminal().
#pragma once

#include <QApplication>
#include <QProcess>
#include <QString>

#include <memory>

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

// Starts kestra-board-sim from binFolder on a free loopback port; the port, or 0 on failure.
// The board ends when `board` is destroyed or killed, or when this process ends (it watches its
// standard input).
int StartSimulatedBoard(QProcess& board, const QString& binFolder, QString* error);

// The whole program: start-up, the event loop until the main window closes, shut-down.
int RunKestraTerminal(int argc, char** argv);

} // namespace kestra
