#include "FtpCommand.h"

#include "config/ConfigFolders.h"
#include "config/ConfigUnit.h"
#include "config/EncrypConfig.h"
#include "ftp/FtpClient.h"
#include "ftp/FtpCommandMod.h"
#include "ftp/FtpConnections.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace kestra {

namespace {

// The program whose sites file this is; its name is part of the key that guards the passwords.
constexpr char kWindowProgramName[] = "kestra-terminal";

const char kUsage[] =
    "usage: kestra ftp ACTION (URL | --site KEY) [ARGS] [OPTIONS]\n"
    "  ls [PATH]             list a folder\n"
    "  get REMOTE [LOCAL]    fetch a file (LOCAL: a file or a folder; default: this folder)\n"
    "  put LOCAL [REMOTE]    store a file (REMOTE ending in / or omitted: keeps the name)\n"
    "  rm REMOTE | mkdir REMOTE | rmdir REMOTE | mv FROM TO\n"
    "  cert                  show an FTPS server's certificate and the key to accept it by\n"
    "  URL: ftp://[USER@]HOST[:PORT][/PATH] or ftps://... (explicit TLS). Relative remote paths\n"
    "  start in PATH (or the site's initial path). KEY: a stored site, as USER@HOST:PORT.\n"
    "  The password comes from the stored site, else KESTRA_FTP_PASSWORD, else it is asked on the\n"
    "  terminal; it is never taken from the command line.\n"
    "Options:\n"
    "  --tls          require TLS (explicit FTPS) on control and data connections\n"
    "  --pin KEY      accept the server whose public key is KEY (sha256//..., see cert)\n"
    "  --active       active data connections (default passive)\n"
    "  -q, --quiet    no progress bar\n";

// Prints the reason and then the whole usage text to stderr, and returns 2 so callers can return
// it directly as the exit status.
int usageError(const QString& why)
{
    std::fprintf(stderr, "kestra ftp: %s\n%s", qPrintable(why), kUsage);
    return 2;
}

int failure(const QString& why)
{
    std::fprintf(stderr, "kestra ftp: %s\n", qPrintable(why));
    return 1;
}

// Everything the action needs to reach the server, filled from a stored site or a URL and then
// changed by the options; the defaults are port 21, base path "/" and passive mode.
struct Target {
    QString host;
    QString port = QStringLiteral("21");
    QString user;
    QString password;
    bool havePassword = false;
    QString basePath = QStringLiteral("/");
    bool tls = false;
    bool passive = true;
    QString pin;
};

// Returns an empty string when stdin is not a terminal, so piped or scripted runs never block on a
// prompt. Echo is switched off only while one line is read, then the old settings are restored;
// TCSAFLUSH also throws away any input typed before the prompt. A line is read into 1024 bytes, so
// at most 1023 characters are taken.
QString readPasswordFromTerminal(const QString& prompt)
{
    if (!::isatty(STDIN_FILENO))
        return QString();
    std::fprintf(stderr, "%s", qPrintable(prompt));
    std::fflush(stderr);
    termios old{};
    ::tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    char buffer[1024];
    const bool got = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // The user's Enter was not echoed, so the newline is written here to end the prompt line.
    std::fputc('\n', stderr);
    if (!got)
        return QString();
    QString text = QString::fromLocal8Bit(buffer);
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

// An absolute path wins, an empty one means the base itself, and otherwise exactly one slash joins
// them: base "/pub" with "a.txt" gives "/pub/a.txt", and base "/" with "a.txt" gives "/a.txt".
QString joinRemote(const QString& base, const QString& path)
{
    if (path.startsWith(u'/'))
        return path;
    if (path.isEmpty())
        return base;
    return base.endsWith(u'/') ? base + path : base + u'/' + path;
}

QString sizeText(int64_t n)
{
    // Groups digits by the current locale, for example 1234567 becomes "1,234,567" in an English
    // locale.
    return QLocale().toString(static_cast<qlonglong>(n));
}

// Runs one command to its end, with a progress bar on a terminal for transfers.
class Runner {
public:
    // The bar is drawn only when it was asked for and stderr is a terminal, so redirected stderr
    // gets no carriage-return noise.
    Runner(TFtpDataMod& mod, bool progress) : fMod(mod), fProgress(progress && ::isatty(STDERR_FILENO)) {}

    bool run(const std::function<bool()>& start)
    {
        QEventLoop loop;
        // Starts as an error, so a loop that ends on idle without any completion callback counts
        // as a failure.
        bool wasError = true;
        fMod.SetOnCommandCompleted([&](QObject*, TFtpCommand, bool err) { wasError = err; });
        QObject::connect(&fMod, &TFtpDataMod::idle, &loop, &QEventLoop::quit);
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [this] { drawBar(false); });
        // When the module refuses to start the command, the loop is never entered and the caller
        // reports the module's last error.
        if (!start())
            return false;
        if (fProgress)
            timer.start(200);
        // Blocks until the module emits idle; the 200 ms timer redraws the bar meanwhile.
        loop.exec();
        timer.stop();
        // The final draw, which ends the line, happens only if a bar was already on screen, so
        // commands without a transfer print nothing.
        if (fProgress && fDrawn)
            drawBar(true);
        // Removes the idle connection to this loop before the loop goes out of scope.
        QObject::disconnect(&fMod, &TFtpDataMod::idle, &loop, nullptr);
        return !wasError;
    }

private:
    void drawBar(bool final)
    {
        // Nothing is drawn before the transfer starts, except the final draw.
        if (!fMod.TransferStarted() && !final)
            return;
        const int64_t now = fMod.TransferCurrentBytes();
        const int64_t total = fMod.TransferExpectedBytes();
        const int pos = ftpProgressPosition(true, total, now);
        const int width = 30;
        // pos is in tenths of a percent: pos 500 fills 15 of the 30 cells and prints 50%. A
        // negative pos, meaning no known position, shows an empty bar and 0%.
        const int filled = pos < 0 ? 0 : std::min(width, pos * width / 1000);
        std::fprintf(stderr, "\r[%s%s] %3d%% %s bytes", std::string(filled, '#').c_str(),
                     std::string(width - filled, ' ').c_str(), pos < 0 ? 0 : pos / 10, qPrintable(sizeText(now)));
        if (final)
            std::fputc('\n', stderr);
        std::fflush(stderr);
        fDrawn = true;
    }

    TFtpDataMod& fMod;
    bool fProgress;
    bool fDrawn = false;
};

bool parseUrl(const QString& text, Target& t, QString* error)
{
    // StrictMode rejects malformed URLs, and only the ftp and ftps schemes with a host are
    // accepted.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"ftp" && scheme != u"ftps") || url.host().isEmpty()) {
        *error = QStringLiteral("not an ftp:// or ftps:// URL: %1").arg(text);
        return false;
    }
    if (!url.password().isEmpty()) {
        *error = QStringLiteral("a password in the URL is not accepted (it would show in the process list); "
                                "use a stored site, KESTRA_FTP_PASSWORD or the prompt");
        return false;
    }
    t.host = url.host();
    // The port defaults to 21 when the URL gives none; ftps selects explicit TLS.
    t.port = QString::number(url.port(21));
    t.user = url.userName();
    t.tls = scheme == u"ftps";
    const QString path = url.path(QUrl::FullyDecoded);
    // The decoded URL path becomes the base for relative remote paths, or "/" when it is empty.
    t.basePath = path.isEmpty() ? QStringLiteral("/") : path;
    return true;
}

} // namespace

