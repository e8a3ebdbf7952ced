// All FTP traffic of the system goes through one TFtpDataMod. A caller fills in the server
// settings, names a completion handler (OnCommandCompleted) and calls one command operation; the
// operation returns at once, a one-shot worker (TFtpCommandThread) connects on demand, runs the
// command with blocking client calls, and hands the outcome to the main thread, where the module
// updates WorkingPath, FileList and LastError and then calls the handler. At most one command
// runs at a time: an operation called while busy returns false and changes nothing.
//
// The client is libcurl (TFtpClient, FtpClient.h): one easy handle kept across commands so the
// login is reused. Plain FTP by default, explicit FTPS on request (SetUseTls).
//
// Threads: everything here is used from the main thread, except the transfer counters and flags,
// which the worker writes and the progress timers read (atomics). The completion hand-over is
// synchronous, so the main thread must keep serving its event loop while a command runs.
#pragma once

#include "ftp/FtpListParsers.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

class QIODevice;

namespace kestra {

class TFtpClient;
class TFtpDataMod;

enum TFtpCommand : uint8_t {
    fcNONE = 0,
    fcGET_PATH,
    fcSET_PATH,
    fcPARENT_PATH,
    fcSET_LIST_PATH,
    fcPARENT_LIST_PATH,
    fcLIST,
    fcUPLOAD_FILE,
    fcDOWNLOAD_FILE,
    fcABORT, // never run: the worker answers it with "Invalid command requested"
    fcMAKE_DIR,
    fcREMOVE_DIR,
    fcRENAME,
    fcDELETE_FILE,
};

// Sender is the object that raises the event: the module when it calls its user.
using TFtpCommandCompletedProc = std::function<void(QObject* Sender, TFtpCommand Cmd, bool WasError)>;

// UploadFile and DownloadFile throw this when the local file cannot be opened or created; no
// worker starts then.
class EFtpLocalFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Error texts of the worker.
namespace ftperr {
inline constexpr char kUnableToConnect[] = "Unable to connect to server";
inline constexpr char kInvalidWorkingPath[] = "Invalid working path";
inline constexpr char kInvalidCommandParameter[] = "Invalid command parameter";
inline constexpr char kInvalidFilePath[] = "Invalid file path";
inline constexpr char kInvalidUploadParameters[] = "Invalid upload parameters";
inline constexpr char kInvalidUploadSource[] = "Invalid upload source";
inline constexpr char kInvalidDownloadParameters[] = "Invalid download parameters";
inline constexpr char kInvalidDownloadDestination[] = "Invalid download destination";
inline constexpr char kUnableToAccessFile[] = "Unable to access specified file";
inline constexpr char kInvalidDirectoryName[] = "Invalid directory name";
inline constexpr char kInvalidRenameParameters[] = "Invalid rename parameters";
inline constexpr char kInvalidFileName[] = "Invalid file name";
inline constexpr char kInvalidNewFileName[] = "Invalid new file name";
inline constexpr char kInvalidCommandRequested[] = "Invalid command requested";
inline constexpr char kRequestWasAborted[] = "Request was aborted";
} // namespace ftperr

// The one-shot worker. Created suspended by the module, it runs one command and frees itself.
class TFtpCommandThread : public QThread {
    Q_OBJECT
public:
    TFtpCommandThread(TFtpClient* aIdFTP, TFtpCommand aCmd, const QStringList& aFtpParams);
    ~TFtpCommandThread() override;

    // The stream to upload from or download into; the worker deletes it at the end when
    // aFreeTransferStream. StreamBytes < 0: the stream's size.
    void SetTransferStream(QIODevice* aStream, bool aFreeTransferStream, int64_t StreamBytes);

    const QString& LastError() const { return fLastError; }
    const QList<TFtpFileInfo>& FileList() const { return fFileListing; }
    const QString& ResultStringValue() const { return fResultAsStringValue; }
    int64_t ExpectedTransferBytes() const { return fExpectedTransferBytes.load(); }
    // Called on the worker with (worker, command, was error); the module binds its completion step.
    TFtpCommandCompletedProc OnCommandCompleted;

