/*
 * Starts the program. The command line is parsed first; help, version and usage errors are printed
 * before any application object exists. Otherwise the application is created with the Glow style,
 * then the main window with its feature modules and the select-port dialog. The window then
 * connects as asked, either to a target from the command line or to a simulated board run as a
 * child process, and the event loop runs. Afterwards the shared object pointers are cleared, the
 * dialog and the window are destroyed, and the board is stopped.
 */
#include "KestraApp.h"

#include "GlowStyle.h"
#include "tools/TerminalTools.h"
#include "Unit1.h"
#include "blocks/BlockManager.h"
#include "blocks/BlockTransferModule.h"
#include "editor/CodeEditorModule.h"
#include "ftp/FtpModule.h"
#include "session/TerminalSession.h"
#include "connections/SelectComPort.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace kestra {

TKestraApplication::TKestraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// Every event delivery passes here. An exception from a handler is shown over the active window
// and the event counts as unhandled, instead of leaving the event loop.
bool TKestraApplication::notify(QObject* receiver, QEvent* e)
{
    try {
        return QApplication::notify(receiver, e);
    } catch (const std::exception& ex) {
        TKestraTerminal::ShowException(QString::fromUtf8(ex.what()), activeWindow());
    } catch (...) {
        TKestraTerminal::ShowException(QStringLiteral("Unexpected error."), activeWindow());
    }
    return false;
}

TApplicationObjects& ApplicationObjects()
{
    static TApplicationObjects objects;
    return objects;
}

