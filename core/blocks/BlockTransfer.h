// Moving whole 1024-byte blocks between the PC and the Forth board. The PC types Forth commands at
// the board's prompt ("blk-count U.", "' load-blocks .", "10 12 load-blocks", ...) and judges the
// first answer line after each; the blocks travel as 1026-byte frames (the data, then a 16-bit
// little-endian checksum). When the board lacks its transfer word, the transfer software is typed
// in from a text file first.
//
// TBlockTransfer is that conversation as a state machine without any window. Its inputs are a
// received byte (DoRxByte), the time-out of the one wait timer (TimeOut), the user's choices
// (spin box values, the pad byte, the action button, the answer to the software question, the
// close button) and the loss of the link (LinkClosed). Its outputs go through TBlockTransferHost:
// bytes to send, timer starts and stops, "the view changed", the software question, and the end
// of the dialogue (an error, an information text, or a cancel). The window dialog, the command
// line and the tests each provide a host.
#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace kestra {

constexpr int TransferBlockSize = 1024;
constexpr int TransferFrameSize = 1026;
constexpr int CommandTimeOutMs = 6000;
constexpr int SoftwareLineTimeOutMs = 200;
// Lines of transfer software longer than this are split at a space.
constexpr int SoftwareLineLength = 128;

using TTransferFrame = std::array<std::uint8_t, TransferFrameSize>;

// The one's complement of the 16-bit sum of the 1024 data bytes; 0 is sent as 0xFFFF.
std::uint16_t TransferChecksum(const std::uint8_t* Data);
// Copies up to 1024 bytes into the frame, completes a short block with Pad and appends the checksum.
void BuildTransferFrame(const std::uint8_t* Data, int Length, std::uint8_t Pad, TTransferFrame& Frame);
// The checksum word at the end of a received frame.
std::uint16_t FrameChecksum(const TTransferFrame& Frame);

// Longer than two characters and ending in " OK" (capital letters).
bool IsOkReply(const QString& Line);
// An OK answer whose last space-separated word before " OK" is a decimal integer. The board echoes
// the command first, so a line holding only the number has no space before it and fails.
bool ParseReplyNumber(const QString& Line, std::int32_t& Number);
// Not empty and ending in Prompt ('>' for upload, '<' for download).
bool IsPromptReply(const QString& Line, QChar Prompt);
// Transfer software as it is typed: trailing white space trimmed, lines over 128 characters split
// after their last space within the first 128 (a line without one stays whole), empty lines dropped.
QStringList PrepareTransferSoftware(const QStringList& Lines);
// "3.27 seconds" for 3270 ms, "0.0" for nothing.
QString ElapsedTimeText(std::uint32_t Milliseconds);

enum TTransferState : int {
    trs_Idle,            // initialised without a stream: only the state is shown
    trs_CountRequested,  // "blk-count U." sent
    trs_Probing,         // "' load-blocks ." or "' send-blocks ." sent
    trs_AskingSoftware,  // waiting for the user's answer to the software question
    trs_SendingSoftware, // a line of transfer software sent
    trs_Ready,           // the transfer word is there; waiting for the action button
    trs_TransferRequested,
    trs_FrameSent,      // upload: a frame sent, waiting for ">" or " OK"
    trs_FrameRequested, // download: ">" sent, waiting for 1026 bytes
    trs_Closed,
};

enum TTransferEnd : int { tre_Error, tre_Information, tre_Cancelled };

// What the dialog shows.
struct TBlockTransferView {
    QString Caption;
    QString ActionCaption;
    QString Status; // the text after "Status: "
    bool LampLime = false;
    QString LampText;
    std::int32_t BlockCount = -1; // -1: not known yet ("???")
    int FirstBlock = 0;
    int FirstBlockMax = 0;
    int SourceBlocks = 0;
    int SourceBlocksMin = 0;
    int SourceBlocksMax = 0;
    bool SourceBlocksReadOnly = true;
    bool PadEnabled = false;
    std::uint8_t PadByte = ' ';
    int Progress = 0;
    int ProgressMax = 0;

    QString StatusText() const { return QStringLiteral("Status: ") + Status; }
    QString AvailableBlocksText() const;
};

