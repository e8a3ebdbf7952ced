/*
 * Runs FTP and FTPS operations over one libcurl easy handle, which keeps its connection between
 * calls. Each operation takes fHandleLock, builds a Call, lets prepare set the options and lets
 * perform run it; perform turns any failure into EFtpClientError and adds the server's last
 * refusal. Commands are sent as CURLOPT_QUOTE on a request without a body, using absolute paths
 * built from fCurrentDir, which the client keeps itself. Sockets are opened through the client so
 * that Disconnect can shut them from another thread. ftpFetchServerKey separately reads an FTPS
 * server's public key for pinning.
 */
#include "FtpClient.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QStringList>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>

namespace kestra {

namespace {

// libcurl wants one global initialisation before any handle; done once, before main's threads
// start using FTP.
void globalInit()
{
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

// A path must not carry line ends or NULs: in a command they would start another command.
void checkPath(const QString& path)
{
    // quote passes every command through this check as well, not just paths.
    for (QChar c : path)
        if (c == u'\r' || c == u'\n' || c == u'\0')
            throw EFtpClientError("Invalid character in path name");
}

// The quoted directory of a 257 reply ("" inside stands for one quote), or empty.
QString pwdFromReply(const QString& line)
{
    // A reply such as 257 "/a ""b""" gives /a "b". A reply with no opening quote, or with no
    // closing one, gives an empty string.
    const qsizetype open = line.indexOf(u'"');
    if (open < 0)
        return QString();
    QString dir;
    for (qsizetype i = open + 1; i < line.size(); ++i) {
        if (line.at(i) == u'"') {
            if (i + 1 < line.size() && line.at(i + 1) == u'"') {
                dir += u'"';
                ++i;
                continue;
            }
            return dir;
        }
        dir += line.at(i);
    }
    return QString();
}

bool isReplyLine(const QString& line)
{
    // This is also true for the first line of a multi-line reply such as "211-", but not for a
    // FEAT feature line, which begins with a space.
    return line.size() >= 3 && line.at(0).isDigit() && line.at(1).isDigit() && line.at(2).isDigit();
}

QString normalizeDir(const QString& path)
{
    QStringList out;
    // Empty segments vanish: "/a/./b/../c" becomes "/a/c", a ".." at the root is ignored, and an
    // empty path gives "/".
    for (const QString& seg : path.split(u'/', Qt::SkipEmptyParts)) {
        if (seg == u"." )
            continue;
        if (seg == u"..") {
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out << seg;
    }
    return u'/' + out.join(u'/');
}

} // namespace

// One curl_easy_perform with its inputs and what the callbacks collected.
struct TFtpClient::Call {
    TFtpClient* client = nullptr;
    QStringList replies; // server reply lines, in order
    curl_slist* quotes = nullptr;
    // curl fills this with its error text, and perform prefers it to the generic message for the
    // result code.
    char errbuf[CURL_ERROR_SIZE] = {};
    QIODevice* source = nullptr;
    QIODevice* destination = nullptr;
    // When set, received data is appended here and destination is ignored.
    QByteArray* memory = nullptr;
    bool transfer = false; // a data transfer whose progress is reported
    // Makes OnWorkBegin fire at most once per Call, whichever caller of beginWork comes first.
    bool begun = false;
    int64_t moved = 0;
    bool deviceFailed = false;

    ~Call() { curl_slist_free_all(quotes); }

    void beginWork()
    {
        if (transfer && !begun) {
            begun = true;
            if (client->OnWorkBegin)
                client->OnWorkBegin(0);
        }
    }
    void work(int64_t n)
    {
        moved += n;
        if (transfer && client->OnWork)
            client->OnWork(moved);
    }
    bool stopping() const { return client->fAbort.load() || (client->ShouldStop && client->ShouldStop()); }
};

namespace {

size_t onHeader(char* buffer, size_t size, size_t n, void* user)
{
    auto* call = static_cast<TFtpClient::Call*>(user);
    // curl passes one server reply line per call; trailing CR and LF are cut before the line is
    // kept.
    QString line = QString::fromUtf8(buffer, static_cast<qsizetype>(size * n));
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    call->replies << line;
    return size * n;
}

size_t onWrite(char* buffer, size_t size, size_t n, void* user)
{
    auto* call = static_cast<TFtpClient::Call*>(user);
    const size_t bytes = size * n;
    // Returning a count other than bytes makes curl stop the transfer with a write error, which
    // perform then reports.
    if (call->stopping())
        return 0;
    call->beginWork();
    if (call->memory) {
        call->memory->append(buffer, static_cast<qsizetype>(bytes));
    } else if (!call->destination ||
               call->destination->write(buffer, static_cast<qint64>(bytes)) != static_cast<qint64>(bytes)) {
        // With neither memory nor destination set, or on a short write, deviceFailed marks the
        // error as local.
        call->deviceFailed = true;
        return 0;
    }
    call->work(static_cast<int64_t>(bytes));
    return bytes;
}

size_t onRead(char* buffer, size_t size, size_t n, void* user)
{
    auto* call = static_cast<TFtpClient::Call*>(user);
    if (call->stopping())
        return CURL_READFUNC_ABORT;
    call->beginWork();
    // A read of 0 bytes ends the upload, and a negative result aborts it as a local stream
    // failure.
    const qint64 got = call->source->read(buffer, static_cast<qint64>(size * n));
    if (got < 0) {
        call->deviceFailed = true;
        return CURL_READFUNC_ABORT;
    }
    call->work(got);
    return static_cast<size_t>(got);
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* call = static_cast<TFtpClient::Call*>(user);
    // A nonzero return aborts the transfer. curl calls this periodically even while no data flows,
    // so a stop request is also seen during waits.
    return call->stopping() ? 1 : 0;
}

curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address)
{
    // Every socket of the handle is opened and closed through the client, which records the
    // descriptors that CloseSockets and Connected use.
    return static_cast<TFtpClient*>(user)->openSocket(address->family, address->socktype, address->protocol);
}

int onCloseSocket(void* user, curl_socket_t fd)
{
    static_cast<TFtpClient*>(user)->closeSocket(fd);
    return 0;
}

CURL* handle(void* p)
{
    return static_cast<CURL*>(p);
}

} // namespace

QByteArray ftpUrlPath(const QString& absolutePath, bool directory)
{
    // "%2F" makes the first slash part of the path, so the server sees it as absolute.
    QByteArray out("/%2F");
    // Example: "/dir/a b.txt" gives "/%2Fdir/a%20b.txt", with a trailing "/" added when directory
    // is true. "/" gives "/%2F" either way.
    const QStringList segments = absolutePath.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i)
            out += '/';
        out += QUrl::toPercentEncoding(segments[i]);
    }
    if (directory && !segments.isEmpty())
        out += '/';
    return out;
}