bool ParseConnectTarget(const QString& text, TConnectTarget& target)
{
    // Reset first, so a failed parse leaves no fields from an earlier one.
    target = {};
    if (text.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive)) {
        const QString rest = text.mid(4);
        // The last colon separates the port, so "tcp:[::1]:4000" gives host "::1" and port "4000".
        // An empty host or an empty port is rejected; the port is not checked to be a number.
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0 || colon == rest.size() - 1)
            return false;
        target.tcp = true;
        target.host = rest.left(colon);
        target.port = rest.mid(colon + 1);
        if (target.host.startsWith(QLatin1Char('[')) && target.host.endsWith(QLatin1Char(']')))
            target.host = target.host.mid(1, target.host.size() - 2);
        return true;
    }
    // COM names match in any case ("com3"). Anything starting with "/" is taken as a device path
    // without checking that it exists.
    static const QRegularExpression com(QStringLiteral("^COM[0-9]+$"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (com.match(text).hasMatch() || text.startsWith(QLatin1Char('/'))) {
        target.portName = text;
        return true;
    }
    return false;
}

bool ParseSerialLineFormat(const QString& text, TSerialLineFormat& format)
{
    // "7e2" gives seven data bits, even parity and two stop bits; "1.5" must be written as it
    // stands.
    static const QRegularExpression form(QStringLiteral("^([578])([NEOM])(1|1\\.5|2)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    const QChar bits = m.captured(1).at(0);
    format.DataBits = bits == u'5' ? Com_dbFive : bits == u'7' ? Com_dbSeven : Com_dbEight;
    switch (m.captured(2).at(0).toUpper().unicode()) {
    case u'E':
        format.Parity = Com_pEven;
        break;
    case u'O':
        format.Parity = Com_pOdd;
        break;
    case u'M':
        format.Parity = Com_pMark;
        break;
    // Only "N" reaches here, since the pattern allows no other letter.
    default:
        format.Parity = Com_pNone;
    }
    const QString stop = m.captured(3);
    format.StopBits = stop == u"1.5" ? Com_sbOneAndHalf : stop == u"2" ? Com_sbTwo : Com_sbOne;
    return true;
}

namespace {

// The rates of the Terminal Settings list, "110, 300, ...", broken before a line would pass `width`
// characters; each further line starts with `indent`.
QString baudRateList(int width = 1000, const QString& indent = QString())
{
    // Starts with one empty line, so lines.last() is always valid.
    QStringList lines{QString()};
    for (std::uint32_t r : kComBaudRates) {
        const QString item = QString::number(r);
        QString& line = lines.last();
        // The 2 counts the space and the comma added with the item. Width 1000 keeps the list on
        // one line.
        if (!line.isEmpty() && line.size() + 2 + item.size() > width)
            lines << QString();
        if (!lines.last().isEmpty())
            lines.last() += u' ';
        lines.last() += item + u',';
    }
    // Drops the comma after the last rate.
    lines.last().chop(1);
    // Each continuation line starts with the indent, so wrapped rates line up under the first one.
    return lines.join(u'\n' + indent);
}

// The window toolkit's own options and whether each takes a value; they may come with one dash or
// two, and the toolkit takes them out of the arguments itself.
struct TToolkitOption {
    const char* name;
    bool takesValue;
};
constexpr TToolkitOption kToolkitOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"display", true},         {"geometry", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"style", true},           {"stylesheet", true},
    {"reverse", false},        {"nograb", false},
    {"dograb", false},         {"sync", false},
    {"widgetcount", false},
};

// How many arguments from args[i] on form a toolkit option (0: none).
int toolkitOptionLength(const QStringList& args, qsizetype i)
{
    QString a = args[i];
    if (!a.startsWith(u'-'))
        return 0;
    // One dash or two both match: "-platform xcb", "--platform=xcb".
    a = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype eq = a.indexOf(u'=');
    const bool valueAttached = eq >= 0;
    if (valueAttached)
        a.truncate(eq);
    for (const TToolkitOption& o : kToolkitOptions) {
        if (a != QLatin1String(o.name))
            continue;
        // A flag given a value, such as "-reverse=1", is no toolkit option and is later reported
        // as unknown.
        if (!o.takesValue)
            return valueAttached ? 0 : 1;
        if (valueAttached)
            return 1;
        // An option that needs a value but comes last has none, so it is reported as unknown.
        return i + 1 < args.size() ? 2 : 0;
    }
    return 0;
}

} // namespace

TCommandLine ParseCommandLine(const QStringList& args)
{
    TCommandLine cl;
    // Sets the error and returns a copy; callers return it at once, so parsing stops at the first
    // error.
    auto fail = [&cl](const QString& why) {
        cl.Action = TCommandLine::cla_UsageError;
        cl.Error = why;
        return cl;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name = args[i];
        QString value;
        bool hasValue = false;
        // Only double-dash arguments are split at "=": "--baud=115200" gives name "--baud" and
        // value "115200".
        if (name.startsWith(QLatin1String("--")) && name.contains(u'=')) {
            value = name.mid(name.indexOf(u'=') + 1);
            name.truncate(name.indexOf(u'='));
            hasValue = true;
        }
        // With no value attached, the next argument is consumed as the value, whatever it looks
        // like; "--connect --demo" takes "--demo" as the target.
        auto takeValue = [&] {
            if (!hasValue && i + 1 < args.size()) {
                value = args[++i];
                hasValue = true;
            }
            return hasValue;
        };
        // Help and version return at once and ignore the arguments after them; an error in an
        // earlier argument has already returned.
        if (name == u"-h" || name == u"--help") {
            cl.Action = TCommandLine::cla_Help;
            return cl;
        }
        if (name == u"-v" || name == u"--version") {
            cl.Action = TCommandLine::cla_Version;
            return cl;
        }
        if (name == u"--demo" && !hasValue) {
            cl.Demo = true;
        } else if (name == u"--connect") {
            if (!takeValue() || !ParseConnectTarget(value, cl.Target))
                return fail(QStringLiteral("--connect takes COMn, /dev/... or tcp:HOST:PORT"));
            cl.HasTarget = true;
        } else if (name == u"--baud") {
            bool ok = false;
            // With no value, the rate is 0 and ok stays false, so the parse fails.
            const uint rate = takeValue() ? value.toUInt(&ok) : 0;
            const auto* found = std::find(std::begin(kComBaudRates), std::end(kComBaudRates), rate);
            if (!ok || found == std::end(kComBaudRates))
                return fail(QStringLiteral("--baud takes one of %1").arg(baudRateList()));
            // The baud rate is stored as its position in kComBaudRates.
            cl.Baud = TComBaudRate(found - std::begin(kComBaudRates));
        } else if (name == u"--line") {
            TSerialLineFormat format;
            if (!takeValue() || !ParseSerialLineFormat(value, format))
                return fail(
                    QStringLiteral("--line takes data bits, parity and stop bits such as 8N1 or 7E2"));
            cl.Line = format;
        } else if (const int n = toolkitOptionLength(args, i)) {
            // The loop's own ++i adds the last step: "-platform xcb" gives n = 2 and skips "xcb".
            i += n - 1;
        } else {
            return fail(QStringLiteral("unknown argument \"%1\"").arg(args[i]));
        }
    }
    // Checked after every argument, so order does not matter: "--baud 9600 --connect COM3" passes,
    // while a tcp target fails.
    if ((cl.Baud || cl.Line) && (!cl.HasTarget || cl.Target.tcp))
        return fail(QStringLiteral("--baud and --line are for a serial --connect target"));
    return cl;
}

QString CommandLineUsage()
{
    // The rate list is wrapped at 58 characters and indented 20 spaces to match the description
    // column.
    return QStringLiteral(
               "Usage: kestra-terminal [OPTION]...\n"
               "A terminal and development companion for the Kestra Forth system on Propeller boards.\n"
               "\n"
               "Options:\n"
               "  --connect TARGET  connect at start to TARGET: COMn, a serial device path\n"
               "                    (/dev/ttyUSB0) or tcp:HOST:PORT\n"
               "  --baud N          the serial target's baud rate, one of\n"
               "                    %1\n"
               "  --line FORMAT     the serial target's data bits (5, 7, 8), parity (N, E, O, M)\n"
               "                    and stop bits (1, 1.5, 2), such as 8N1 or 7E2\n"
               "  --demo            start the simulated board on a free loopback port and\n"
               "                    connect to it\n"
               "  -h, --help        show this help and exit\n"
               "  -v, --version     show the version and exit\n"
               "\n"
               "--baud and --line change the serial settings of Terminal Settings, which are\n"
               "kept at close like any other change. The window toolkit's own options\n"
               "(-platform NAME, -style NAME, ...) are passed on to it.\n"
               "\n"
               "Settings live in $XDG_CONFIG_HOME/Orvalin/Config (else ~/.config/Orvalin/Config).\n")
        .arg(baudRateList(58, QString(20, u' ')));
}

void ConnectFromCommandLine(TKestraTerminal& window, const TCommandLine& commandLine)
{
    // Serial settings are applied even without a target, so they are kept at close like any other
    // change.
    TComOptions& serial = window.Options.ComPortOptions;
    if (commandLine.Baud)
        serial.SetBaudRate(*commandLine.Baud);
    if (commandLine.Line) {
        serial.SetDataBits(commandLine.Line->DataBits);
        serial.SetParity(commandLine.Line->Parity);
        serial.SetStopBits(commandLine.Line->StopBits);
    }
    if (!commandLine.HasTarget)
        return;
    window.RunCommand([&] {
        if (commandLine.Target.tcp)
            window.ConnectTcp(commandLine.Target.host, commandLine.Target.port);
        else
            window.ConnectCom(commandLine.Target.portName);
    });
}

int StartSimulatedBoard(QProcess& board, const QString& binFolder, QString* error)
{
    // The board program is looked for in the given folder.
    board.setProgram(binFolder + QStringLiteral("/kestra-board-sim"));
    // The board is asked to exit when its input closes. Separate channels keep the PORT line on
    // standard output and the board's messages on standard error for the error text.
    board.setArguments({QStringLiteral("--exit-on-stdin-eof")});
    board.setProcessChannelMode(QProcess::SeparateChannels);
    board.start();
    if (!board.waitForStarted(10000)) {
        if (error)
            *error = board.errorString();
        return 0;
    }
    QElapsedTimer t;
    t.start();
    // Waits up to 10 s in 200 ms steps for a full line, stopping early if the process ends.
    while (!board.canReadLine() && board.state() == QProcess::Running && t.elapsed() < 10000)
        board.waitForReadyRead(200);
    const QByteArray line = board.readLine().trimmed();
    // The first line must be "PORT n": "PORT 40123" gives 40123. Anything else kills the board and
    // returns 0, with its error output in the message.
    if (!line.startsWith("PORT ")) {
        if (error)
            *error = QStringLiteral("the simulated board did not start: %1")
                         .arg(QString::fromLocal8Bit(board.readAllStandardError()));
        board.kill();
        return 0;
    }
    return line.mid(5).toInt();
}

void SetApplicationNames()
{
    QApplication::setApplicationName(QStringLiteral("Kestra Terminal"));
}

int RunKestraTerminal(int argc, char** argv)
{
    QStringList args;
    // argv[0] is skipped; arguments are decoded in the local 8-bit encoding.
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const TCommandLine commandLine = ParseCommandLine(args);
    switch (commandLine.Action) {
    case TCommandLine::cla_Help:
        std::fputs(CommandLineUsage().toLocal8Bit().constData(), stdout);
        return 0;
    case TCommandLine::cla_Version:
        std::fputs("kestra-terminal " KESTRA_VERSION "\n", stdout);
        return 0;
    case TCommandLine::cla_UsageError:
        std::fprintf(stderr, "kestra-terminal: %s\n%s", commandLine.Error.toLocal8Bit().constData(),
                     CommandLineUsage().toLocal8Bit().constData());
        // Exit codes: 0 for help and version, 2 for a usage error, 3 for a command-table error.
        return 2;
    case TCommandLine::cla_Run:
        break;
    }

    // The toolkit removes its own options from argc and argv; the parser above only stepped over
    // them.
    TKestraApplication app(argc, argv);
    SetApplicationNames();
    QGuiApplication::setDesktopFileName(QStringLiteral("kestra-terminal")); // the installed entry and icon
    QApplication::setQuitOnLastWindowClosed(true);
    // A missing style is reported but does not stop the program.
    if (!SetApplicationStyle(QString::fromLatin1(kGlowStyleName)))
        std::fprintf(stderr, "kestra-terminal: the style Glow is not available\n");

    // Start-up: the main window, then the dialogs that live for the whole run.
    TApplicationObjects& objects = ApplicationObjects();
    auto tools = std::make_unique<TTerminalToolsModule>();
    // Kept before ownership moves into the module list, so the select-port dialog can be handed to
    // it below.
    TTerminalToolsModule* terminalTools = tools.get();
    std::unique_ptr<TKestraTerminal> window;
    try {
        window = std::make_unique<TKestraTerminal>(
            FeatureModules(std::move(tools), std::make_unique<TBlockTransferModule>(),
                           std::make_unique<TBlockManagerModule>(), std::make_unique<TCodeEditorModule>(),
                           std::make_unique<TFtpModule>(),
                           std::make_unique<TTerminalSessionModule>()));
    } catch (const std::logic_error& e) {
        // A command table that names a command twice or places one nowhere: a fault of the build.
        std::fprintf(stderr, "kestra-terminal: %s\n", e.what());
        return 3;
    }
    objects.KestraTerminal = window.get();
    auto selectComPort = std::make_unique<TSelectComPortDlg>(window.get());
    objects.SelectComPortDlg = selectComPort.get();
    terminalTools->SelectComPort = selectComPort.get();
    // The window is shown before any connection, so a failure is reported over it.
    window->show();

    // Declared here so the board outlives the window and the event loop.
    QProcess board;
    if (commandLine.Demo) {
        QString error;
        const int port = StartSimulatedBoard(board, QApplication::applicationDirPath(), &error);
        if (port > 0) {
            window->ConnectTcp(QStringLiteral("127.0.0.1"), QString::number(port));
            QTextStream(stdout) << "Kestra Terminal: connected to the simulated board on 127.0.0.1:" << port
                                << "\n";
        } else {
            TKestraTerminal::ShowException(QStringLiteral("Cannot start the simulated board: %1").arg(error),
                                           window.get());
        }
    } else {
        ConnectFromCommandLine(*window, commandLine);
    }

    const int result = app.exec();
    // The shared pointers are cleared first, so nothing reaches the dialog or the window through
    // ApplicationObjects while they are destroyed.
    objects = {};
    // The dialog is destroyed before the window it was created with.
    selectComPort.reset();
    window.reset();
    if (board.state() != QProcess::NotRunning) {
        // Closing the board's input tells it to exit. After 3 s it is killed, and the second wait
        // lets the kill take effect.
        board.closeWriteChannel();
        if (!board.waitForFinished(3000))
            board.kill();
        board.waitForFinished(3000);
    }
    return result;
}

} // namespace kestra
