/*
 * Runs "kestra blocks upload" and "download" without the window, and passes "convert" and "list"
 * on to BlocksFileCommand. runBlocksTransferCommand parses the arguments into a Request. run opens
 * the file, connects over TCP or a serial port, and drives a TBlockTransfer through a
 * TBlockTransferSession inside a Qt event loop. The session's callbacks show progress, choose the
 * block range once the board is ready, answer the install question and end the loop. Exit status
 * is 0 on success, 1 when the file, the link or the transfer fails, and 2 for a usage error.
 */
#include "BlocksTransferCommand.h"
#include "BlocksFileCommand.h"

#include "blocks/BlockTransferSession.h"
#include "config/ConfigUnit.h"
#include "connections/ComRx.h"
#include "connections/ConnectionManager.h"
#include "platform/TickCount.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace kestra {

namespace {

const char kUsage[] =
    "usage: kestra blocks upload FILE --to LINK [--first N] [--pad space|zero] [--install]\n"
    "       kestra blocks download OUT --from LINK --first N --count M\n"
    "       kestra blocks convert|list ... (kestra blocks convert --help)\n"
    "  LINK: COMn, a serial device path, or tcp:HOST:PORT. Serial links use the line settings\n"
    "  of the settings file unless --baud N and --line 8N1 (data bits, N/E/O/M, stop bits 1/1.5/2)\n"
    "  are given. --install types in the board's transfer software when it lacks the word.\n";

// Upper limit for waiting on a TCP connection before run reports that it cannot connect.
constexpr int kConnectWaitMs = 15000;

// Prints the reason and the usage text on stderr and returns exit status 2.
int usageError(const QString& why)
{
    std::fprintf(stderr, "kestra blocks: %s\n%s", qPrintable(why), kUsage);
    return 2;
}

struct Link {
    bool tcp = false;
    QString host, port, device;
};

// The last colon splits host from port, so "tcp:[::1]:5000" gives host "::1" and port "5000". An
// empty host or port is refused, and the port is not checked as a number. Anything else must start
// with '/' or be "COM" followed by more text.
bool parseLink(const QString& text, Link& link)
{
    if (text.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive)) {
        const QString rest = text.mid(4);
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon <= 0 || colon == rest.size() - 1)
            return false;
        link.tcp = true;
        link.host = rest.left(colon);
        link.port = rest.mid(colon + 1);
        if (link.host.startsWith(u'[') && link.host.endsWith(u']'))
            link.host = link.host.mid(1, link.host.size() - 2);
        return true;
    }
    if (text.startsWith(u'/') ||
        (text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && text.size() > 3)) {
        link.device = text;
        return true;
    }
    return false;
}

// "8N1" gives eight data bits, parity N and one stop bit. The parity letter may be lower case and
// is passed as its position in "NEOM". Everything after the second character is the stop-bit text,
// so "7E1.5" is accepted.
bool parseLine(const QString& text, TComOptions& options)
{
    if (text.size() < 3)
        return false;
    const QChar bits = text[0], parity = text[1].toUpper();
    const QString stop = text.mid(2);
    if (bits == u'5')
        options.SetDataBits(Com_dbFive);
    else if (bits == u'7')
        options.SetDataBits(Com_dbSeven);
    else if (bits == u'8')
        options.SetDataBits(Com_dbEight);
    else
        return false;
    const QString parities = QStringLiteral("NEOM");
    if (!parities.contains(parity))
        return false;
    options.SetParity(TComParity(parities.indexOf(parity)));
    if (stop == u"1")
        options.SetStopBits(Com_sbOne);
    else if (stop == u"1.5")
        options.SetStopBits(Com_sbOneAndHalf);
    else if (stop == u"2")
        options.SetStopBits(Com_sbTwo);
    else
        return false;
    return true;
}

// first and count stay empty until given; pad defaults to a space.
struct Request {
    bool upload = true;
    QString file;
    Link link;
    std::optional<int> first, count;
    std::uint8_t pad = ' ';
    bool install = false;
    std::optional<TComBaudRate> baud;
    QString line;
};

