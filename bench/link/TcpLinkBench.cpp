// The TCP console link over loopback, through TTcpConsoleThread and TConnectionMod:
//   - throughput of bytes delivered to OnRxByte (a peer sends as fast as it can),
//   - round trip of one byte (TxByte -> peer echo -> OnRxByte), beside the same round trip through
//     a plain blocking socket pair, the floor any link can reach,
//   - CPU used by an open, idle connection over 5 seconds (getrusage).
// All traffic stays on 127.0.0.1.
#include "connections/ConnectionManager.h"
#include "connections/TcpConsoleThread.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kestra;
using Clock = std::chrono::steady_clock;

namespace {

int listenLoopback(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A peer that accepts one client, then echoes, or sends `burst` bytes each time it reads a 'G'.
class Peer {
public:
    explicit Peer(std::size_t burst) : fBurst(burst)
    {
        fListen = listenLoopback(fPort);
        fThread = std::thread([this] { run(); });
    }
    ~Peer()
    {
        fStop = true;
        fThread.join();
        ::close(fListen);
    }
    QString port() const { return QString::number(fPort); }

private:
    void run()
    {
        int c = -1;
        while (!fStop && c < 0) {
            pollfd p{fListen, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                c = ::accept(fListen, nullptr, nullptr);
        }
        std::vector<std::uint8_t> block(fBurst ? fBurst : 1, 'x');
        std::uint8_t in[4096];
        while (!fStop && c >= 0) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(c, in, sizeof in, 0);
            if (n <= 0)
                break;
            if (fBurst == 0) {
                ::send(c, in, size_t(n), MSG_NOSIGNAL);
            } else {
                for (ssize_t i = 0; i < n; ++i)
                    if (in[i] == 'G') {
                        std::size_t off = 0;
                        while (off < block.size() && !fStop) {
                            const ssize_t w = ::send(c, block.data() + off, block.size() - off, MSG_NOSIGNAL);
                            if (w <= 0)
                                break;
                            off += std::size_t(w);
                        }
                    }
            }
        }
        if (c >= 0)
            ::close(c);
    }

    int fListen = -1;
    std::uint16_t fPort = 0;
    std::size_t fBurst;
    std::atomic<bool> fStop{false};
    std::thread fThread;
};

// Sleeps in the event loop until done(), re-checked every 100 ms (for the few waits that no byte
// ends).
void waitEvents(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(100);
    if (!done())
        loop.exec();
}

struct Link {
    TConnectionMod conn;
    std::uint64_t received = 0;
    std::uint64_t target = 0;
    QEventLoop* waiting = nullptr;

    explicit Link(const QString& port)
    {
        conn.OnRxByte = [this](void*, std::uint8_t) {
            if (++received >= target && waiting)
                waiting->quit();
        };
        conn.OpenTcpPort(QStringLiteral("127.0.0.1"), port);
        waitEvents([&] { return conn.IsConnected() || !conn.IsActive(); });
    }
    ~Link()
    {
        conn.ClosePort();
        waitEvents([] { return TTcpConsoleThread::LiveWorkers() == 0; });
    }
    // Runs the event loop until `count` more bytes have arrived.
    void receive(std::uint64_t count)
    {
        target = received + count;
        if (received >= target)
            return;
        QEventLoop loop;
        waiting = &loop;
        loop.exec();
        waiting = nullptr;
    }
};

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

struct RttFigures {
    double median = 0, p99 = 0;
};
RttFigures gLinkRtt, gFloorRtt;
double gIdleCpuPercent = -1;
double gHandOver = 0;

void BM_TcpLinkThroughput(benchmark::State& state)
{
    const std::size_t burst = 8u << 20;
    Peer peer(burst);
    Link link(peer.port());
    if (!link.conn.IsConnected()) {
        state.SkipWithError("could not connect");
        return;
    }
    for (auto _ : state) {
        link.conn.TxByte('G', 10);
        link.receive(burst);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(burst));
}
BENCHMARK(BM_TcpLinkThroughput)->Unit(benchmark::kMillisecond)->Iterations(12)->UseRealTime();

// Ping-pong inside the running event loop, as the terminal runs: the byte handler takes the time
// and sends the next byte.
void BM_TcpLinkRoundTrip(benchmark::State& state)
{
    Peer peer(0);
    Link link(peer.port());
    if (!link.conn.IsConnected()) {
        state.SkipWithError("could not connect");
        return;
    }
    const int rounds = int(state.range(0));
    std::vector<double> us;
    us.reserve(std::size_t(rounds));
    for (auto _ : state) {
        us.clear();
        QEventLoop loop;
        Clock::time_point t0;
        link.conn.OnRxByte = [&](void*, std::uint8_t) {
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            if (int(us.size()) >= rounds) {
                loop.quit();
                return;
            }
            t0 = Clock::now();
            link.conn.TxByte('e', 10);
        };
        const auto start = Clock::now();
        t0 = Clock::now();
        link.conn.TxByte('e', 10);
        loop.exec();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count() / rounds);
    }
    gLinkRtt = {percentile(us, 0.5), percentile(us, 0.99)};
    state.counters["median_us"] = gLinkRtt.median;
    state.counters["p99_us"] = gLinkRtt.p99;
}
BENCHMARK(BM_TcpLinkRoundTrip)->Unit(benchmark::kMicrosecond)->Arg(5000)->Iterations(1)->UseManualTime();

// The hand-over alone: a worker runs an empty call on the main thread and waits for it, as the
// link does for every block it receives. Part of every link round trip.
void BM_MainThreadHandOver(benchmark::State& state)
{
    std::atomic<bool> stop{false};
    std::atomic<int> count{0};
    std::vector<double> us;
    std::thread w([&] {
        while (!stop) {
            const auto t0 = Clock::now();
            runOnMainThreadAndWait([&] { count++; }, &stop);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    stop = true;
    w.join();
    gHandOver = percentile(us, 0.5);
    state.counters["median_us"] = gHandOver;
    state.counters["p99_us"] = percentile(us, 0.99);
}
BENCHMARK(BM_MainThreadHandOver)->Iterations(1)->Unit(benchmark::kSecond);

// The floor: one byte over a plain blocking loopback socket and back.
void BM_PlainSocketRoundTrip(benchmark::State& state)
{
    Peer peer(0);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(peer.port().toInt()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        state.SkipWithError("could not connect");
        ::close(fd);
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        std::uint8_t b = 'e';
        const auto t0 = Clock::now();
        ::send(fd, &b, 1, MSG_NOSIGNAL);
        ::recv(fd, &b, 1, 0);
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(t);
        us.push_back(t * 1e6);
    }
    ::close(fd);
    gFloorRtt = {percentile(us, 0.5), percentile(us, 0.99)};
    state.counters["median_us"] = gFloorRtt.median;
    state.counters["p99_us"] = gFloorRtt.p99;
}
BENCHMARK(BM_PlainSocketRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(5000)->UseManualTime();

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU of the whole process (main thread with its event loop, and the worker) over 5 idle seconds.
void BM_IdleConnectionCpu(benchmark::State& state)
{
    Peer peer(0);
    Link link(peer.port());
    for (auto _ : state) {
        const double c0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        gIdleCpuPercent = (cpuSeconds() - c0) / (double(t.elapsed()) / 1000.0) * 100.0;
    }
    state.counters["cpu_percent"] = gIdleCpuPercent;
}
BENCHMARK(BM_IdleConnectionCpu)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gLinkRtt.median > 0 && gFloorRtt.median > 0)
        std::printf("round trip: link median %.1f us p99 %.1f us; plain socket median %.1f us p99 %.1f us; "
                    "ratio %.2fx\n",
                    gLinkRtt.median, gLinkRtt.p99, gFloorRtt.median, gFloorRtt.p99,
                    gLinkRtt.median / gFloorRtt.median);
    if (gHandOver > 0)
        std::printf("main-thread hand-over alone: median %.1f us\n", gHandOver);
    if (gIdleCpuPercent >= 0)
        std::printf("idle connection: %.3f%% CPU over 5 s\n", gIdleCpuPercent);
    return 0;
}
