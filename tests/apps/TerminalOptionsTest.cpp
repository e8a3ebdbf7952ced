// kestra-terminal's command line: what each argument list asks for, and --baud/--line reaching the
// serial device that --connect opens.
#include "LinkPeers.h"
#include "TestSupport.h"
#include "shell/KestraApp.h"
#include "shell/Unit1.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace kestra;
using namespace kestra::test;

TEST(TerminalCommandLine, ReadsOptionsAndRefusesWhatItCannotUse)
{
    using A = TCommandLine::TAction;
    struct Case {
        QStringList args;
        A action;
        std::optional<TComBaudRate> baud;
        const char* line; // "" when --line is not given
    } cases[] = {
        {{}, A::cla_Run, {}, ""},
        {{"--connect", "/dev/ttyUSB0", "--baud", "115200", "--line", "7E2"}, A::cla_Run, Com_br115200, "7E2"},
        {{"--line=8n1.5", "--connect=COM3", "--baud=74880"}, A::cla_Run, Com_br74880, "8N1.5"},
        {{"--connect", "COM3", "--line", "5M1"}, A::cla_Run, {}, "5M1"},
        {{"--connect", "COM3", "--line", "8O1"}, A::cla_Run, {}, "8O1"},
        // The window toolkit's own options are left for it.
        {{"-platform", "offscreen", "--style=Fusion", "-reverse", "--demo"}, A::cla_Run, {}, ""},
        {{"--demo", "-h"}, A::cla_Help, {}, ""},
        {{"--version", "--bogus"}, A::cla_Version, {}, ""},
        {{"-v"}, A::cla_Version, {}, ""},
        // Usage errors.
        {{"--baud", "115200"}, A::cla_UsageError, {}, ""},
        {{"--demo", "--line", "8N1"}, A::cla_UsageError, {}, ""},
        {{"--connect", "tcp:127.0.0.1:2323", "--baud", "9600"}, A::cla_UsageError, {}, ""},
        {{"--connect", "COM1", "--baud", "1234"}, A::cla_UsageError, {}, ""},
        {{"--connect", "COM1", "--baud", "-9600"}, A::cla_UsageError, {}, ""},
        {{"--connect", "COM1", "--baud"}, A::cla_UsageError, {}, ""},
        {{"--connect", "COM1", "--line", "6N1"}, A::cla_UsageError, {}, ""},
        {{"--connect", "COM1", "--line", "8X1"}, A::cla_UsageError, {}, ""},
        {{"--connect", "COM1", "--line", "8N3"}, A::cla_UsageError, {}, ""},
        {{"--connect", "ttyUSB0"}, A::cla_UsageError, {}, ""},
        {{"--connect"}, A::cla_UsageError, {}, ""},
        {{"--demo=yes"}, A::cla_UsageError, {}, ""},
        {{"-platform"}, A::cla_UsageError, {}, ""},
        {{"stray.forth"}, A::cla_UsageError, {}, ""},
    };
    const char* bitsText[] = {"5", "7", "8"};
    const char* parityText[] = {"N", "E", "O", "M"};
    const char* stopText[] = {"1", "1.5", "2"};
    for (const Case& c : cases) {
        const QString what = c.args.join(u' ');
        const TCommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.Action, c.action) << qPrintable(what);
        EXPECT_EQ(cl.Action == A::cla_UsageError, !cl.Error.isEmpty()) << qPrintable(what);
        if (c.action != A::cla_Run)
            continue;
        EXPECT_EQ(cl.Baud, c.baud) << qPrintable(what);
        QString line;
        if (cl.Line)
            line = QString::fromLatin1(bitsText[cl.Line->DataBits]) + parityText[cl.Line->Parity] +
                   stopText[cl.Line->StopBits];
        EXPECT_EQ(line, QString::fromLatin1(c.line)) << qPrintable(what);
    }
}

// --connect with --baud and --line on a real tty: the settings are the window's serial options and
// are on the device when the port opens.
TEST(TerminalCommandLine, BaudAndLineReachTheSerialDevice)
{
    SocatPair pair;
    ASSERT_TRUE(pair.ok());
    QStringList errors;
    TKestraTerminal::ErrorSink() = [&](const QString& m) { errors << m; };
    TKestraTerminal window;

    const TCommandLine cl = ParseCommandLine({"--connect", pair.a(), "--baud", "115200", "--line", "7E2"});
    ASSERT_EQ(cl.Action, TCommandLine::cla_Run) << qPrintable(cl.Error);
    ConnectFromCommandLine(window, cl);
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join(u'\n'));
    EXPECT_TRUE(window.ConnectionMod.IsConnected());
    EXPECT_EQ(window.windowTitle(), QString::fromLatin1(TKestraTerminal::kCaption) + " [" + pair.a() + "]");

    const TComOptions& o = window.Options.ComPortOptions;
    EXPECT_EQ(o.BaudRate(), Com_br115200);
    EXPECT_EQ(o.DataBits(), Com_dbSeven);
    EXPECT_EQ(o.Parity(), Com_pEven);
    EXPECT_EQ(o.StopBits(), Com_sbTwo);

    const int probe = ::open(pair.a().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (probe >= 0) { // root may open past the exclusive mark
        // A pty keeps the speed and the stop bits; it has no character size or parity of its own.
        termios2 t{};
        ASSERT_EQ(::ioctl(probe, TCGETS2, &t), 0);
        EXPECT_EQ(t.c_ospeed, 115200u);
        EXPECT_TRUE(t.c_cflag & CSTOPB);
        ::close(probe);
    }
    window.ConnectionMod.ClosePort();
    EXPECT_TRUE(waitUntil([&] { return !window.ConnectionMod.IsActive(); }, 10000));
    TKestraTerminal::ErrorSink() = nullptr;
}