// Everything the conversation needs from outside.
class TBlockTransferHost {
public:
    virtual ~TBlockTransferHost() = default;
    virtual bool TxByte(std::uint8_t Data, std::uint32_t MaxTxSec) = 0;
    virtual bool TxBytes(const std::uint8_t* Data, std::int32_t BytesToSend, std::int32_t MaxTxSec) = 0;
    virtual bool IsActive() = 0;
    // The pause before a refused command byte is offered again (2 ms).
    virtual void RetryPause();
    virtual void StartTimer(int Milliseconds) = 0;
    virtual void StopTimer() = 0;
    virtual std::uint32_t TickCount();
    virtual void ViewChanged() {}
    // Ask OK/Cancel; the answer goes back through TBlockTransfer::AnswerQuestion, now or later.
    virtual void AskQuestion(const QString& Text) = 0;
    // The dialogue is over; Text is empty for a cancel.
    virtual void Finished(TTransferEnd Kind, const QString& Text) = 0;
};

class TBlockTransfer {
public:
    explicit TBlockTransfer(TBlockTransferHost& Host);
    TBlockTransfer(const TBlockTransfer&) = delete;
    TBlockTransfer& operator=(const TBlockTransfer&) = delete;

    // Upload: the source image is read from Stream (not owned) from its current position to its
    // end. Download: each block whose checksum is good is written to Stream at once; StreamName
    // names it in a write error. Without a stream only the initial state is shown. SoftwareFile is
    // the transfer software typed in when the board lacks the word.
    void InitializeForUpload(QIODevice* Stream, const QString& SoftwareFile);
    void InitializeForDownload(QIODevice* Stream, const QString& SoftwareFile,
                               const QString& StreamName = {});

    void DoRxByte(std::uint8_t Data);
    void TimeOut();
    void LinkClosed();

    void SetFirstBlock(int Value);
    void SetSourceBlocks(int Value);
    void SetPadByte(std::uint8_t Pad);
    bool ActionEnabled() const;
    // The "Upload" / "Download" button.
    void Action();
    void AnswerQuestion(bool Ok);
    // The close button: stops everything without a message.
    void Close();

    const TBlockTransferView& View() const { return fView; }
    TTransferState State() const { return fState; }
    bool PerformUpload() const { return fPerformUpload; }
    bool InProgress() const { return fInProgress; }
    int FramesTransfered() const { return fFramesTransfered; }
    int FramesToTransfer() const { return fFramesToTransfer; }
    int TransferBlockCount() const { return fTransferBlockCount; }
    int BadCheckSumCount() const { return fBadCheckSumCount; }

private:
    using Step = void (TBlockTransfer::*)(bool Answered);
    enum TLineEnd { le_Unknown, le_Cr, le_CrLf };

    void Initialize(QIODevice* Stream, bool Upload);
    template <class Send> void Request(Step Handler, TTransferState State, int Milliseconds, Send send);
    void RequestLine(Step Handler, TTransferState State, int Milliseconds, const QString& Text);
    void CallHandler(bool Answered);
    void SendCommand(const QString& Text);
    QString FirstLine() const;
    QString WordName() const;
    void Changed();
    void Fail(const QString& Text);
    void Finish(TTransferEnd Kind, const QString& Text);
    void Reset();

    void RequestBlockCount();
    void OnBlockCount(bool Answered);
    void Probe();
    void OnProbe(bool Answered);
    void SendSoftware();
    void SendNextSoftwareLine();
    void OnSoftwareLine(bool Answered);
    void OnTransferRequest(bool Answered);
    void SendFrame();
    void OnFrameAnswer(bool Answered);
    void FetchFrame();
    void OnFrame(bool Answered);

    TBlockTransferHost& fHost;
    TBlockTransferView fView;
    TTransferState fState = trs_Idle;
    Step ResponceHandler = nullptr;
    unsigned fWaitSerial = 0;

    QIODevice* DataStream = nullptr;
    QString fStreamName;
    bool fPerformUpload = true;
    bool CodeAvailable = false;
    int fTransferBlockCount = 0;
    int fFramesToTransfer = 0;
    int fFramesTransfered = 0;
    bool fInProgress = false;
    TTransferFrame TransferFrameBuffer{};
    bool DownloadingBlock = false;
    int DownloadBytesRead = 0;
    std::uint32_t TransferStartTime = 0;
    QString CurrentLine;
    QStringList RxLines;
    QStringList CodeUploadList;
    QString UploadSourceFileName;
    QString DownLoadSourceFileName;
    int fBadCheckSumCount = 0;

    // The board's line end, learnt from the byte after each CR of its text answers. A board that
    // ends lines with CR LF sends the LF of its "<" line after the CR that starts the first frame
    // request; that one LF is not frame data.
    TLineEnd fLineEnd = le_Unknown;
    bool fLastWasCr = false;
    bool fDropLfBeforeFrame = false;
};

} // namespace kestra
