// Block transfer speed: 1000 blocks up and down between this program and kestra-board-sim on
// 127.0.0.1, once through TConnectionMod and the transfer session (what the window and `kestra
// blocks` use) and once through a bare blocking socket that speaks the same dialogue with no
// event loop, no worker thread and no per-byte events: the floor for this board. Only the
// transfer itself is timed (the request line and the frames), in milliseconds per frame.
#include "blocks/BlockTransferSession.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace kestra;

namespace {

// The block count of the simulated board and of every transfer; the board sim is started with the
// same number.
constexpr int kBlocks = 1000;
int gPort = 0;
// Only the last iteration's value is kept for each cell, and main prints the comparison from them.
double gMs[2][2] = {{0, 0}, {0, 0}}; // [link, bare][upload, download]: ms per frame

// Builds a 1000 KiB image with a fixed-seed linear congruential sequence, keeping bits 16 to 23 of
// each step, so every run sends the same bytes.
QByteArray image()
{
    QByteArray b(kBlocks * 1024, 0);
    unsigned s = 5;
    for (qsizetype i = 0; i < b.size(); ++i) {
        s = s * 1103515245u + 12345u;
        b[i] = char(s >> 16);
    }
    return b;
}

// ---- through the connection manager --------------------------------------------------------

double linkTransfer(bool upload)
{
    TConnectionMod c;
    c.OpenTcpPort("127.0.0.1", QString::number(gPort));
    QElapsedTimer wait;
    wait.start();
    // Waits up to 10 s for the connection, letting the event loop run in 10 ms slices; the session
    // is built whether or not it connected.
    while (!c.IsConnected() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QByteArray bytes = upload ? image() : QByteArray();
    QBuffer stream(&bytes);
    stream.open(upload ? QIODevice::ReadOnly : QIODevice::WriteOnly);
    double ms = -1;
    {
        TBlockTransferSession s(c);
        QEventLoop loop;
        QElapsedTimer timer;
        s.OnViewChanged = [&] {
            // The clock starts the first time the engine reaches trs_Ready, after the setup
            // dialogue; isValid keeps later view changes from restarting it.
            if (s.Engine().State() == trs_Ready && !timer.isValid()) {
                timer.start();
                // SetSourceBlocks and Action are queued rather than called inside the view-changed
                // callback.
                QTimer::singleShot(0, [&] {
                    s.Engine().SetSourceBlocks(kBlocks);
                    s.Engine().Action();
                });
            }
        };
        s.OnFinished = [&](TTransferEnd k, const QString& text) {
            // ms stays -1 unless the session ends with tre_Information, and run treats a negative
            // value as a failed transfer.
            if (k == tre_Information)
                ms = double(timer.nsecsElapsed()) / 1e6;
            else
                std::fprintf(stderr, "link transfer failed: %s\n", qPrintable(text));
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        };
        if (upload)
            s.Engine().InitializeForUpload(&stream, QString());
        else
            s.Engine().InitializeForDownload(&stream, QString());
        loop.exec();
    }
    // The session has been destroyed by the end of its scope before the port closes; processEvents
    // lets the closing events run before the next benchmark opens a new link.
    c.ClosePort();
    QCoreApplication::processEvents();
    return ms;
}

// ---- the bare client --------------------------------------------------------------------------

class Bare {
public:
    Bare()
    {
        fFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(gPort));
        int one = 1;
        ::setsockopt(fFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fFd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
            ::close(fFd);
            fFd = -1;
        }
    }
    ~Bare()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    bool ok() const { return fFd >= 0; }
    void send(const void* p, size_t n) { (void)!::send(fFd, p, n, MSG_NOSIGNAL); }
    void send(const std::string& s) { send(s.data(), s.size()); }
    // Returns the next received byte from a 64 KiB buffer, refilled by recv when empty, or -1 on
    // end of stream or error.
    int byte()
    {
        if (fPos == fLen) {
            ssize_t n = ::recv(fFd, fBuf, sizeof fBuf, 0);
            if (n <= 0)
                return -1;
            fLen = static_cast<size_t>(n);
            fPos = 0;
        }
        return static_cast<unsigned char>(fBuf[fPos++]);
    }
    // The next line up to CR (LF dropped), as the engine reads it.
    std::string line()
    {
        std::string l;
        // Control bytes below 32 are dropped, which removes the LF; reading stops at CR or at end
        // of stream.
        for (int b; (b = byte()) >= 0 && b != 13;)
            if (b >= 32)
                l.push_back(char(b));
        return l;
    }

private:
    int fFd = -1;
    char fBuf[65536];
    size_t fPos = 0, fLen = 0;
};

double bareTransfer(bool upload)
{
    Bare b;
    if (!b.ok())
        return -1;
    // The two untimed exchanges before the clock starts each consume one reply line.
    b.send("blk-count U.\r");
    b.line();
    b.send(upload ? "' load-blocks .\r" : "' send-blocks .\r");
    b.line();
    QByteArray data = image();
    QElapsedTimer timer;
    timer.start();
    b.send("0 " + std::to_string(kBlocks - 1) + (upload ? " load-blocks\r" : " send-blocks\r"));
    // The board ends the request's reply line with ">" when it waits for frames and with "<" when
    // it will send them.
    if (b.line().back() != (upload ? '>' : '<'))
        return -1;
    if (upload) {
        for (int i = 0; i < kBlocks; ++i) {
            TTransferFrame f;
            // Each 1024-byte block goes out as one frame with a space as pad byte; the line after
            // each frame must end with ">" except after the last frame.
            BuildTransferFrame(reinterpret_cast<const std::uint8_t*>(data.constData()) + i * 1024, 1024, ' ',
                               f);
            b.send(f.data(), f.size());
            std::string l = b.line();
            if (l.empty() || (l.back() != '>' && i + 1 < kBlocks))
                return -1;
        }
    } else {
        // line stopped at the CR, so the LF still waits in the stream and must be taken before the
        // first frame.
        if (b.byte() != 10) // the LF of the "<" line (this board ends lines with CR LF)
            return -1;
        for (int i = 0; i < kBlocks; ++i) {
            // Each ">" asks for one frame, which is read byte by byte to the frame's full size and
            // checked against its checksum.
            b.send(">\r");
            TTransferFrame f;
            for (auto& x : f)
                x = static_cast<std::uint8_t>(b.byte());
            if (TransferChecksum(f.data()) != FrameChecksum(f))
                return -1;
        }
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // The closing line is read after the clock stops, so it is not timed.
    if (!upload)
        b.line(); // the OK after the last frame
    return ms;
}

void run(benchmark::State& state, bool bare, bool upload)
{
    for (auto _ : state) {
        const double ms = bare ? bareTransfer(upload) : linkTransfer(upload);
        if (ms < 0) {
            state.SkipWithError("transfer failed");
            return;
        }
        // The manual time is in seconds. A 2000 ms transfer of 1000 blocks gives 2 s per iteration
        // and 2 ms per frame.
        state.SetIterationTime(ms / 1000);
        gMs[bare][upload ? 0 : 1] = ms / kBlocks;
    }
    state.counters["ms_per_frame"] = gMs[bare][upload ? 0 : 1];
}

void BM_LinkUpload(benchmark::State& s)
{
    run(s, false, true);
}
void BM_BareUpload(benchmark::State& s)
{
    run(s, true, true);
}
void BM_LinkDownload(benchmark::State& s)
{
    run(s, false, false);
}
void BM_BareDownload(benchmark::State& s)
{
    run(s, true, false);
}
// The bare client runs first: it has no event loop to let an ended link's worker finish, and the
// board serves one connection at a time.
BENCHMARK(BM_BareUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_BareDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_LinkUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_LinkDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QProcess board;
    board.start(
        QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + "/kestra-board-sim",
        {"--no-banner", "--transfer-words", "--blocks", QString::number(kBlocks), "--exit-on-stdin-eof"});
    board.waitForStarted(10000);
    // Waits up to 10 s for each chunk of the board's output until a whole line is there; that
    // first line must be "PORT n".
    while (!board.canReadLine() && board.waitForReadyRead(10000)) {
    }
    const QByteArray line = board.readLine().trimmed();
    if (!line.startsWith("PORT ")) {
        std::fprintf(stderr, "kestra-board-sim did not start\n");
        return 1;
    }
    // mid(5) skips the "PORT " prefix, leaving the number.
    gPort = line.mid(5).toInt();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed only when both the link and the bare run of a direction succeeded. With a link at
    // 0.5 ms and bare at 0.25 ms per frame, it prints ratio 2.00 and 0.250 ms/frame beyond.
    for (int dir = 0; dir < 2; ++dir)
        if (gMs[0][dir] > 0 && gMs[1][dir] > 0)
            std::printf("%s of %d blocks: link %.3f ms/frame, bare socket %.3f ms/frame, ratio %.2f, "
                        "%.3f ms/frame beyond the bare client\n",
                        dir == 0 ? "upload" : "download", kBlocks, gMs[0][dir], gMs[1][dir],
                        gMs[0][dir] / gMs[1][dir], gMs[0][dir] - gMs[1][dir]);
    board.kill();
    board.waitForFinished(3000);
    return 0;
}