    // The worker's stop request (QThread's interruption request stands for the terminate request).
    void requestStop() { requestInterruption(); }
    bool stopRequested() const { return isInterruptionRequested(); }

protected:
    void run() override;

private:
    void runCommand();
    bool ensureConnected();
    void listAndParse(const QString& path);
    void freeStream();

public:
    // Set by the module when it goes away while the worker runs: the completion is not delivered.
    std::atomic<bool> fDiscard{false};
    // libcurl's text of a failed connect (LastError says only "Unable to connect to server").
    QString fConnectError;

private:

    TFtpClient* fIdFTP;
    TFtpCommand fCmd;
    QStringList fFtpParams;
    QString fLastError;
    QList<TFtpFileInfo> fFileListing;
    QString fResultAsStringValue;
    TFtpCommand fCompletedCmd = fcNONE;
    bool fCompletedWasError = false;
    std::atomic<int64_t> fExpectedTransferBytes{0};
    QIODevice* fTransferStream = nullptr;
    bool fFreeTransferStream = true;
};

class TFtpDataMod : public QObject {
    Q_OBJECT
public:
    explicit TFtpDataMod(QObject* parent = nullptr);
    ~TFtpDataMod() override; // DisconnectFromServer, then waits for a running worker

    // --- properties ---
    bool IsBusy() const { return fTcpThread != nullptr; }
    bool IsConnected() const; // true while busy; else the client's connected test
    bool IsTransferActive() const;
    const TFtpCommandCompletedProc& OnCommandCompleted() const { return fFtpCommandCompletedProc; }
    void SetOnCommandCompleted(TFtpCommandCompletedProc proc) { fFtpCommandCompletedProc = std::move(proc); }
    const QString& HostAddress() const { return fHostAddress; }
    void SetHostAddress(const QString& address);
    uint16_t HostPort() const { return fHostPort; }
    void SetHostPort(uint16_t port);
    const QString& UserName() const { return fUserName; }
    void SetUserName(const QString& name) { fUserName = name; }
    const QString& Password() const { return fPassword; }
    void SetPassword(const QString& password) { fPassword = password; }
    bool PassiveMode() const { return fPassiveMode; }
    void SetPassiveMode(bool passive) { fPassiveMode = passive; }
    const QString& LastError() const { return fLastError; }
    const QList<TFtpFileInfo>& FileList() const { return fFileList; }
    const QString& WorkingPath() const { return fCurrentWorkingPath; }
    int64_t TransferExpectedBytes() const { return fTransferExpectedBytes.load(); }
    int64_t TransferCurrentBytes() const { return fTransferCurrentBytes.load(); }
    bool TransferStarted() const { return fTransferStarted.load(); }
    bool TransferAborted() const { return fTransferAborted.load(); }
    TFtpCommand LastExecutedCmd() const { return fLastExecutedCmd; }

    // Explicit FTPS: TLS required on the control and data connections. The server's certificate
    // must verify against the system's authorities, unless a pinned public key is set
    // ("sha256//<base64>", see ftpFetchServerKey), which is then checked on every connect instead.
    // Changing either forces a reconnect like a change of host.
    bool UseTls() const { return fUseTls; }
    void SetUseTls(bool useTls);
    const QString& TlsPinnedKey() const { return fTlsPinnedKey; }
    void SetTlsPinnedKey(const QString& pin);
    // Use the machine-readable listing (MLSD) when the server announces it (on by default).
    void SetUseMLIS(bool use) { fUseMLIS = use; }
    // libcurl's own text of the last failed connect, which LastError reports only as
    // "Unable to connect to server" (a wrong password, a refused certificate, no route...).
    const QString& LastConnectError() const { return fLastConnectError; }