TFtpClient::TFtpClient()
{
    globalInit();
    fCurl = curl_easy_init();
}

TFtpClient::~TFtpClient()
{
    // Taking fHandleLock makes destruction wait for a running operation.
    std::lock_guard lock(fHandleLock);
    curl_easy_cleanup(handle(fCurl));
}

void TFtpClient::SetSettings(const TFtpClientSettings& settings)
{
    std::lock_guard lock(fHandleLock);
    fSettings = settings;
}

int TFtpClient::openSocket(int domain, int type, int protocol)
{
    const int fd = ::socket(domain, type | SOCK_CLOEXEC, protocol);
    if (fd < 0)
        return CURL_SOCKET_BAD;
    std::lock_guard lock(fSocketLock);
    fSockets.insert(fd);
    // The first socket opened while none is marked becomes the control socket; later ones, such as
    // data connections, are only recorded.
    if (fControlSocket < 0)
        fControlSocket = fd;
    return fd;
}

void TFtpClient::closeSocket(int fd)
{
    {
        std::lock_guard lock(fSocketLock);
        fSockets.erase(fd);
        if (fd == fControlSocket)
            fControlSocket = -1;
    }
    ::close(fd);
}

bool TFtpClient::Connected() const
{
    std::lock_guard lock(fSocketLock);
    if (fControlSocket < 0 || !fLoggedIn)
        return false;
    // The zero timeout makes this check non-blocking. If the socket is readable and a peeked recv
    // returns 0, the server has closed the connection; unread data, such as a pending reply, still
    // counts as connected.
    pollfd p{fControlSocket, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0)
        return false;
    if (p.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL))
        return false;
    if (p.revents & POLLIN) {
        char c;
        if (::recv(fControlSocket, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
            return false;
    }
    return true;
}

void TFtpClient::CloseSockets()
{
    std::lock_guard lock(fSocketLock);
    // shutdown, not close: the descriptors stay open for curl to close through onCloseSocket,
    // while any read or write blocked on them fails at once.
    for (int fd : fSockets)
        ::shutdown(fd, SHUT_RDWR);
}

void TFtpClient::Disconnect()
{
    // try_to_lock lets Disconnect return at once instead of waiting for a running operation.
    std::unique_lock lock(fHandleLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        // An operation runs: end it through its sockets, and start afresh after it.
        fResetPending = true;
        // fResetPending makes the next operation call resetHandle before it uses the handle.
        CloseSockets();
        return;
    }
    resetHandle();
}

void TFtpClient::resetHandle()
{
    // Cleaning the handle up sends QUIT on a live connection and closes it.
    curl_easy_cleanup(handle(fCurl));
    fCurl = curl_easy_init();
    fLoggedIn = false;
    fResetPending = false;
    std::lock_guard lock(fSocketLock);
    // Callers hold fHandleLock. The mark is cleared so that the first socket of the next
    // connection becomes the control socket.
    fControlSocket = -1;
}

QString TFtpClient::AbsolutePath(const QString& path) const
{
    // The path is not normalised: with fCurrentDir "/a", "x" gives "/a/x" and "../x" gives
    // "/a/../x"; with "/", "x" gives "/x".
    if (path.startsWith(u'/'))
        return path;
    return fCurrentDir.endsWith(u'/') ? fCurrentDir + path : fCurrentDir + u'/' + path;
}

void TFtpClient::prepare(Call& call, const QString& urlPath)
{
    CURL* c = handle(fCurl);
    // curl_easy_reset drops the options of the previous Call but keeps the handle's open
    // connections, so the login can be reused.
    curl_easy_reset(c);
    call.client = this;
    const QString scheme = QStringLiteral("ftp");
    QString host = fSettings.host;
    // An IPv6 literal is bracketed for the URL, so "::1" becomes "[::1]", and the brackets and
    // colons stay unencoded.
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    const QByteArray url = scheme.toLatin1() + "://" + QUrl::toPercentEncoding(host, "[]:") + ':' +
                           QByteArray::number(fSettings.port) + urlPath.toLatin1();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (!fSettings.user.isEmpty()) { // else curl logs in as anonymous
        curl_easy_setopt(c, CURLOPT_USERNAME, fSettings.user.toUtf8().constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, fSettings.password.toUtf8().constData());
    }
    // With NOCWD, curl sends no CWD and names each file by its full path.
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, 24L * 3600L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(fSettings.timeoutMs));
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(fSettings.timeoutMs));
    // These timeouts are in seconds with a minimum of 1, so 500 ms gives 1 s and 15000 ms gives 15
    // s. The low-speed pair below aborts a transfer that moves less than one byte per second for
    // that long.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, static_cast<long>(fSettings.timeoutMs / 1000)));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(fSettings.timeoutMs / 1000)));
    // Active mode with "-" lets curl pick the local address; otherwise curl's default passive mode
    // applies.
    if (!fSettings.passive)
        curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    if (fSettings.useTls) {
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        if (!fSettings.pinnedKey.isEmpty()) {
            // The user accepted this server's key: it is checked instead of the authorities.
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
            curl_easy_setopt(c, CURLOPT_PINNEDPUBLICKEY, fSettings.pinnedKey.toLatin1().constData());
        } else if (!fSettings.caFile.isEmpty()) {
            curl_easy_setopt(c, CURLOPT_CAINFO, fSettings.caFile.toLocal8Bit().constData());
        }
    }
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &call);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &call);
    // Progress must be enabled for onProgress, and with it the stop checks, to run.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &call);
    // errbuf lives in the Call, so perform unsets it as soon as the transfer ends, before the Call
    // goes out of scope.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, call.errbuf);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
}

