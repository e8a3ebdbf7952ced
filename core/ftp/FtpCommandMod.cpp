/*
 * Implements the one-shot command worker and the module that drives it. Each command operation
 * ends in startCommand, which pushes the module's settings into the shared client, creates a
 * worker bound to that client, points the client's stop poll and work events at the worker and the
 * module's atomic counters, and starts the thread. On the worker, runCommand checks parameters,
 * connects on demand and makes one blocking client call; run then hands the outcome synchronously
 * to the main thread, where completionStep copies it into the module and calls the user's handler.
 * When the thread finishes, endStep clears the busy marker and emits idle; the progress helpers at
 * the end turn the counters into a bar position and a status line.
 */
#include "FtpCommandMod.h"

#include "ftp/FtpClient.h"
#include "platform/MainThread.h"

#include <QFile>
#include <QLocale>

namespace kestra {

// --- the worker ---

TFtpCommandThread::TFtpCommandThread(TFtpClient* aIdFTP, TFtpCommand aCmd, const QStringList& aFtpParams)
    : fIdFTP(aIdFTP), fCmd(aCmd), fFtpParams(aFtpParams)
{
    // The worker deletes itself once its thread has finished, so nothing may keep using the
    // pointer after that.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TFtpCommandThread::~TFtpCommandThread()
{
    // Frees an owned stream that run did not free, such as when the worker never ran.
    freeStream();
}

void TFtpCommandThread::SetTransferStream(QIODevice* aStream, bool aFreeTransferStream, int64_t StreamBytes)
{
    fTransferStream = aStream;
    fFreeTransferStream = aFreeTransferStream;
    // UploadFile passes its file size, for example 2048, which is kept as is; a download passes 0.
    // A negative value falls back to the stream's size, or to 0 without a stream.
    fExpectedTransferBytes = StreamBytes >= 0 ? StreamBytes : (aStream ? aStream->size() : 0);
}

void TFtpCommandThread::freeStream()
{
    // A stream the caller kept is never deleted. The pointer is cleared either way, so a second
    // call, from run and then the destructor, does nothing.
    if (fTransferStream && fFreeTransferStream)
        delete fTransferStream;
    fTransferStream = nullptr;
}

void TFtpCommandThread::run()
{
    // Stopped before it began: it ends without a word.
    if (stopRequested()) {
        // The owned stream is freed even though no completion follows, so UploadStream's takeover
        // of its stream still holds.
        freeStream();
        return;
    }
    try {
        fLastError.clear();
        // Only client errors become LastError here. Any other exception reaches the outer
        // catch-all and skips the completion hand-over entirely.
        try {
            runCommand();
        } catch (const EFtpClientError& e) {
            fLastError = QString::fromStdString(e.what());
        }
        // The stream is freed before the handler runs, so a file opened by DownloadFile or
        // UploadFile is already closed when the caller hears the outcome.
        freeStream();
        // A stop request overrides the command's own outcome: even a command that succeeded
        // reports "Request was aborted" as an error.
        if (stopRequested())
            fLastError = QString::fromLatin1(ftperr::kRequestWasAborted);
        fCompletedCmd = fCmd;
        fCompletedWasError = !fLastError.isEmpty();
        // The worker blocks here until the main thread has run the handler. fDiscard goes along so
        // that a departing module can mark the hand-over as unwanted.
        runOnMainThreadAndWait(
            [this] {
                if (OnCommandCompleted)
                    OnCommandCompleted(this, fCompletedCmd, fCompletedWasError);
            },
            &fDiscard);
    } catch (...) {
        // Nothing escapes the worker.
    }
}

bool TFtpCommandThread::ensureConnected()
{
    // A live connection is reused as it stands, with no new login.
    if (fIdFTP && fIdFTP->Connected())
        return true;
    try {
        if (!fIdFTP)
            throw EFtpClientError("no client");
        // Any exception from Connect, and a missing client, lands in the catch below. The libcurl
        // text goes to fConnectError, while LastError gets only the fixed text.
        fIdFTP->Connect();
        return true;
    } catch (const std::exception& e) {
        fConnectError = QString::fromStdString(e.what());
        fLastError = QString::fromLatin1(ftperr::kUnableToConnect);
        return false;
    }
}

void TFtpCommandThread::listAndParse(const QString& path)
{
    bool machineReadable = false;
    // List reports whether the reply is in MLSD form, so the parser picks the matching format.
    const QByteArray raw = fIdFTP->List(path, &machineReadable);
    fFileListing = ParseFtpListing(raw, machineReadable);
}

void TFtpCommandThread::runCommand()
{
    // fail returns void, so each "return fail(...)" sets the error and leaves the switch in one
    // statement.
    auto fail = [this](const char* text) { fLastError = QString::fromLatin1(text); };
    const QStringList& p = fFtpParams;
    switch (fCmd) {
    case fcGET_PATH:
        if (!ensureConnected())
            return;
        fResultAsStringValue = fIdFTP->RetrieveCurrentDir();
        return;
    case fcSET_PATH:
    case fcSET_LIST_PATH:
        // Parameters are checked before connecting, so a bad call fails without any network
        // traffic.
        if (p.size() != 1)
            return fail(ftperr::kInvalidWorkingPath);
        if (!ensureConnected())
            return;
        fIdFTP->ChangeDir(p[0]);
        // The result is the client's kept absolute directory, not a fresh PWD, and the listing
        // uses that same path.
        fResultAsStringValue = fIdFTP->CurrentDir();
        if (fCmd == fcSET_LIST_PATH)
            listAndParse(fResultAsStringValue);
        return;
    case fcPARENT_PATH:
    case fcPARENT_LIST_PATH:
        // The parent commands take no parameters at all.
        if (!p.isEmpty())
            return fail(ftperr::kInvalidCommandParameter);
        if (!ensureConnected())
            return;
        fIdFTP->ChangeDirUp();
        fResultAsStringValue = fIdFTP->CurrentDir();
        if (fCmd == fcPARENT_LIST_PATH)
            listAndParse(fResultAsStringValue);
        return;
    case fcLIST:
        if (p.size() != 1)
            return fail(ftperr::kInvalidFilePath);
        if (!ensureConnected())
            return;
        listAndParse(p[0]);
        return;
    case fcUPLOAD_FILE:
        if (p.size() != 1)
            return fail(ftperr::kInvalidUploadParameters);
        // A missing stream fails before any connection is made.
        if (!fTransferStream)
            return fail(ftperr::kInvalidUploadSource);
        if (!ensureConnected())
            return;
        fIdFTP->Put(fTransferStream, p[0]);
        return;
    case fcDOWNLOAD_FILE: {
        if (p.size() != 1)
            return fail(ftperr::kInvalidDownloadParameters);
        if (!fTransferStream)
            return fail(ftperr::kInvalidDownloadDestination);
        if (!ensureConnected())
            return;
        // The size is asked first. -1 fails before any data moves, while a 0-byte file passes. The
        // size also becomes the fallback total that OnWorkBegin uses.
        const int64_t size = fIdFTP->Size(p[0]);
        fExpectedTransferBytes = size;
        if (size < 0)
            return fail(ftperr::kUnableToAccessFile);
        fIdFTP->Get(p[0], fTransferStream);
        return;
    }
    case fcMAKE_DIR:
    case fcREMOVE_DIR:
        if (p.size() != 1 || p[0].isEmpty())
            return fail(ftperr::kInvalidDirectoryName);
        if (!ensureConnected())
            return;
        if (fCmd == fcMAKE_DIR)
            fIdFTP->MakeDir(p[0]);
        else
            fIdFTP->RemoveDir(p[0]);
        return;
    case fcRENAME:
        if (p.size() != 2)
            return fail(ftperr::kInvalidRenameParameters);
        if (p[0].isEmpty())
            return fail(ftperr::kInvalidFileName);
        if (p[1].isEmpty())
            return fail(ftperr::kInvalidNewFileName);
        if (!ensureConnected())
            return;
        fIdFTP->Rename(p[0], p[1]);
        return;
    case fcDELETE_FILE:
        if (p.size() != 1 || p[0].isEmpty())
            return fail(ftperr::kInvalidFileName);
        if (!ensureConnected())
            return;
        fIdFTP->Delete(p[0]);
        return;
    // Reached by fcNONE, fcABORT and any unknown value.
    default:
        return fail(ftperr::kInvalidCommandRequested);
    }
}

// --- the module ---

TFtpDataMod::TFtpDataMod(QObject* parent) : QObject(parent), IdFTP1(std::make_unique<TFtpClient>()) {}

TFtpDataMod::~TFtpDataMod()
{
    DisconnectFromServer();
    // DisconnectFromServer does not wait, so a registered worker is waited for here. Its callback
    // is cleared first so that it cannot reach this half-destroyed module.
    if (TFtpCommandThread* thread = fTcpThread) {
        // Nobody is left to hear the completion; let the worker end and take it down with us.
        thread->fDiscard = true;
        thread->OnCommandCompleted = nullptr;
        thread->wait();
        delete thread;
        fTcpThread = nullptr;
    }
}

bool TFtpDataMod::IsConnected() const
{
    // Busy counts as connected, because the worker may still be connecting.
    return IsBusy() || IdFTP1->Connected();
}

bool TFtpDataMod::IsTransferActive() const
{
    // fTransferRunning is cleared in completionStep, so the test ends before the thread itself
    // finishes.
    return IsBusy() && (fLastExecutedCmd == fcUPLOAD_FILE || fLastExecutedCmd == fcDOWNLOAD_FILE) &&
           fTransferRunning.load();
}

void TFtpDataMod::SetHostAddress(const QString& address)
{
    fHostAddress = address;
    // Host and port are compared with the settings last applied to the client. The flag is only
    // ever set here; applySettings clears it.
    if (address != IdFTP1->Settings().host)
        fHostAddressChanged = true;
}

void TFtpDataMod::SetHostPort(uint16_t port)
{
    fHostPort = port;
    if (port != IdFTP1->Settings().port)
        fHostAddressChanged = true;
}

void TFtpDataMod::SetUseTls(bool useTls)
{
    // Unlike host and port, TLS and the pin are compared with the module's own previous value.
    if (useTls != fUseTls)
        fHostAddressChanged = true;
    fUseTls = useTls;
}

void TFtpDataMod::SetTlsPinnedKey(const QString& pin)
{
    if (pin != fTlsPinnedKey)
        fHostAddressChanged = true;
    fTlsPinnedKey = pin;
}

void TFtpDataMod::applySettings()
{
    // The flag starts true. A changed host, port, TLS mode or pin drops an open connection before
    // the new settings go in, so the next command connects afresh.
    if (fHostAddressChanged) {
        fHostAddressChanged = false;
        if (IdFTP1->Connected())
            DisconnectFromServer();
    }
    TFtpClientSettings s = IdFTP1->Settings();
    s.host = fHostAddress;
    s.port = fHostPort;
    s.user = fUserName;
    s.password = fPassword;
    s.passive = fPassiveMode;
    s.useTls = fUseTls;
    // A pin is applied only with TLS; plain FTP gets an empty pin.
    s.pinnedKey = fUseTls ? fTlsPinnedKey : QString();
    s.useMLIS = fUseMLIS;
    IdFTP1->SetSettings(s);
    // Resets the per-command state, so nothing left over from the previous command shows through.
    fTransferAborted = false;
    fTransferRunning = false;
    fTransferStarted = false;
    fLastError.clear();
}

bool TFtpDataMod::startCommand(TFtpCommand cmd, const QStringList& params, QIODevice* stream, bool freeStream,
                               int64_t expectedBytes)
{
    // Settings are applied before every command, so changes made while idle take effect at the
    // next command.
    applySettings();
    const bool transfer = cmd == fcUPLOAD_FILE || cmd == fcDOWNLOAD_FILE;
    if (transfer) {
        fTransferExpectedBytes = expectedBytes;
        fTransferCurrentBytes = 0;
        fTransferStarted = false;
    }
    auto* thread = new TFtpCommandThread(IdFTP1.get(), cmd, params);
    fLastExecutedCmd = cmd;
    // finished is emitted on the worker thread, and this as the context object queues endStep to
    // the main thread.
    connect(thread, &QThread::finished, this, [this, thread] { endStep(thread); });
    thread->OnCommandCompleted = [this](QObject* sender, TFtpCommand c, bool wasError) {
        completionStep(sender, c, wasError);
    };
    // Set before start, so IsBusy is true at once and a second call returns false.
    fTcpThread = thread;

    // The client's work events feed the counters (on the worker thread).
    IdFTP1->ShouldStop = [thread] { return thread->stopRequested(); };
    IdFTP1->OnWorkBegin = [this, thread](int64_t max) {
        // OnWorkBegin(0) falls back to the worker's figure; for example, a download whose Size
        // gave 5000 shows 5000 as its total.
        fTransferExpectedBytes = max > 0 ? max : thread->ExpectedTransferBytes();
        fTransferCurrentBytes = 0;
        fTransferStarted = true;
    };
    IdFTP1->OnWork = [this](int64_t count) { fTransferCurrentBytes = count; };

    // For a download this passes 0, which runCommand later replaces with the server's size.
    if (transfer || stream)
        thread->SetTransferStream(stream, freeStream, cmd == fcUPLOAD_FILE ? expectedBytes : 0);
    thread->start();
    if (transfer)
        fTransferRunning = true;
    return true;
}

bool TFtpDataMod::ExecuteCommand(TFtpCommand cmd, const QStringList& params, QIODevice* stream, bool freeStream)
{
    if (IsBusy())
        return false;
    // Only uploads get a total here, taken from the stream's whole size rather than what remains
    // after its position.
    int64_t expected = 0;
    if (cmd == fcUPLOAD_FILE && stream)
        expected = stream->size();
    return startCommand(cmd, params, stream, freeStream, expected);
}

bool TFtpDataMod::UpdateWorkingPath()
{
    return ExecuteCommand(fcGET_PATH, {});
}

bool TFtpDataMod::SetWorkingPath(const QString& FtpRootPath, bool UpdateListing)
{
    return ExecuteCommand(UpdateListing ? fcSET_LIST_PATH : fcSET_PATH, {FtpRootPath});
}

bool TFtpDataMod::SelectParentPath(bool UpdateListing)
{
    return ExecuteCommand(UpdateListing ? fcPARENT_LIST_PATH : fcPARENT_PATH, {});
}

bool TFtpDataMod::GetFileList(const QString& FtpRootPath)
{
    if (IsBusy())
        return false;
    // Cleared up front, so after a failed listing FileList stays empty.
    fFileList.clear();
    return ExecuteCommand(fcLIST, {FtpRootPath});
}

bool TFtpDataMod::UploadFile(const QString& LocalFileName, const QString& FtpFileName)
{
    if (IsBusy())
        return false;
    auto file = std::make_unique<QFile>(LocalFileName);
    // The throw comes before any worker exists, and the unique_ptr closes and frees the file.
    if (!file->open(QIODevice::ReadOnly))
        throw EFtpLocalFileError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(LocalFileName, file->errorString()).toStdString());
    const int64_t size = file->size();
    // release hands the file to the worker, which deletes it when the command ends.
    return startCommand(fcUPLOAD_FILE, {FtpFileName}, file.release(), true, size);
}

bool TFtpDataMod::DownloadFile(const QString& LocalFileName, const QString& FtpFileName)
{
    if (IsBusy())
        return false;
    auto file = std::make_unique<QFile>(LocalFileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFtpLocalFileError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(LocalFileName, file->errorString()).toStdString());
    return startCommand(fcDOWNLOAD_FILE, {FtpFileName}, file.release(), true, 0);
}

bool TFtpDataMod::UploadStream(const QString& FtpFileName, QIODevice* SourceStream)
{
    if (IsBusy())
        return false;
    // Counts only the bytes after the current position: size 1000 at position 200 gives 800. A
    // null stream gives 0, and the worker then fails with "Invalid upload source".
    const int64_t size = SourceStream ? SourceStream->size() - SourceStream->pos() : 0;
    return startCommand(fcUPLOAD_FILE, {FtpFileName}, SourceStream, true, size);
}

bool TFtpDataMod::DownloadStream(const QString& FtpFileName, QIODevice* DestinationStream)
{
    if (IsBusy())
        return false;
    return startCommand(fcDOWNLOAD_FILE, {FtpFileName}, DestinationStream, false, 0);
}

bool TFtpDataMod::DeleteFile(const QString& aFtpFileName)
{
    return ExecuteCommand(fcDELETE_FILE, {aFtpFileName});
}

bool TFtpDataMod::Rename(const QString& aFtpFileName, const QString& aFtpNewFileName)
{
    return ExecuteCommand(fcRENAME, {aFtpFileName, aFtpNewFileName});
}

bool TFtpDataMod::MakeDirectory(const QString& FtpDirectoryName)
{
    return ExecuteCommand(fcMAKE_DIR, {FtpDirectoryName});
}

bool TFtpDataMod::RemoveDirectory(const QString& FtpDirectoryName)
{
    return ExecuteCommand(fcREMOVE_DIR, {FtpDirectoryName});
}

void TFtpDataMod::AbortCommand()
{
    if (!fTcpThread)
        return;
    fTcpThread->requestStop();
    // Before OnWorkBegin has fired there is no transfer to abort, only the stop request, which the
    // client polls through ShouldStop.
    if (fTransferStarted) {
        fTransferAborted = true;
        IdFTP1->Abort();
    }
}

void TFtpDataMod::AbortTransfer()
{
    if (fTransferStarted && fTcpThread) {
        fTransferAborted = true;
        IdFTP1->Abort();
    }
}

void TFtpDataMod::DisconnectFromServer()
{
    // AbortCommand comes first so that a running transfer fails while Disconnect shuts its sockets
    // down.
    AbortCommand();
    IdFTP1->Disconnect();
    fCurrentWorkingPath = QStringLiteral("/");
}

void TFtpDataMod::completionStep(QObject* Sender, TFtpCommand Cmd, bool WasError)
{
    // A completion from any worker other than the current one is ignored.
    if (Sender != fTcpThread)
        return;
    TFtpCommandThread* thread = fTcpThread;
    fTransferRunning = false;
    fLastError = thread->LastError();
    fLastConnectError = thread->fConnectError;
    try {
        // After an error, FileList and WorkingPath keep their previous values.
        if (!WasError) {
            if (Cmd == fcSET_LIST_PATH || Cmd == fcPARENT_LIST_PATH || Cmd == fcLIST)
                fFileList = thread->FileList();
            if (Cmd == fcGET_PATH || Cmd == fcSET_PATH || Cmd == fcPARENT_PATH || Cmd == fcSET_LIST_PATH ||
                Cmd == fcPARENT_LIST_PATH)
                fCurrentWorkingPath = thread->ResultStringValue();
        }
        // Exceptions from the handler are swallowed, so the worker's wait still ends.
        if (fFtpCommandCompletedProc)
            fFtpCommandCompletedProc(this, Cmd, WasError);
    } catch (...) {
    }
    // Cleared only after the handler, so the handler still sees TransferStarted as it was.
    fTransferStarted = false;
}

void TFtpDataMod::endStep(TFtpCommandThread* thread)
{
    if (thread != fTcpThread)
        return;
    // Busy ends only here, after the completion, so a command started from inside the handler
    // returns false.
    fTcpThread = nullptr;
    emit idle();
}

// --- progress ---

int ftpProgressPosition(bool transferStarted, int64_t expectedBytes, int64_t currentBytes)
{
    // -1 before the transfer starts, or while the total is unknown.
    if (!transferStarted || expectedBytes <= 0)
        return -1;
    // 250 of 1000 bytes gives 250. There is no clamp, so more bytes than expected go above 1000.
    return static_cast<int>(1000.0 * static_cast<double>(currentBytes) / static_cast<double>(expectedBytes));
}

namespace {

QString groupedNumber(int64_t value)
{
    const QLocale locale;
    // Values under 10^10 in magnitude print as grouped integers; larger ones as a double with 10
    // significant digits.
    if (value < 10000000000LL && value > -10000000000LL)
        return locale.toString(static_cast<qlonglong>(value));
    return locale.toString(static_cast<double>(value), 'g', 10);
}

} // namespace

QString ftpTransferStatusText(bool transferStarted, bool upload, bool final, const QString& inProgressSuffix,
                              int64_t currentBytes, uint32_t startTick, uint32_t nowTick)
{
    if (!transferStarted)
        return QStringLiteral("Connecting...");
    QString text = upload ? QStringLiteral("Upload") : QStringLiteral("Download");
    text += final ? QStringLiteral(" completed: ") : inProgressSuffix;
    text += groupedNumber(currentBytes);
    if (startTick != 0) {
        // The unsigned difference stays correct across a wrap of the tick counter.
        const uint32_t elapsed = nowTick - startTick;
        const int64_t speed =
            elapsed == 0 ? 0 : static_cast<int64_t>(static_cast<double>(currentBytes) / (elapsed / 1000.0));
        text += QStringLiteral(" bytes. Speed: ") + groupedNumber(speed) + QStringLiteral(" Bps");
    }
    return text;
}

} // namespace kestra
