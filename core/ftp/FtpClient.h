// The FTP client under TFtpDataMod: blocking FTP operations on one libcurl easy handle that is
// kept across commands, so the connection and login are reused until the server or a disconnect
// ends them.
//
// curl keeps no current directory of its own here (it is told never to change directory), so the
// client keeps it and turns every path into an absolute, percent-encoded URL. PWD, CWD, CDUP,
// DELE, RNFR/RNTO, MKD, RMD, FEAT and SIZE go as quote commands; their reply lines come back
// through the header callback. Listings use MLSD when the server announced MLST in its FEAT reply
// and machine-readable listings are wanted, LIST otherwise. Only ftp and ftps are allowed, and
// nothing is followed anywhere else.
//
// Threads: the worker runs the operations; the main thread may call Abort, CloseSockets and
// Connected at any time (they touch no curl state), and Disconnect, which waits for nothing.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>

class QIODevice;

namespace kestra {

// A failing client call; what() is libcurl's text, with the server's reply line when there is one.
class EFtpClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TFtpClientSettings {
    QString host;
    uint16_t port = 21;
    QString user;
    QString password;
    bool passive = true;
    bool useTls = false;
    QString pinnedKey;    // "sha256//<base64>": accept exactly this server key without the authorities
    QString caFile;       // extra authority certificates (PEM), for a private authority
    int timeoutMs = 5000; // connect, reply and transfer-stall limit
    bool useMLIS = true;  // machine-readable listings when the server has them
};

class TFtpClient {
public:
    TFtpClient();
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    // Not while an operation runs.
    void SetSettings(const TFtpClientSettings& settings);
    const TFtpClientSettings& Settings() const { return fSettings; }

    // The connected test: a control connection is open and the server has not closed it.
    bool Connected() const;

    // Connects and logs in (also when a connection is open: it is checked and reused), learns
    // the server's features and its starting directory. Throws on failure.
    void Connect();
    // Ends the connection: politely when no operation runs, else by shutting its sockets down.
    void Disconnect();
    // Shuts every socket of the handle down, so that a blocked call returns at once.
    void CloseSockets();
    // Makes a running transfer end with an error; cleared by the next operation.
    void Abort() { fAbort = true; }

    // Set by the worker: polled during every operation; true ends it with an error.
    std::function<bool()> ShouldStop;
    // Raised on the worker during data transfers: work begins (maximum count, 0 when unknown)
    // and goes on (bytes moved so far).
    std::function<void(int64_t)> OnWorkBegin;
    std::function<void(int64_t)> OnWork;

    // The operations; each throws EFtpClientError when it fails.
    QString CurrentDir() const { return fCurrentDir; }
    QString RetrieveCurrentDir(); // PWD
    void ChangeDir(const QString& path);
    void ChangeDirUp();
    // The raw listing of a directory; *machineReadable tells its form.
    QByteArray List(const QString& path, bool* machineReadable);
    int64_t Size(const QString& path); // -1 when the server gives no size
    void Put(QIODevice* source, const QString& path);
    void Get(const QString& path, QIODevice* destination);
    void Delete(const QString& path);
    void Rename(const QString& from, const QString& to);
    void MakeDir(const QString& path);
    void RemoveDir(const QString& path);

    bool ServerHasMLST() const { return fServerHasMLST; }
    // A path made absolute against the current directory.
    QString AbsolutePath(const QString& path) const;

    struct Call; // one curl_easy_perform and what its callbacks collected

private:
    void prepare(Call& call, const QString& urlPath);
    void perform(Call& call);
    QStringList quote(const QStringList& commands, const QString& urlPath = QString());
    void resetHandle();

    void* fCurl = nullptr; // CURL*
    TFtpClientSettings fSettings;
    std::recursive_mutex fHandleLock; // held by the thread using the handle
    mutable std::mutex fSocketLock;
    std::set<int> fSockets;
    int fControlSocket = -1;
    std::atomic<bool> fAbort{false};
    std::atomic<bool> fResetPending{false};
    QString fCurrentDir = QStringLiteral("/");
    bool fServerHasMLST = false;
    std::atomic<bool> fLoggedIn{false};

public:
    // For the curl callbacks.
    int openSocket(int domain, int type, int protocol);
    void closeSocket(int fd);
};

// The percent-encoded URL path (after the host) of an absolute server path, so that curl uses
// it as it stands: "/a b/c" -> "/%2Fa%20b/c"; directories get a trailing "/".
QByteArray ftpUrlPath(const QString& absolutePath, bool directory);

// Connects with TLS to host:port without checking the certificate, and stops during the
// handshake, before any user name or password is sent. Gives the server key's pin
// ("sha256//<base64 of the SHA-256 of its public key>") and a readable description of the
// certificate (subject, issuer, validity, fingerprint); empty pin and *error on failure.
QString ftpFetchServerKey(const QString& host, uint16_t port, QString* description, QString* error,
                          int timeoutMs = 5000);

} // namespace kestra