void TFtpClient::perform(Call& call)
{
    CURL* c = handle(fCurl);
    // The quotes are set here because quote appends them after prepare.
    if (call.quotes)
        curl_easy_setopt(c, CURLOPT_QUOTE, call.quotes);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    if (rc == CURLE_OK) {
        // A completed call means the login succeeded; Connected relies on this flag.
        fLoggedIn = true;
        return;
    }
    QString text = QString::fromUtf8(call.errbuf).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(rc));
    if (call.deviceFailed)
        text = QStringLiteral("Local stream error: ") + text;
    // The server's own word, when its last reply was a refusal.
    for (qsizetype i = call.replies.size() - 1; i >= 0; --i) {
        const QString& line = call.replies.at(i);
        if (!isReplyLine(line))
            continue;
        // Only the last reply line is examined. A 4xx or 5xx reply whose text is not already in
        // the message is appended, e.g. "... (550 No such file)".
        if (line.at(0) >= u'4' && !text.contains(line.mid(4)))
            text += QStringLiteral(" (") + line + u')';
        break;
    }
    throw EFtpClientError(text.toStdString());
}

QStringList TFtpClient::quote(const QStringList& commands, const QString& urlPath)
{
    std::lock_guard lock(fHandleLock);
    // A Disconnect that arrived during an earlier operation takes effect here.
    if (fResetPending)
        resetHandle();
    // Cleared so that an abort meant for an earlier operation does not stop this one.
    fAbort = false;
    Call call;
    // Without a path, the request targets the root, "/%2F".
    prepare(call, urlPath.isEmpty() ? QStringLiteral("/%2F") : urlPath);
    for (const QString& cmd : commands) {
        checkPath(cmd);
        call.quotes = curl_slist_append(call.quotes, cmd.toUtf8().constData());
    }
    // With NOBODY, the call sends only the login and the quoted commands, with no data transfer.
    curl_easy_setopt(handle(fCurl), CURLOPT_NOBODY, 1L);
    perform(call);
    return call.replies;
}

