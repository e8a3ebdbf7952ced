// The block transfer machine under random board answers, time-outs and user choices. After every
// input it checks: nothing is sent once the dialogue has ended, it ends at most once, every wait
// for the board has its timer running (so no wait can hang), and from wherever the input leaves
// it, time-outs alone bring it to an end or to the user's choice.
//
// Input: a header byte (upload or download, source size, transfer word present or not) and then
// operations: 0x00-0xEF a received byte, 0xF0 a time-out, 0xF1 OK / 0xF2 Cancel to the question,
// 0xF3 the action button, 0xF4 n first block, 0xF5 n block count, 0xF6 the close button,
// 0xF7 the link closes, 0xF8 n a raw byte (any value), 0xF9 the link refuses bytes from now on.
#include "blocks/BlockTransfer.h"

#include <QBuffer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace kestra;

namespace {

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::string gSoftware;

struct FuzzHost : TBlockTransferHost {
    bool ended = false;
    int endings = 0;
    bool active = true;
    bool timer = false;
    bool TxByte(std::uint8_t, std::uint32_t) override
    {
        require(!ended, "a byte sent after the end");
        return active;
    }
    bool TxBytes(const std::uint8_t*, std::int32_t n, std::int32_t) override
    {
        require(!ended, "a frame sent after the end");
        require(n == TransferFrameSize, "a frame of the wrong size");
        return active;
    }
    bool IsActive() override { return active; }
    void RetryPause() override { active = false; } // a link that refuses is a link that went away
    void StartTimer(int ms) override
    {
        require(!ended, "a timer started after the end");
        require(ms == CommandTimeOutMs || ms == SoftwareLineTimeOutMs, "an unknown time-out");
        timer = true;
    }
    void StopTimer() override { timer = false; }
    void AskQuestion(const QString&) override { require(!ended, "a question after the end"); }
    void Finished(TTransferEnd, const QString&) override
    {
        require(!ended, "ended twice");
        ended = true;
        ++endings;
    }
};

bool waiting(TTransferState s)
{
    return s == trs_CountRequested || s == trs_Probing || s == trs_SendingSoftware ||
           s == trs_TransferRequested || s == trs_FrameSent || s == trs_FrameRequested;
}

void check(const TBlockTransfer& t, const FuzzHost& h)
{
    if (waiting(t.State()))
        require(h.timer, "a wait without its timer");
    if (h.endings > 0)
        require(t.State() == trs_Closed, "ended but not closed");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char path[] = "/tmp/fuzz_block_transfer_XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
        const char text[] = ": load-blocks\r\n  drop drop ;\r\n: send-blocks 2drop ;\r\n";
        (void)!write(fd, text, sizeof text - 1);
        close(fd);
        gSoftware = path;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t head = data[0];
    FuzzHost host;
    TBlockTransfer t(host);
    QByteArray bytes((head >> 2 & 7) * 700, 'x');
    QBuffer stream(&bytes);
    const bool upload = head & 1;
    stream.open(upload ? QIODevice::ReadOnly : QIODevice::WriteOnly);
    const QString software = head & 2 ? QString::fromStdString(gSoftware) : QStringLiteral("/nonexistent");
    if (upload)
        t.InitializeForUpload(&stream, software);
    else
        t.InitializeForDownload(&stream, software);
    check(t, host);

    for (size_t i = 1; i < size; ++i) {
        const std::uint8_t op = data[i];
        const std::uint8_t arg = i + 1 < size ? data[i + 1] : 0;
        switch (op) {
        case 0xF0:
            if (host.timer)
                t.TimeOut(); // a stopped timer never fires
            break;
        case 0xF1:
        case 0xF2:
            t.AnswerQuestion(op == 0xF1);
            break;
        case 0xF3:
            t.Action();
            break;
        case 0xF4:
            t.SetFirstBlock(arg - 8), ++i;
            break;
        case 0xF5:
            t.SetSourceBlocks(arg - 8), ++i;
            break;
        case 0xF6:
            t.Close();
            host.ended = true; // the dialog is gone: nothing may be sent any more
            break;
        case 0xF7:
            host.active = false;
            t.LinkClosed();
            break;
        case 0xF8:
            t.DoRxByte(arg), ++i;
            break;
        case 0xF9:
            host.active = false;
            break;
        default:
            t.DoRxByte(op);
            break;
        }
        check(t, host);
    }
    // Time-outs alone end every wait; only the user's choice may be left open.
    for (int n = 0; n < 100000 && t.State() != trs_Closed && t.State() != trs_Ready && t.State() != trs_Idle;
         ++n) {
        if (t.State() == trs_AskingSoftware)
            t.AnswerQuestion(false);
        else {
            require(host.timer, "a wait without its timer at the end");
            t.TimeOut();
        }
        check(t, host);
    }
    require(t.State() == trs_Closed || t.State() == trs_Ready || t.State() == trs_Idle, "never ended");
    require(host.endings <= 1, "more than one ending");
    return 0;
}