// Progress on stderr: a redrawn bar on a terminal, a line per step or tenth otherwise.
class Progress {
public:
    Progress() : fTty(::isatty(2) == 1) {}
    // Each new status text is printed once. Bar and rate are shown only while frames are sent or
    // requested.
    void show(const TBlockTransfer& t)
    {
        const TBlockTransferView& v = t.View();
        if (v.Status != fStatus && !v.Status.isEmpty()) {
            endBar();
            fStatus = v.Status;
            std::fprintf(stderr, "%s\n", qPrintable(v.StatusText()));
        }
        if (t.State() != trs_FrameSent && t.State() != trs_FrameRequested)
            return;
        const int done = v.Progress, total = std::max(1, v.ProgressMax);
        const std::uint32_t now = getTickCount();
        if (!fStarted) {
            fStarted = true;
            fStart = now;
        }
        // At least 1 ms is used, so the division never meets zero.
        const double secs = std::max(1u, now - fStart) / 1000.0;
        // For example, done 11 after 5000 ms gives 10 / 5 = 2 frames per second, and with total 50
        // the estimate is 40 / 2 = 20 s left. The KB/s figure is rate * 1024 / 1000, here 2.0.
        const double rate = (done > 1 ? done - 1 : 0) / secs; // frames finished per second
        const double left = rate > 0 ? (total - done + 1) / rate : 0;
        if (fTty) {
            // On a terminal the bar is redrawn at most every 100 ms, except for the last frame.
            if (now - fLastDraw < 100 && done != total)
                return;
            fLastDraw = now;
            // With done 15 of 60, filled = 30 * 15 / 60 = 7 characters.
            const int width = 30, filled = width * done / total;
            std::fprintf(stderr, "\r[%s%s] %d/%d frames  %.1f KB/s  %ds left ",
                         std::string(filled, '#').c_str(), std::string(width - filled, ' ').c_str(), done,
                         total, rate * 1024 / 1000, int(left));
            std::fflush(stderr);
            fBar = true;
        } else if (done * 10 / total != fTenth || done == 1) {
            fTenth = done * 10 / total;
            std::fprintf(stderr, "frame %d of %d, %.1f KB/s, %ds left\n", done, total, rate * 1024 / 1000,
                         int(left));
        }
    }
    // Ends a redrawn bar with a newline so the next message on stderr starts on its own line.
    void endBar()
    {
        if (fBar)
            std::fputc('\n', stderr);
        fBar = false;
    }

private:
    bool fTty;
    bool fBar = false;
    bool fStarted = false;
    QString fStatus;
    std::uint32_t fStart = 0, fLastDraw = 0;
    int fTenth = -1;
};

int run(const Request& r)
{
    QFile file(r.file);
    // A download truncates the output and writes it unbuffered.
    if (r.upload ? !file.open(QIODevice::ReadOnly)
                 : !file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        std::fprintf(stderr, "kestra blocks: cannot open %s: %s\n", qPrintable(r.file),
                     qPrintable(file.errorString()));
        return 1;
    }

    TConnectionMod connection;
    QString linkName;
    if (r.link.tcp) {
        linkName = r.link.host + u':' + r.link.port;
        connection.OpenTcpPort(r.link.host, r.link.port);
        // The connection is awaited in a local loop polled every 5 ms. The loop ends when the
        // connection is up, when it stops being active, or after kConnectWaitMs.
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (connection.IsConnected() || !connection.IsActive())
                wait.quit();
        });
        poll.start(5);
        QTimer::singleShot(kConnectWaitMs, &wait, &QEventLoop::quit);
        wait.exec();
    } else {
        linkName = r.link.device;
        TConfigTermOptions settings;
        loadSettingsFile(settings);
        // The serial link starts from the settings file; --baud and --line override it.
        // parseLine's result is not checked here because the argument parser already checked it.
        TComOptions options = settings.ComPortOptions;
        if (r.baud)
            options.SetBaudRate(*r.baud);
        if (!r.line.isEmpty())
            parseLine(r.line, options);
        try {
            connection.OpenComPort(r.link.device, options);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kestra blocks: %s\n", e.what());
            return 1;
        }
    }
    if (!connection.IsConnected()) {
        std::fprintf(stderr, "kestra blocks: cannot connect to %s\n", qPrintable(linkName));
        return 1;
    }

    TBlockTransferSession session(connection);
    TBlockTransfer& engine = session.Engine();
    Progress progress;
    QEventLoop loop;
    int status = 1;
    bool started = false;
    QString outcome;

    // Fires on every view change. The range is chosen only on the first time the engine reports
    // trs_Ready.
    session.OnViewChanged = [&] {
        progress.show(engine);
        if (engine.State() != trs_Ready || started)
            return;
        started = true;
        // The choices are made once the board has said how many blocks it has; outside the
        // board's range they are refused rather than quietly moved.
        QTimer::singleShot(0, &loop, [&] {
            const TBlockTransferView& v = engine.View();
            const int first = r.first.value_or(0);
            // An upload takes its count from the file through TransferBlockCount; a download takes
            // --count.
            const int count = r.upload ? engine.TransferBlockCount() : r.count.value_or(1);
            // For example, first 60 and count 8 on a 64-block board give 68 > 64 and the message
            // "blocks 60 to 67". The run then ends with status 1.
            if (first < 0 || first + count > v.BlockCount) {
                outcome = QStringLiteral("blocks %1 to %2 are outside the board's %3 blocks")
                              .arg(first)
                              .arg(first + count - 1)
                              .arg(v.BlockCount);
                engine.Close();
                loop.quit();
                return;
            }
            engine.SetPadByte(r.pad);
            engine.SetFirstBlock(first);
            engine.SetSourceBlocks(count);
            engine.Action();
        });
    };
    // The question is answered with the --install choice, deferred until the callback has
    // returned.
    session.OnQuestion = [&](const QString& text) {
        std::fprintf(stderr, "%s %s\n", qPrintable(text),
                     r.install ? "OK" : "Cancel (give --install to answer OK)");
        QTimer::singleShot(0, &loop, [&] { engine.AnswerQuestion(r.install); });
    };
    session.OnFinished = [&](TTransferEnd kind, const QString& text) {
        progress.endBar();
        outcome = text;
        // Only tre_Information counts as success; every other end gives status 1.
        status = kind == tre_Information ? 0 : 1;
        if (kind == tre_Cancelled)
            outcome = QStringLiteral("the transfer software was not typed in");
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    };

    if (r.upload)
        engine.InitializeForUpload(&file, UploadSoftwareFile());
    else
        engine.InitializeForDownload(&file, DownloadSoftwareFile());
    // The loop runs only when initialization left the engine open.
    if (engine.State() != trs_Closed)
        loop.exec();
    // The session is released before the port is closed.
    session.Release();
    connection.ClosePort();
    // The outcome goes to stdout on success and to stderr with the program prefix otherwise.
    if (status == 0)
        std::fprintf(stdout, "%s\n", qPrintable(outcome));
    else
        std::fprintf(stderr, "kestra blocks: %s\n", qPrintable(outcome));
    return status;
}