void TFtpClient::Connect()
{
    fServerHasMLST = false;
    // FEAT answers with "211-...", then the feature lines, then "211 End", and MLST counts only
    // between these, in any case. fServerHasMLST is cleared first, so a failing FEAT leaves it
    // false.
    const QStringList replies = quote({QStringLiteral("FEAT")});
    bool inFeat = false;
    for (const QString& line : replies) {
        if (line.startsWith(QLatin1String("211-")))
            inFeat = true;
        else if (line.startsWith(QLatin1String("211 ")))
            inFeat = false;
        else if (inFeat && line.trimmed().startsWith(QLatin1String("MLST"), Qt::CaseInsensitive))
            fServerHasMLST = true;
    }
    char* entry = nullptr;
    {
        std::lock_guard lock(fHandleLock);
        // The entry path is the directory curl found after login; without one, the root is
        // assumed.
        if (curl_easy_getinfo(handle(fCurl), CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry && *entry)
            fCurrentDir = QString::fromUtf8(entry);
        else
            fCurrentDir = QStringLiteral("/");
    }
}

QString TFtpClient::RetrieveCurrentDir()
{
    // The remembered directory is entered first so that PWD reports it as the server names it. The
    // last 257 reply decides, and an unreadable one leaves fCurrentDir unchanged.
    const QStringList replies = quote({QStringLiteral("CWD ") + fCurrentDir, QStringLiteral("PWD")});
    for (qsizetype i = replies.size() - 1; i >= 0; --i) {
        if (replies[i].startsWith(QLatin1String("257"))) {
            const QString dir = pwdFromReply(replies[i]);
            if (!dir.isEmpty())
                fCurrentDir = dir;
            break;
        }
    }
    return fCurrentDir;
}

void TFtpClient::ChangeDir(const QString& path)
{
    // path may be relative, since the second CWD is resolved from the remembered directory.
    // Without a usable 257 reply, the client's own result is used: "/a" with "../b" gives "/b".
    const QStringList replies =
        quote({QStringLiteral("CWD ") + fCurrentDir, QStringLiteral("CWD ") + path, QStringLiteral("PWD")});
    QString dir;
    for (qsizetype i = replies.size() - 1; i >= 0 && dir.isEmpty(); --i)
        if (replies[i].startsWith(QLatin1String("257")))
            dir = pwdFromReply(replies[i]);
    fCurrentDir = dir.isEmpty() ? normalizeDir(AbsolutePath(path)) : dir;
}

void TFtpClient::ChangeDirUp()
{
    const QStringList replies = quote({QStringLiteral("CWD ") + fCurrentDir, QStringLiteral("CDUP"), QStringLiteral("PWD")});
    QString dir;
    for (qsizetype i = replies.size() - 1; i >= 0 && dir.isEmpty(); --i)
        if (replies[i].startsWith(QLatin1String("257")))
            dir = pwdFromReply(replies[i]);
    // Fallback example: "/a/b" gives "/a", and "/" stays "/".
    fCurrentDir = dir.isEmpty() ? normalizeDir(fCurrentDir + QStringLiteral("/..")) : dir;
}

QByteArray TFtpClient::List(const QString& path, bool* machineReadable)
{
    const QString abs = AbsolutePath(path.isEmpty() ? fCurrentDir : path);
    checkPath(abs);
    // MLSD is used only when the settings ask for it and FEAT announced MLST; otherwise curl's
    // default listing is returned, and machineReadable tells the caller which one it got.
    const bool mlsd = fSettings.useMLIS && fServerHasMLST;
    std::lock_guard lock(fHandleLock);
    if (fResetPending)
        resetHandle();
    fAbort = false;
    Call call;
    QByteArray listing;
    call.memory = &listing;
    // The trailing slash of the directory URL makes curl list the directory instead of downloading
    // a file.
    prepare(call, QString::fromLatin1(ftpUrlPath(abs, true)));
    if (mlsd)
        curl_easy_setopt(handle(fCurl), CURLOPT_CUSTOMREQUEST, "MLSD");
    perform(call);
    if (machineReadable)
        *machineReadable = mlsd;
    return listing;
}

int64_t TFtpClient::Size(const QString& path)
{
    const QString abs = AbsolutePath(path);
    const QStringList replies = quote({QStringLiteral("TYPE I"), QStringLiteral("*SIZE ") + abs});
    for (qsizetype i = replies.size() - 1; i >= 0; --i) {
        const QString& line = replies[i];
        if (!isReplyLine(line))
            continue;
        if (!line.startsWith(QLatin1String("213")))
            return -1;
        bool ok = false;
        const qint64 size = line.mid(4).trimmed().toLongLong(&ok);
        return ok && size >= 0 ? size : -1;
    }
    return -1;
}

void TFtpClient::Put(QIODevice* source, const QString& path)
{
    const QString abs = AbsolutePath(path);
    checkPath(abs);
    std::lock_guard lock(fHandleLock);
    if (fResetPending)
        resetHandle();
    fAbort = false;
    Call call;
    call.source = source;
    call.transfer = true;
    prepare(call, QString::fromLatin1(ftpUrlPath(abs, false)));
    CURL* c = handle(fCurl);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(c, CURLOPT_READDATA, &call);
    // For a random-access device, the remaining bytes are announced: a 1000-byte file at position
    // 200 gives 800. For a sequential device, the size is left unknown.
    if (!source->isSequential())
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source->size() - source->pos()));
    // Called before perform so that OnWorkBegin(0) fires even when no data moves, as with an empty
    // file.
    call.beginWork();
    perform(call);
}