    // --- commands: true when a worker started; false, doing nothing, while busy ---
    bool UpdateWorkingPath();
    bool SetWorkingPath(const QString& FtpRootPath, bool UpdateListing);
    bool SelectParentPath(bool UpdateListing);
    bool GetFileList(const QString& FtpRootPath);
    bool UploadFile(const QString& LocalFileName, const QString& FtpFileName);   // throws EFtpLocalFileError
    bool DownloadFile(const QString& LocalFileName, const QString& FtpFileName); // throws EFtpLocalFileError
    // Takes SourceStream over: it is deleted when the command ends, also after a failure. While
    // busy (false) it stays the caller's.
    bool UploadStream(const QString& FtpFileName, QIODevice* SourceStream);
    // DestinationStream stays the caller's and must outlive the command.
    bool DownloadStream(const QString& FtpFileName, QIODevice* DestinationStream);
    bool DeleteFile(const QString& aFtpFileName);
    bool Rename(const QString& aFtpFileName, const QString& aFtpNewFileName);
    bool MakeDirectory(const QString& FtpDirectoryName);
    bool RemoveDirectory(const QString& FtpDirectoryName);

    // Starts any command with any parameters, as the operations above do (they are this with
    // their parameters). The worker checks the parameters. stream/freeStream for transfers.
    bool ExecuteCommand(TFtpCommand cmd, const QStringList& params, QIODevice* stream = nullptr,
                        bool freeStream = false);

    // Asks the worker to stop; once data moves, also aborts the transfer. The completion then
    // reports "Request was aborted"; a worker that had not begun delivers no completion.
    void AbortCommand();
    // Aborts a running transfer only; the command ends with the client's own error.
    void AbortTransfer();
    // AbortCommand, then closes the server connection outright; WorkingPath becomes "/" and the
    // file list stays. Does not wait for the worker.
    void DisconnectFromServer();

signals:
    // After the end step: the module is idle again (for windows that update their commands).
    void idle();

private:
    void applySettings();
    void completionStep(QObject* Sender, TFtpCommand Cmd, bool WasError);
    void endStep(TFtpCommandThread* thread);
    bool startCommand(TFtpCommand cmd, const QStringList& params, QIODevice* stream, bool freeStream,
                      int64_t expectedBytes);

    std::unique_ptr<TFtpClient> IdFTP1;
    TFtpCommandThread* fTcpThread = nullptr;
    QString fLastError;
    QList<TFtpFileInfo> fFileList;
    QString fHostAddress;
    uint16_t fHostPort = 21;
    QString fUserName;
    QString fPassword;
    bool fPassiveMode = true;
    bool fHostAddressChanged = true;
    QString fCurrentWorkingPath;
    std::atomic<int64_t> fTransferExpectedBytes{0};
    std::atomic<int64_t> fTransferCurrentBytes{0};
    std::atomic<bool> fTransferStarted{false};
    std::atomic<bool> fTransferAborted{false};
    std::atomic<bool> fTransferRunning{false};
    TFtpCommandCompletedProc fFtpCommandCompletedProc;
    TFtpCommand fLastExecutedCmd = fcNONE;
    bool fUseTls = false;
    QString fTlsPinnedKey;
    bool fUseMLIS = true;
    QString fLastConnectError;
};

// The progress bar position (0..1000) for the counters, or -1 to keep the current position.
int ftpProgressPosition(bool transferStarted, int64_t expectedBytes, int64_t currentBytes);

// The status line of a transfer: "Connecting..." until it started; then "Download"/"Upload", the
// suffix (" completed: " for the final line, else inProgressSuffix: "ed: " in the browser,
// "ing: " in the transfer dialog), the byte count, and when startTick is not 0 " bytes. Speed: "
// with the speed and " Bps". Numbers in the locale's grouping (QLocale()). nowTick/startTick:
// millisecond tick counts (unsigned 32-bit difference).
QString ftpTransferStatusText(bool transferStarted, bool upload, bool final, const QString& inProgressSuffix,
                              int64_t currentBytes, uint32_t startTick, uint32_t nowTick);

} // namespace kestra