// Advances i past the value and sets out only when the text is a decimal from lo to hi.
bool takeInt(const QStringList& args, qsizetype& i, int lo, int hi, std::optional<int>& out)
{
    if (i + 1 >= args.size())
        return false;
    bool ok = false;
    const int v = args[++i].toInt(&ok, 10);
    if (!ok || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

} // namespace

bool isBlocksTransferCommand(const QStringList& args)
{
    // Expects the arguments to begin with "blocks" itself, followed by upload or download.
    return args.size() >= 2 && args[0] == u"blocks" && (args[1] == u"upload" || args[1] == u"download");
}

int runBlocksTransferCommand(const QStringList& args)
{
    // convert and list are passed on before anything else is parsed.
    if (isBlocksFileCommand(args))
        return runBlocksFileCommand(args);
    Request r;
    if (args.isEmpty() || (args[0] != u"upload" && args[0] != u"download"))
        return usageError(QStringLiteral("upload, download, convert or list expected"));
    r.upload = args[0] == u"upload";
    QString linkText;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // --help is recognized only after upload or download.
        if (a == u"--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if ((a == u"--to" && r.upload) || (a == u"--from" && !r.upload)) {
            if (i + 1 >= args.size())
                return usageError(a + QStringLiteral(" needs a link"));
            linkText = args[++i];
        } else if (a == u"--first") {
            if (!takeInt(args, i, 0, 1 << 30, r.first))
                return usageError(QStringLiteral("--first needs a block number"));
        } else if (a == u"--count" && !r.upload) {
            if (!takeInt(args, i, 1, 1 << 30, r.count))
                return usageError(QStringLiteral("--count needs a number of blocks"));
        } else if (a == u"--pad" && r.upload && i + 1 < args.size()) {
            const QString p = args[++i];
            if (p != u"space" && p != u"zero")
                return usageError(QStringLiteral("--pad takes space or zero"));
            r.pad = p == u"space" ? ' ' : 0;
        } else if (a == u"--install") {
            r.install = true;
        } else if (a == u"--baud" && i + 1 < args.size()) {
            // The rate must equal one of the 17 entries of kComBaudRates, and its index becomes
            // the TComBaudRate.
            const uint32_t want = args[++i].toUInt();
            for (int b = 0; b < 17; ++b)
                if (kComBaudRates[b] == want)
                    r.baud = TComBaudRate(b);
            if (!r.baud)
                return usageError(QStringLiteral("unsupported baud rate ") + args[i]);
        } else if (a == u"--line" && i + 1 < args.size()) {
            r.line = args[++i];
            // Checked here with a throwaway TComOptions; run parses the text again into the real
            // options.
            TComOptions probe;
            if (!parseLine(r.line, probe))
                return usageError(QStringLiteral("--line takes a form such as 8N1"));
        } else if (!a.startsWith(u'-') && r.file.isEmpty()) {
            r.file = a;
        } else {
            return usageError(QStringLiteral("unexpected argument ") + a);
        }
    }
    if (r.file.isEmpty())
        return usageError(r.upload ? QStringLiteral("the file to upload is missing")
                                   : QStringLiteral("the file to write is missing"));
    if (linkText.isEmpty() || !parseLink(linkText, r.link))
        return usageError(QStringLiteral("a link (COMn, /dev/..., tcp:HOST:PORT) is missing or malformed"));
    if (!r.upload && (!r.first || !r.count))
        return usageError(QStringLiteral("download needs --first and --count"));
    return run(r);
}

} // namespace kestra