int runFtpCommand(const QStringList& argsIn)
{
    QStringList args;
    Target t;
    bool quiet = false, tlsOption = false;
    QString site, pin;
    // Options may stand anywhere. Every other word, and a lone "-", is kept in args in order; the
    // first of them is the action.
    for (qsizetype i = 0; i < argsIn.size(); ++i) {
        const QString& a = argsIn[i];
        if (a == u"-h" || a == u"--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Both options take the next argument as their value; a missing value is a usage error.
        if (a == u"--site" || a == u"--pin") {
            if (i + 1 >= argsIn.size())
                return usageError(a + QStringLiteral(" needs a value"));
            (a == u"--site" ? site : pin) = argsIn[++i];
        } else if (a == u"--tls") {
            tlsOption = true;
        } else if (a == u"--active") {
            t.passive = false;
        } else if (a == u"-q" || a == u"--quiet") {
            quiet = true;
        } else if (a == u"--password" || a.startsWith(QLatin1String("--password="))) {
            return usageError(QStringLiteral("passwords are never taken from the command line"));
        } else if (a.startsWith(u'-') && a.size() > 1) {
            return usageError(QStringLiteral("unknown option %1").arg(a));
        } else {
            args << a;
        }
    }
    if (args.isEmpty())
        return usageError(QStringLiteral("no action"));
    const QString action = args.takeFirst();

    // The stored sites, read as the window reads them.
    TConfigTermOptions options;
    if (loadSettingsFile(options))
        setFtpDefaultSitePassword(options.FtpDefaultPassword);
    // The passwords are bound to the program that stored them: the window's.
    TFtpConnectionList sites;
    const QString sitesFile = ftpSitesFilePath();
    // The file key depends on the file path, the machine id and the window's program name, so the
    // stored passwords open here just as they do in the window.
    sites.LoadFromFile(sitesFile, MakeFileKey(sitesFile, ReadMachineId(), QString::fromLatin1(kWindowProgramName)));

    const TFtpConnectionSettings* stored = nullptr;
    if (!site.isEmpty()) {
        // The first site whose generated key name equals the --site text is used.
        for (int i = 0; i < sites.Count() && !stored; ++i)
            if (sites.fGerEntry(i)->GenerateSettingsKeyName() == site)
                stored = sites.fGerEntry(i);
        if (!stored)
            return failure(QStringLiteral("no stored site \"%1\"").arg(site));
        // A stored site with an empty host address is taken as 127.0.0.1.
        t.host = stored->fHostAddress.isEmpty() ? QStringLiteral("127.0.0.1") : stored->fHostAddress;
        t.port = QString::number(stored->PortNumber());
        t.user = stored->fUserId;
        t.basePath = stored->fInitialPath.isEmpty() ? QStringLiteral("/") : stored->fInitialPath;
        t.tls = stored->UsesTls();
        t.pin = stored->fTlsPinnedKey;
        t.passive = stored->fOptions & fso_PassiveMode;
    } else {
        // The URL may stand anywhere among the arguments.
        qsizetype at = -1;
        // The first argument containing "://" is taken as the URL and removed, so it does not
        // count toward the action's arguments.
        for (qsizetype i = 0; i < args.size() && at < 0; ++i)
            if (args[i].contains(QLatin1String("://")))
                at = i;
        if (at < 0)
            return usageError(QStringLiteral("no URL or --site"));
        QString error;
        if (!parseUrl(args.takeAt(at), t, &error))
            return usageError(error);
        // A URL that matches a stored site by host, port and user makes that site the stored one,
        // which also selects its password below.
        const int known = sites.FindExistingKeyEntry(t.host, t.port, t.user);
        if (known >= 0)
            stored = sites.fGerEntry(known);
        if (stored && t.pin.isEmpty())
            t.pin = stored->fTlsPinnedKey;
    }
    // TLS is on when the site or URL asks for it or --tls is given; an explicit --pin overrides
    // any stored pinned key.
    t.tls = t.tls || tlsOption;
    if (!pin.isEmpty())
        t.pin = pin;
    bool portOk = false;
    const uint port = t.port.toUInt(&portOk);
    // Accepts 1 to 65535, the range that fits the 16-bit casts below.
    if (!portOk || port == 0 || port > 65535)
        return usageError(QStringLiteral("bad port %1").arg(t.port));

    // cert needs no login and does not check its argument count; it returns before the password is
    // read.
    if (action == u"cert") {
        QString description, error;
        const QString key = ftpFetchServerKey(t.host, static_cast<uint16_t>(port), &description, &error);
        if (key.isEmpty())
            return failure(error);
        std::printf("%s\nKey: %s\n", qPrintable(description), qPrintable(key));
        return 0;
    }

    // What each action needs.
    const QHash<QString, QPair<int, int>> arity = {{"ls", {0, 1}},  {"get", {1, 2}},   {"put", {1, 2}},
                                                   {"rm", {1, 1}},  {"mkdir", {1, 1}}, {"rmdir", {1, 1}},
                                                   {"mv", {2, 2}}};
    // Each action has an inclusive range of argument counts, checked after the action and the URL
    // were taken out: ls takes 0 or 1, mv exactly 2.
    if (!arity.contains(action))
        return usageError(QStringLiteral("unknown action %1").arg(action));
    const auto [least, most] = arity.value(action);
    if (args.size() < least || args.size() > most)
        return usageError(QStringLiteral("wrong number of arguments for %1").arg(action));

    // The password: the stored site's, the environment's, or asked for.
    if (stored) {
        // A stored site's password is used even when it is empty. Without a stored site, the
        // environment variable comes next, and the terminal is asked only when there is a user
        // name; otherwise the password stays empty.
        t.password = stored->fPassword;
    } else if (qEnvironmentVariableIsSet("KESTRA_FTP_PASSWORD")) {
        t.password = qEnvironmentVariable("KESTRA_FTP_PASSWORD");
    } else if (!t.user.isEmpty()) {
        t.password = readPasswordFromTerminal(QStringLiteral("Password for %1@%2: ").arg(t.user, t.host));
    }

    TFtpDataMod mod;
    mod.SetHostAddress(t.host);
    mod.SetHostPort(static_cast<uint16_t>(port));
    mod.SetUserName(t.user);
    mod.SetPassword(t.password);
    mod.SetPassiveMode(t.passive);
    mod.SetUseTls(t.tls);
    mod.SetTlsPinnedKey(t.pin);
    Runner runner(mod, !quiet);
    // Adds the connection detail only when the last error is the generic unable-to-connect text,
    // then exits with status 1.
    auto report = [&mod]() {
        QString text = mod.LastError();
        if (!mod.LastConnectError().isEmpty() && text == QLatin1String(ftperr::kUnableToConnect))
            text += QStringLiteral(": ") + mod.LastConnectError();
        return failure(text);
    };

    if (action == u"ls") {
        const QString path = joinRemote(t.basePath, args.value(0));
        if (!runner.run([&] { return mod.GetFileList(path); }))
            return report();
        for (const TFtpFileInfo& e : mod.FileList()) {
            // Entries with no date get 16 blanks, the width of "yyyy-MM-dd HH:mm", so the name
            // column stays aligned.
            const QString date = e.ModifiedDate == 0
                                     ? QStringLiteral("                ")
                                     : ftpDateTimeToQt(e.ModifiedDate).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            std::printf("%c %15lld %s %s\n", e.ElementType == fft_Dir ? 'd' : '-', static_cast<long long>(e.FileSize),
                        qPrintable(date), qPrintable(e.FileName));
        }
        return 0;
    }
    if (action == u"get") {
        const QString remote = joinRemote(t.basePath, args[0]);
        // The remote name is the text after the last slash: "/pub/a.txt" gives "a.txt", and a
        // remote path ending in "/" gives an empty name, which is refused below.
        const QString name = remote.section(u'/', -1);
        QString local = args.value(1);
        // LOCAL counts as a folder when it is omitted, is an existing folder or ends in "/"; then
        // the remote name is appended, so "get /pub/a.txt" writes ./a.txt.
        const bool intoFolder = local.isEmpty() || QFileInfo(local).isDir() || local.endsWith(u'/');
        if (intoFolder) {
            // A remote name never picks a place outside the folder given.
            if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'\\') || name.contains(QChar(0)))
                return failure(QStringLiteral("refusing the remote name \"%1\" as a local file name").arg(name));
            local = QDir(local.isEmpty() ? QStringLiteral(".") : local).filePath(name);
        }
        // QSaveFile writes to a temporary file that replaces the target only on commit, so a
        // failed download is cancelled and never leaves a partial file under the local name.
        QSaveFile file(local);
        if (!file.open(QIODevice::WriteOnly))
            return failure(QStringLiteral("cannot write %1: %2").arg(local, file.errorString()));
        if (!runner.run([&] { return mod.DownloadStream(remote, &file); })) {
            file.cancelWriting();
            return report();
        }
        if (!file.commit())
            return failure(QStringLiteral("cannot write %1: %2").arg(local, file.errorString()));
        return 0;
    }
    if (action == u"put") {
        const QString local = args[0];
        QString remote = args.value(1);
        // An omitted REMOTE, or one ending in "/", takes the local file's name: "put ./x.bin dir/"
        // with base "/home" stores to "/home/dir/x.bin".
        if (remote.isEmpty() || remote.endsWith(u'/'))
            remote += QFileInfo(local).fileName();
        remote = joinRemote(t.basePath, remote);
        bool started = false;
        // Problems with the local file arrive as EFtpLocalFileError thrown from UploadFile and are
        // reported with the exception's text.
        try {
            started = runner.run([&] { return mod.UploadFile(local, remote); });
        } catch (const EFtpLocalFileError& e) {
            return failure(QString::fromStdString(e.what()));
        }
        return started ? 0 : report();
    }
    if (action == u"rm" || action == u"mkdir" || action == u"rmdir") {
        const QString remote = joinRemote(t.basePath, args[0]);
        // One runner call covers the three single-path actions by choosing the module method from
        // the action name.
        const bool ok = runner.run([&] {
            return action == u"rm"      ? mod.DeleteFile(remote)
                   : action == u"mkdir" ? mod.MakeDirectory(remote)
                                        : mod.RemoveDirectory(remote);
        });
        return ok ? 0 : report();
    }
    // mv
    const QString from = joinRemote(t.basePath, args[0]), to = joinRemote(t.basePath, args[1]);
    return runner.run([&] { return mod.Rename(from, to); }) ? 0 : report();
}

} // namespace kestra
