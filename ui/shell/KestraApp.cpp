#include "KestraApp.h"

#include "GlowStyle.h"
#include "TerminalTools.h"
#include "Unit1.h"
#include "blocks/BlockTransferModule.h"
#include "connections/SelectComPort.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace kestra {

TKestraApplication::TKestraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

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
    target = {};
    if (text.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive)) {
        const QString rest = text.mid(4);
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
    static const QRegularExpression com(QStringLiteral("^COM[0-9]+$"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (com.match(text).hasMatch() || text.startsWith(QLatin1Char('/'))) {
        target.portName = text;
        return true;
    }
    return false;
}

int StartSimulatedBoard(QProcess& board, const QString& binFolder, QString* error)
{
    board.setProgram(binFolder + QStringLiteral("/kestra-board-sim"));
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
    while (!board.canReadLine() && board.state() == QProcess::Running && t.elapsed() < 10000)
        board.waitForReadyRead(200);
    const QByteArray line = board.readLine().trimmed();
    if (!line.startsWith("PORT ")) {
        if (error)
            *error = QStringLiteral("the simulated board did not start: %1")
                         .arg(QString::fromLocal8Bit(board.readAllStandardError()));
        board.kill();
        return 0;
    }
    return line.mid(5).toInt();
}

int RunKestraTerminal(int argc, char** argv)
{
    TKestraApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestra Terminal"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kestra Terminal"));
    QApplication::setQuitOnLastWindowClosed(true);
    if (!SetApplicationStyle(QString::fromLatin1(kGlowStyleName)))
        std::fprintf(stderr, "kestra-terminal: the style Glow is not available\n");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Kestra Terminal: a terminal for the Kestra Forth system"));
    parser.addHelpOption();
    QCommandLineOption connectOpt(
        QStringLiteral("connect"),
        QStringLiteral("Connect at start to COMn, a serial device path, or tcp:HOST:PORT."),
        QStringLiteral("target"));
    QCommandLineOption demoOpt(
        QStringLiteral("demo"),
        QStringLiteral("Start the simulated board on a free loopback port and connect to it."));
    parser.addOption(connectOpt);
    parser.addOption(demoOpt);
    parser.process(app);

    TConnectTarget target;
    if (parser.isSet(connectOpt) && !ParseConnectTarget(parser.value(connectOpt), target)) {
        std::fprintf(stderr, "kestra-terminal: --connect takes COMn, /dev/... or tcp:HOST:PORT\n");
        return 2;
    }

    // Start-up: the main window, then the dialogs that live for the whole run.
    TApplicationObjects& objects = ApplicationObjects();
    auto tools = std::make_unique<TTerminalToolsModule>();
    TTerminalToolsModule* terminalTools = tools.get();
    std::unique_ptr<TKestraTerminal> window;
    try {
        window = std::make_unique<TKestraTerminal>(
            FeatureModules(std::move(tools), std::make_unique<TBlockTransferModule>()));
    } catch (const std::logic_error& e) {
        // A command table that names a command twice or places one nowhere: a fault of the build.
        std::fprintf(stderr, "kestra-terminal: %s\n", e.what());
        return 3;
    }
    objects.KestraTerminal = window.get();
    auto selectComPort = std::make_unique<TSelectComPortDlg>(window.get());
    objects.SelectComPortDlg = selectComPort.get();
    terminalTools->SelectComPort = selectComPort.get();
    window->show();

    QProcess board;
    if (parser.isSet(demoOpt)) {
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
    } else if (parser.isSet(connectOpt)) {
        window->RunCommand([&] {
            if (target.tcp)
                window->ConnectTcp(target.host, target.port);
            else
                window->ConnectCom(target.portName);
        });
    }

    const int result = app.exec();
    objects = {};
    selectComPort.reset();
    window.reset();
    if (board.state() != QProcess::NotRunning) {
        board.closeWriteChannel();
        if (!board.waitForFinished(3000))
            board.kill();
        board.waitForFinished(3000);
    }
    return result;
}

} // namespace kestra