void TFtpClient::Get(const QString& path, QIODevice* destination)
{
    const QString abs = AbsolutePath(path);
    checkPath(abs);
    std::lock_guard lock(fHandleLock);
    if (fResetPending)
        resetHandle();
    fAbort = false;
    Call call;
    call.destination = destination;
    call.transfer = true;
    prepare(call, QString::fromLatin1(ftpUrlPath(abs, false)));
    call.beginWork();
    perform(call);
}

void TFtpClient::Delete(const QString& path)
{
    quote({QStringLiteral("DELE ") + AbsolutePath(path)});
}

void TFtpClient::Rename(const QString& from, const QString& to)
{
    // Both commands go in one call, on the same connection and in this order, since RNTO needs the
    // preceding RNFR.
    quote({QStringLiteral("RNFR ") + AbsolutePath(from), QStringLiteral("RNTO ") + AbsolutePath(to)});
}

void TFtpClient::MakeDir(const QString& path)
{
    quote({QStringLiteral("MKD ") + AbsolutePath(path)});
}

void TFtpClient::RemoveDir(const QString& path)
{
    quote({QStringLiteral("RMD ") + AbsolutePath(path)});
}

// --- the server key of an FTPS server ---

namespace {

struct KeyProbe {
    QString pin;
    QString description;
};
// The verify callback gets no user pointer, so it reaches the probe of the calling thread through
// this variable.
thread_local KeyProbe* tProbe = nullptr;

QString nameText(X509_NAME* name)
{
    BIO* bio = BIO_new(BIO_s_mem());
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_ONELINE);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QString text = QString::fromUtf8(data, n);
    BIO_free(bio);
    return text;
}

