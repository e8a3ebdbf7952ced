/*
 * Runs the PC side of the block-transfer dialogue with a Forth board, together with the small
 * parsers and frame builders it relies on. Every exchange goes through Request: it stores the step
 * that will judge the answer, sends a command line or a frame, and arms the host's timer. DoRxByte
 * collects answer lines up to each CR (or raw frame bytes while a download frame is due), and
 * TimeOut ends a wait; both go through CallHandler, which runs the stored step once. The steps
 * chain: block count, a probe for the transfer word, optionally the transfer software line by line
 * and a second probe, then, on the action button, the transfer request and one frame after
 * another. A failure, a lost link or the last frame ends in Finish, which resets the shared state
 * and reports to the host.
 */
#include "BlockTransfer.h"

#include "platform/TextFile.h"
#include "platform/TickCount.h"

#include <QFile>
#include <QFileDevice>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

namespace kestra {

namespace {

// Used both as the seconds passed to the host with each send and as the 10000 ms limit on retrying
// one refused command byte in SendCommand.
constexpr std::uint32_t kTxMaxSec = 10;
constexpr int kMaxRetries = 5000; // 10 s of 2 ms pauses
// A board that talks without ending its lines, or a flood of lines while nothing is awaited,
// must not grow these without bound; only the first line after a request is ever judged.
constexpr qsizetype kMaxLineLength = 4096;
// Lines beyond the sixteenth are dropped; the current line is still ended and the waiting step is
// still called.
constexpr qsizetype kMaxRxLines = 16;

// Strips only the space character from both ends; tabs and other white space stay.
QString trimSpaces(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == u' ')
        ++b;
    while (e > b && s[e - 1] == u' ')
        --e;
    return s.mid(b, e - b);
}

// Unlike trimSpaces, this removes any character QChar::isSpace accepts, but only at the end.
QString trimTrailingWhite(const QString& s)
{
    qsizetype e = s.size();
    while (e > 0 && s[e - 1].isSpace())
        --e;
    return s.left(e);
}

// Accepts an optional sign followed by at least one digit and nothing else, and writes out only on
// success. For example, "+42" gives 42, while "-" and "4x" give false. The running value may reach
// 2147483648 so that "-2147483648" parses; that value without a minus sign is refused after the
// sign is applied.
bool parseDecimal(QStringView t, std::int32_t& out)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i] == u'-';
        ++i;
    }
    if (i >= t.size())
        return false;
    std::int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return false;
        v = v * 10 + (t[i].unicode() - u'0');
        // Checked after each digit, so the 64-bit value never overflows however many digits
        // follow.
        if (v > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

} // namespace

// ---- frames and answers ----------------------------------------------------------------------

std::uint16_t TransferChecksum(const std::uint8_t* Data)
{
    // Summed in 32 bits: 1024 bytes of at most 255 reach 261120, so nothing is lost before the low
    // 16 bits are taken. For example, 1024 spaces sum to 32768 (0x8000), giving 0x7FFF.
    std::uint32_t sum = 0;
    for (int i = 0; i < TransferBlockSize; ++i)
        sum += Data[i];
    const std::uint16_t c = static_cast<std::uint16_t>(0xFFFFu - (sum & 0xFFFFu));
    // A sum whose low 16 bits are 0xFFFF would give 0, which is replaced by 0xFFFF.
    return c == 0 ? 0xFFFF : c;
}

void BuildTransferFrame(const std::uint8_t* Data, int Length, std::uint8_t Pad, TTransferFrame& Frame)
{
    // A negative Length counts as 0 and one over 1024 as 1024; with 0 the whole block is Pad and
    // Data is not read.
    const int n = std::clamp(Length, 0, TransferBlockSize);
    if (n > 0)
        std::memcpy(Frame.data(), Data, static_cast<size_t>(n));
    std::memset(Frame.data() + n, Pad, static_cast<size_t>(TransferBlockSize - n));
    const std::uint16_t c = TransferChecksum(Frame.data());
    // The low byte goes at offset 1024 and the high byte at 1025, the order FrameChecksum reads
    // back.
    Frame[TransferBlockSize] = static_cast<std::uint8_t>(c & 0xFF);
    Frame[TransferBlockSize + 1] = static_cast<std::uint8_t>(c >> 8);
}