QString timeText(const ASN1_TIME* t)
{
    BIO* bio = BIO_new(BIO_s_mem());
    ASN1_TIME_print(bio, t);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QString text = QString::fromUtf8(data, n);
    BIO_free(bio);
    return text;
}

int captureLeaf(int, X509_STORE_CTX* ctx)
{
    X509* cert = X509_STORE_CTX_get0_cert(ctx);
    // Only the first certificate seen fills the probe. The pin is "sha256//" followed by the
    // base64 SHA-256 of the DER public key, which is the form CURLOPT_PINNEDPUBLICKEY takes, so
    // prepare can use it unchanged.
    if (tProbe && cert && tProbe->pin.isEmpty()) {
        unsigned char* der = nullptr;
        const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
        if (n > 0) {
            const QByteArray spki(reinterpret_cast<const char*>(der), n);
            tProbe->pin = QStringLiteral("sha256//") +
                          QString::fromLatin1(QCryptographicHash::hash(spki, QCryptographicHash::Sha256).toBase64());
            OPENSSL_free(der);
        }
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int mdLen = 0;
        // The fingerprint covers the whole certificate and is shown as upper-case hex bytes joined
        // by colons.
        X509_digest(cert, EVP_sha256(), md, &mdLen);
        tProbe->description =
            QStringLiteral("Subject: %1\nIssuer: %2\nValid from: %3\nValid until: %4\nSHA-256 fingerprint: %5")
                .arg(nameText(X509_get_subject_name(cert)), nameText(X509_get_issuer_name(cert)),
                     timeText(X509_get0_notBefore(cert)), timeText(X509_get0_notAfter(cert)),
                     QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), mdLen).toHex(':').toUpper()));
    }
    // Fail the handshake here: nothing of the login goes to a server not yet trusted.
    return 0;
}

CURLcode probeContext(CURL*, void* sslctx, void*)
{
    // Runs on the SSL context curl creates for the handshake, so captureLeaf sees the server's
    // certificate.
    SSL_CTX_set_verify(static_cast<SSL_CTX*>(sslctx), SSL_VERIFY_PEER, captureLeaf);
    return CURLE_OK;
}

} // namespace

// Connects with explicit TLS on a plain ftp URL. Success is judged by the pin alone: captureLeaf
// fails every handshake it verifies, so rc is used only for the error text.
QString ftpFetchServerKey(const QString& host, uint16_t port, QString* description, QString* error, int timeoutMs)
{
    globalInit();
    KeyProbe probe;
    tProbe = &probe;
    CURL* c = curl_easy_init();
    char errbuf[CURL_ERROR_SIZE] = {};
    QString h = host.contains(u':') && !host.startsWith(u'[') ? u'[' + host + u']' : host;
    const QByteArray url = "ftp://" + QUrl::toPercentEncoding(h, "[]:") + ':' + QByteArray::number(port) + "/";
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // Peer verification must be on for the verify callback to run.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, probeContext);
    // Session reuse is off, so each probe performs a full handshake.
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, static_cast<long>(timeoutMs / 1000)));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    // tProbe is reset before returning because probe is a local variable.
    tProbe = nullptr;
    if (probe.pin.isEmpty()) {
        if (error)
            *error = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));
        return QString();
    }
    if (description)
        *description = probe.description;
    return probe.pin;
}

} // namespace kestra