std::uint16_t FrameChecksum(const TTransferFrame& Frame)
{
    return static_cast<std::uint16_t>(Frame[TransferBlockSize] | Frame[TransferBlockSize + 1] << 8);
}

bool IsOkReply(const QString& Line)
{
    return Line.size() > 2 && Line.endsWith(QLatin1String(" OK"), Qt::CaseSensitive);
}

bool ParseReplyNumber(const QString& Line, std::int32_t& Number)
{
    if (!IsOkReply(Line))
        return false;
    // For example, "blk-count U. 1024  OK" loses " OK" and then its outer spaces, leaving
    // "blk-count U. 1024"; the text after the last space, "1024", is parsed.
    const QString body = trimSpaces(Line.left(Line.size() - 3));
    const qsizetype space = body.lastIndexOf(u' ');
    if (space < 0)
        return false;
    return parseDecimal(QStringView(body).mid(space + 1), Number);
}

bool IsPromptReply(const QString& Line, QChar Prompt)
{
    // Only the last character is checked; whatever precedes it on the line is ignored.
    return !Line.isEmpty() && Line.back() == Prompt;
}

QStringList PrepareTransferSoftware(const QStringList& Lines)
{
    QStringList out;
    for (const QString& raw : Lines) {
        QString rest = trimTrailingWhite(raw);
        // For example, a 200-character line whose last space within the first 128 is at index 100
        // yields a 101-character head ending in that space and a 99-character rest, which ends the
        // loop.
        while (rest.size() > SoftwareLineLength) {
            const qsizetype p = rest.left(SoftwareLineLength).lastIndexOf(u' ');
            if (p < 0)
                break;
            out.append(rest.left(p + 1)); // the head keeps its space
            rest = rest.mid(p + 1);
        }
        out.append(rest);
    }
    // Runs after splitting, so any piece that is empty or white space only is dropped, including a
    // head that is just the space it was cut at.
    out.removeIf([](const QString& l) { return trimTrailingWhite(l).isEmpty(); });
    return out;
}

QString ElapsedTimeText(std::uint32_t Milliseconds)
{
    // Zero gets the short text without a unit; any other value is shown in seconds to two decimal
    // places.
    if (Milliseconds == 0)
        return QStringLiteral("0.0");
    return QString::asprintf("%.2f seconds", Milliseconds / 1000.0);
}

QString TBlockTransferView::AvailableBlocksText() const
{
    return QStringLiteral("Available Blocks: ") +
           (BlockCount < 0 ? QStringLiteral("???") : QString::number(BlockCount));
}

void TBlockTransferHost::RetryPause()
{
    // Blocks the calling thread; SendCommand calls it between retries of one byte.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::uint32_t TBlockTransferHost::TickCount()
{
    // Every caller treats this as milliseconds and subtracts two readings as unsigned 32-bit
    // values, so a wrap between them still gives the right difference.
    return getTickCount();
}

// ---- the machine --------------------------------------------------------------------------------

TBlockTransfer::TBlockTransfer(TBlockTransferHost& Host) : fHost(Host) {}

QString TBlockTransfer::WordName() const
{
    // The word the board must have; it is used in the probe, the transfer command, and the lamp
    // and question texts.
    return fPerformUpload ? QStringLiteral("load-blocks") : QStringLiteral("send-blocks");
}

void TBlockTransfer::Initialize(QIODevice* Stream, bool Upload)
{
    // Reset sets DataStream to null, so the stream can only be assigned after it.
    Reset();
    fPerformUpload = Upload;
    DataStream = Stream;
    // The line end is learnt afresh for each dialogue.
    fLineEnd = le_Unknown;
    fLastWasCr = false;
    const std::uint8_t pad = fView.PadByte; // the pad choice stays as the user left it
    // Every other view field returns to its default, including BlockCount -1 and the lamp not
    // lime.
    fView = TBlockTransferView{};
    fView.PadByte = pad;
    fView.Caption = Upload ? QStringLiteral("Upload Forth Blocks") : QStringLiteral("Download Forth Blocks");
    fView.ActionCaption = Upload ? QStringLiteral("Upload") : QStringLiteral("Download");
    fView.PadEnabled = Upload;
    fView.LampText = QStringLiteral("Forth \"%1\" word not detected.").arg(WordName());
    fState = trs_Idle;
}

void TBlockTransfer::InitializeForUpload(QIODevice* Stream, const QString& SoftwareFile)
{
    Initialize(Stream, true);
    UploadSourceFileName = SoftwareFile;
    DownLoadSourceFileName.clear();
    // Only the bytes from the current position onward count; a null stream counts as empty.
    const qint64 length = Stream ? std::max<qint64>(0, Stream->size() - Stream->pos()) : 0;
    // Rounded up to whole blocks: 2500 bytes give (2500 + 1023) / 1024 = 3 blocks, and the last is
    // padded when sent. 0 bytes give 0 blocks, which keeps the action disabled.
    fTransferBlockCount = static_cast<int>((length + TransferBlockSize - 1) / TransferBlockSize);
    fView.SourceBlocksReadOnly = true;
    fView.SourceBlocks = fTransferBlockCount;
    fView.SourceBlocksMin = 0;
    fView.SourceBlocksMax = fTransferBlockCount;
    Changed();
    // Without a stream the dialogue stays idle with its initial view.
    if (DataStream)
        RequestBlockCount();
}

void TBlockTransfer::InitializeForDownload(QIODevice* Stream, const QString& SoftwareFile,
                                           const QString& StreamName)
{
    Initialize(Stream, false);
    DownLoadSourceFileName = SoftwareFile;
    UploadSourceFileName.clear();
    fStreamName = StreamName;
    // A file stream supplies its own name, for write-error messages, when none is given.
    if (fStreamName.isEmpty())
        if (auto* f = qobject_cast<QFileDevice*>(Stream))
            fStreamName = f->fileName();
    fView.SourceBlocksReadOnly = false;
    fView.SourceBlocksMin = 1;
    fView.SourceBlocks = 1;
    fView.SourceBlocksMax = 1;
    Changed();
    if (DataStream) {
        // This value holds only until OnBlockCount replaces it with the board's count.
        fTransferBlockCount = 1;
        RequestBlockCount();
    }
}

void TBlockTransfer::Reset()
{
    fHost.StopTimer();
    ResponceHandler = nullptr;
    // Bumping the serial stops an unfinished Request from starting its timer, because the wait it
    // belonged to is gone.
    ++fWaitSerial;
    CurrentLine.clear();
    RxLines.clear();
    CodeUploadList.clear();
    CodeAvailable = false;
    fFramesToTransfer = 0;
    fFramesTransfered = 0;
    fBadCheckSumCount = 0;
    fInProgress = false;
    DownloadingBlock = false;
    DownloadBytesRead = 0;
    fDropLfBeforeFrame = false;
    fView.BlockCount = -1;
    DataStream = nullptr;
}

void TBlockTransfer::Changed()
{
    fHost.ViewChanged();
}

void TBlockTransfer::Close()
{
    // A second Close does nothing.
    if (fState == trs_Closed)
        return;
    Reset();
    fState = trs_Closed;
}

void TBlockTransfer::Finish(TTransferEnd Kind, const QString& Text)
{
    // Closing first means that no step or timer is pending when the host is told the dialogue is
    // over.
    Close();
    Changed();
    fHost.Finished(Kind, Text);
}

void TBlockTransfer::Fail(const QString& Text)
{
    Finish(tre_Error, Text);
}

void TBlockTransfer::LinkClosed()
{
    // A lost link is not an error before any request has gone out or after the end.
    if (fState == trs_Closed || fState == trs_Idle)
        return;
    Fail(QStringLiteral("The connection to the forth system was closed."));
}

// ---- receiving ------------------------------------------------------------------------------

void TBlockTransfer::DoRxByte(std::uint8_t Data)
{
    if (fState == trs_Closed)
        return;
    // While a download frame is due, every byte is frame data, CR and control bytes included, and
    // no line is formed.
    if (DownloadingBlock && !fPerformUpload) {
        if (fDropLfBeforeFrame) {
            fDropLfBeforeFrame = false;
            // The flag is set only in OnTransferRequest and cleared here or in OnFrame, so at most
            // one LF, and only as the first byte of the first frame, is dropped.
            if (Data == 10 && DownloadBytesRead == 0)
                return;
        }
        // Bytes beyond 1026 are discarded; the step runs once, at exactly 1026 bytes.
        if (DownloadBytesRead < TransferFrameSize) {
            TransferFrameBuffer[static_cast<size_t>(DownloadBytesRead++)] = Data;
            if (DownloadBytesRead == TransferFrameSize)
                CallHandler(true);
        }
        return;
    }
    // The byte after each CR decides the line end: LF means CR LF, anything else means CR alone,
    // and the latest decision wins.
    if (fLastWasCr)
        fLineEnd = Data == 10 ? le_CrLf : le_Cr;
    fLastWasCr = Data == 13;
    // CR ends a line; LF and other bytes below 32 are never stored, so CR LF and CR answers give
    // the same lines.
    if (Data == 13) {
        if (RxLines.size() < kMaxRxLines)
            RxLines.append(CurrentLine);
        CurrentLine.clear();
        CallHandler(true);
    } else if (Data >= 32) {
        // An overlong line keeps its last 4096 characters, dropping the oldest one at a time.
        if (CurrentLine.size() >= kMaxLineLength)
            CurrentLine.remove(0, 1);
        // Bytes from 128 up become the Unicode character with the same number.
        CurrentLine.append(QChar(char16_t(Data)));
    }
}

void TBlockTransfer::TimeOut()
{
    fHost.StopTimer();
    // Partial lines are dropped, so a step called with false never sees part of an answer.
    CurrentLine.clear();
    RxLines.clear();
    CallHandler(false);
}

void TBlockTransfer::CallHandler(bool Answered)
{
    // When nothing is awaited, CRs and time-outs are ignored, and the collected lines wait to be
    // cleared by the next request.
    if (!ResponceHandler)
        return;
    const Step step = ResponceHandler;
    // Cleared before the call, so the step can set its successor through Request, and a second CR
    // of the same answer finds nothing to run.
    ResponceHandler = nullptr;
    fHost.StopTimer();
    (this->*step)(Answered);
}

QString TBlockTransfer::FirstLine() const
{
    // Only the first complete line after the request is judged; later lines are kept (up to 16)
    // but not used here.
    return RxLines.isEmpty() ? QString() : RxLines.first();
}

// ---- sending --------------------------------------------------------------------------------

void TBlockTransfer::SendCommand(const QString& Text)
{
    // Stale lines from before this command must not be taken for its answer.
    CurrentLine.clear();
    RxLines.clear();
    for (QChar c : Text) {
        // Only the low byte of each character is sent, so characters above 255 lose their high
        // bits.
        const auto b = static_cast<std::uint8_t>(c.unicode() & 0xFF);
        // A refused byte is offered again while the link is up, but not for ever: a TCP link
        // whose worker has ended still reads as active until the main loop hears of it, and that
        // cannot happen while this loop holds the main thread. After 10 s the byte is given up
        // and the wait for the answer ends the dialogue in its usual way.
        const std::uint32_t start = fHost.TickCount();
        for (int tries = 0; !fHost.TxByte(b, kTxMaxSec) && fHost.IsActive(); ++tries) {
            // Unsigned subtraction keeps the elapsed time right across a tick-count wrap;
            // whichever comes first, 5000 tries or 10000 ms, ends the retries.
            if (tries >= kMaxRetries || fHost.TickCount() - start >= kTxMaxSec * 1000)
                break;
            fHost.RetryPause();
        }
    }
    // The CR that makes the board run the line is sent only while the link is still up.
    if (fHost.IsActive())
        fHost.TxByte(13, kTxMaxSec);
}

template <class Send>
void TBlockTransfer::Request(Step Handler, TTransferState State, int Milliseconds, Send send)
{
    // The handler is set before the request leaves, so an answer that comes back while it is
    // being sent is not lost; the timer starts only when that answer has not already come.
    fHost.StopTimer();
    fState = State;
    ResponceHandler = Handler;
    // A serial, not the handler alone, identifies this wait: the answer can arrive during send(),
    // run the handler and start a new Request for the same step, which already owns the timer.
    const unsigned serial = ++fWaitSerial;
    Changed();
    CurrentLine.clear();
    RxLines.clear();
    send();
    if (ResponceHandler == Handler && fWaitSerial == serial)
        fHost.StartTimer(Milliseconds);
}

void TBlockTransfer::RequestLine(Step Handler, TTransferState State, int Milliseconds, const QString& Text)
{
    Request(Handler, State, Milliseconds, [&] { SendCommand(Text); });
}

// ---- count and probe ------------------------------------------------------------------------

void TBlockTransfer::RequestBlockCount()
{
    fView.Status = QStringLiteral("Requesting block count..");
    RequestLine(&TBlockTransfer::OnBlockCount, trs_CountRequested, CommandTimeOutMs,
                QStringLiteral("blk-count U."));
}

void TBlockTransfer::OnBlockCount(bool Answered)
{
    if (!Answered)
        return Fail(QStringLiteral("Forth system did not respond."));
    std::int32_t n = 0;
    if (!ParseReplyNumber(FirstLine(), n))
        return Fail(QStringLiteral("Unable to request block count from forth system."));
    fView.BlockCount = n;
    // For example, a board answering 100 gives a first-block limit of 99 and a source limit of
    // 100; an answer of 0 gives 0 for both.
    fView.FirstBlockMax = std::max(0, n - 1);
    fView.SourceBlocksMax = std::max(0, n);
    if (fPerformUpload) {
        // For example, 3 source blocks on a 100-block board allow first blocks 0 to 97, while 101
        // source blocks fail here.
        if (n < fTransferBlockCount)
            return Fail(QStringLiteral("The source image is to large to fit on the connected forth system."));
        fView.FirstBlockMax = n - fTransferBlockCount;
        fView.FirstBlock = std::min(fView.FirstBlock, fView.FirstBlockMax);
    } else {
        // For a download, the default is the whole board from the first block on, and never fewer
        // than 1 even when the board reports 0.
        fTransferBlockCount = n;
        fView.SourceBlocks = std::max(1, std::min(fTransferBlockCount, n - fView.FirstBlock));
        fView.SourceBlocksMax = std::max(1, n - fView.FirstBlock);
    }
    Probe();
}

void TBlockTransfer::Probe()
{
    // The lamp is not reset here; after the software has been typed in, this second probe decides
    // again.
    CodeAvailable = false;
    fView.Progress = 0;
    fView.Status = fPerformUpload ? QStringLiteral("Checking for \"upload-blocks\" on forth system...")
                                  : QStringLiteral("Checking for \"send-blocks\" on forth system...");
    RequestLine(&TBlockTransfer::OnProbe, trs_Probing, CommandTimeOutMs,
                QStringLiteral("' %1 .").arg(WordName()));
}

void TBlockTransfer::OnProbe(bool Answered)
{
    if (!Answered)
        return Fail(QStringLiteral("Forth system did not respond."));
    std::int32_t xt = 0;
    // Any OK line ending in a number counts; the number itself, the word's execution token, is not
    // kept.
    if (ParseReplyNumber(FirstLine(), xt)) {
        CodeAvailable = true;
        fView.LampLime = true;
        fView.LampText = QStringLiteral("Forth \"%1\" word available.").arg(WordName());
        fState = trs_Ready;
        Changed();
        return;
    }
    const QString file = fPerformUpload ? UploadSourceFileName : DownLoadSourceFileName;
    // Without an existing software file the question is never asked, and the dialogue ends in an
    // error naming the file and the word.
    if (file.isEmpty() || !QFile::exists(file))
        return Fail(QStringLiteral("The forth system requires the block transfer source \"%1\" to define "
                                   "\"%2\", but that file was not found.")
                        .arg(file, WordName()));
    fState = trs_AskingSoftware;
    Changed();
    // No step or timer is pending now; only AnswerQuestion moves the machine on.
    fHost.AskQuestion(
        QStringLiteral("Forth system word \"%1\" not available, upload forth transfer software?")
            .arg(WordName()));
}

void TBlockTransfer::AnswerQuestion(bool Ok)
{
    // Answers that come when the machine has moved on are ignored.
    if (fState != trs_AskingSoftware)
        return;
    // Declining ends the dialogue as a cancel with empty text.
    if (!Ok)
        return Finish(tre_Cancelled, QString());
    SendSoftware();
}

// ---- transfer software ------------------------------------------------------------------------

void TBlockTransfer::SendSoftware()
{
    const QString file = fPerformUpload ? UploadSourceFileName : DownLoadSourceFileName;
    QFile f(file);
    QByteArray bytes;
    // A file that cannot be opened is caught by the isOpen test below, and a failed read by the
    // error test.
    if (f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    if (!f.isOpen() || f.error() != QFileDevice::NoError)
        return Fail(QStringLiteral("Unable to read \"%1\": %2").arg(file, f.errorString()));
    CodeUploadList = PrepareTransferSoftware(splitLines(decodeText(bytes)));
    fView.Status = QStringLiteral("Uploading forth transfer software...");
    fView.Progress = 0;
    // Progress counts lines sent, so it reaches ProgressMax with the last line.
    fView.ProgressMax = static_cast<int>(CodeUploadList.size());
    SendNextSoftwareLine();
}

void TBlockTransfer::SendNextSoftwareLine()
{
    if (CodeUploadList.isEmpty()) {
        fView.Progress = 0;
        fView.Status.clear();
        // Once every line has been sent, the probe is repeated to check that the word now exists.
        return Probe();
    }
    ++fView.Progress;
    // Lines are taken from the front, one per request, so the list shrinks to empty.
    const QString line = CodeUploadList.takeFirst();
    RequestLine(&TBlockTransfer::OnSoftwareLine, trs_SendingSoftware, SoftwareLineTimeOutMs, line);
}

void TBlockTransfer::OnSoftwareLine(bool Answered)
{
    // Silence for 200 ms counts as acceptance and the next line goes out; only an answer that does
    // not end in " OK" stops the upload.
    if (Answered && !IsOkReply(FirstLine()))
        return Fail(QStringLiteral("Upload of transfer software failed, ") + FirstLine());
    SendNextSoftwareLine();
}

// ---- the user's choices -----------------------------------------------------------------------

void TBlockTransfer::SetFirstBlock(int Value)
{
    // Clamped to 0 through FirstBlockMax, with a negative maximum treated as 0.
    fView.FirstBlock = std::clamp(Value, 0, std::max(0, fView.FirstBlockMax));
    if (!fPerformUpload && fView.BlockCount >= 0) {
        // For example, 100 blocks with first block 90 leave at most 10 to download, and a chosen
        // count of 50 drops to 10.
        fView.SourceBlocksMax = std::max(1, fView.BlockCount - fView.FirstBlock);
        fView.SourceBlocks = std::clamp(fView.SourceBlocks, 1, fView.SourceBlocksMax);
    }
    Changed();
}

void TBlockTransfer::SetSourceBlocks(int Value)
{
    if (fPerformUpload)
        return; // the source's size, not a choice
    // The upper bound is never below the minimum, so std::clamp always gets an ordered range.
    fView.SourceBlocks =
        std::clamp(Value, fView.SourceBlocksMin, std::max(fView.SourceBlocksMin, fView.SourceBlocksMax));
    Changed();
}

void TBlockTransfer::SetPadByte(std::uint8_t Pad)
{
    fView.PadByte = Pad;
    Changed();
}

bool TBlockTransfer::ActionEnabled() const
{
    // An empty source has no block to send: "first first-1 load-blocks" would ask for nothing.
    return DataStream && fView.BlockCount >= 1 && CodeAvailable && !fInProgress && fState == trs_Ready &&
           (!fPerformUpload || fTransferBlockCount >= 1);
}

void TBlockTransfer::Action()
{
    if (!ActionEnabled())
        return;
    // Stays set, keeping ActionEnabled false, until the transfer succeeds or the machine is reset.
    fInProgress = true;
    fBadCheckSumCount = 0;
    fFramesTransfered = 0;
    fView.Progress = 0;
    const int first = fView.FirstBlock;
    if (fPerformUpload) {
        fView.Status = QStringLiteral("Requesting block upload...");
    } else {
        fView.Status = QStringLiteral("Requesting block download...");
        // The download count comes from the user's choice; the upload count was fixed by the
        // source size.
        fTransferBlockCount = fFramesToTransfer = fView.SourceBlocks;
    }
    // For example, first block 10 with 3 blocks gives last block 12 and the command "10 12
    // load-blocks".
    const int last = first + fTransferBlockCount - 1;
    // Taken before the request, so the reported time includes the request's round trip.
    TransferStartTime = fHost.TickCount();
    RequestLine(&TBlockTransfer::OnTransferRequest, trs_TransferRequested, CommandTimeOutMs,
                QStringLiteral("%1 %2 %3").arg(first).arg(last).arg(WordName()));
}

void TBlockTransfer::OnTransferRequest(bool Answered)
{
    if (!Answered)
        return Fail(QStringLiteral("Forth system did not respond."));
    const QString line = FirstLine();
    // The first line must end in the board's upload prompt '>' or its download prompt '<'.
    if (!IsPromptReply(line, fPerformUpload ? u'>' : u'<'))
        return Fail(QStringLiteral("Request to transfer block failed, ") + line);
    if (fPerformUpload) {
        // The number of upload frames equals the number of source blocks.
        fFramesToTransfer = fTransferBlockCount;
        fView.ProgressMax = fFramesToTransfer;
        return SendFrame();
    }
    fView.ProgressMax = fFramesToTransfer;
    // Only a board that ends lines with CR LF leaves the stray LF before the first frame.
    fDropLfBeforeFrame = fLineEnd == le_CrLf;
    FetchFrame();
}

// ---- upload frames ------------------------------------------------------------------------------

void TBlockTransfer::SendFrame()
{
    // Nothing more is sent once every frame has gone out.
    if (fFramesTransfered >= fFramesToTransfer)
        return;
    fView.Status = QStringLiteral("Uploading block frames...");
    char data[TransferBlockSize];
    // A short read at the end of the source leaves the rest of the block to be filled with
    // PadByte.
    const qint64 got = DataStream->read(data, TransferBlockSize);
    if (got < 0)
        return Fail(QStringLiteral("Block upload failed, ") + DataStream->errorString());
    BuildTransferFrame(reinterpret_cast<const std::uint8_t*>(data), static_cast<int>(got), fView.PadByte,
                       TransferFrameBuffer);
    ++fView.Progress;
    // The count rises inside the send, before the bytes leave, so an answer that arrives during
    // TxBytes already sees this frame counted.
    Request(&TBlockTransfer::OnFrameAnswer, trs_FrameSent, CommandTimeOutMs, [&] {
        ++fFramesTransfered;
        fHost.TxBytes(TransferFrameBuffer.data(), TransferFrameSize, static_cast<std::int32_t>(kTxMaxSec));
    });
}

void TBlockTransfer::OnFrameAnswer(bool Answered)
{
    if (!Answered)
        return Fail(QStringLiteral("Block upload failed, timed out waiting for responce"));
    const QString line = FirstLine();
    // For example, with 3 frames a '>' after the first and second frames asks for the next, and
    // after the third only " OK" means success.
    const bool framesLeft = fFramesTransfered < fFramesToTransfer;
    // A prompt after the last frame, or " OK" before it, means the board and we disagree about
    // how many blocks there are: neither is a finished upload.
    if (IsPromptReply(line, u'>') && framesLeft)
        return SendFrame();
    if (IsOkReply(line) && !framesLeft) {
        // Cleared before Finish so that InProgress reads false when the host is told.
        fInProgress = false;
        const std::uint32_t elapsed = fHost.TickCount() - TransferStartTime;
        return Finish(tre_Information, QStringLiteral("Upload completed in, ") + ElapsedTimeText(elapsed));
    }
    Fail(QStringLiteral("Block upload failed, ") + line);
}

// ---- download frames ----------------------------------------------------------------------------

void TBlockTransfer::FetchFrame()
{
    if (fFramesTransfered >= fFramesToTransfer) {
        fInProgress = false;
        const std::uint32_t elapsed = fHost.TickCount() - TransferStartTime;
        return Finish(tre_Information,
                      QStringLiteral("Block download completed in, ") + ElapsedTimeText(elapsed));
    }
    fView.Status = QStringLiteral("Downloading block frames...");
    ++fView.Progress;
    // Each frame request starts from a buffer filled with 0xAA and a byte count of 0.
    TransferFrameBuffer.fill(0xAA);
    DownloadBytesRead = 0;
    Request(&TBlockTransfer::OnFrame, trs_FrameRequested, CommandTimeOutMs, [&] {
        // Set inside the send so that frame bytes arriving before SendCommand returns go to the
        // buffer rather than into lines.
        DownloadingBlock = true;
        SendCommand(QStringLiteral(">"));
    });
}

void TBlockTransfer::OnFrame(bool Answered)
{
    // Later bytes are parsed as text again, and the one-time LF drop cannot outlive the first
    // frame.
    DownloadingBlock = false;
    fDropLfBeforeFrame = false;
    if (!Answered)
        return Fail(QStringLiteral("Block download failed, timed out waiting for responce"));
    // The checksum is computed over the first 1024 bytes and compared with the little-endian word
    // in bytes 1024 and 1025.
    const int computed = TransferChecksum(TransferFrameBuffer.data());
    const int received = FrameChecksum(TransferFrameBuffer);
    // One bad frame ends the download, and the difference between the two values is appended to
    // the message.
    if (computed != received) {
        ++fBadCheckSumCount;
        return Fail(QStringLiteral("Block download failed, data block checksum is invalid. ") +
                    QString::number(computed - received));
    }
    // Only a block whose checksum is good reaches the file, so an early end leaves whole blocks.
    const qint64 written =
        DataStream->write(reinterpret_cast<const char*>(TransferFrameBuffer.data()), TransferBlockSize);
    // Only the 1024 data bytes are written, never the checksum.
    bool ok = written == TransferBlockSize;
    // File streams are flushed after every block, so each good block is in the file before the
    // next is requested.
    if (ok)
        if (auto* f = qobject_cast<QFileDevice*>(DataStream))
            ok = f->flush();
    if (!ok)
        return Fail(QStringLiteral("Block download failed, unable to write \"%1\": %2")
                        .arg(fStreamName, DataStream->errorString()));
    // Counted only after a good write; FetchFrame then finishes once the count reaches the
    // requested total.
    ++fFramesTransfered;
    FetchFrame();
}

} // namespace kestra
