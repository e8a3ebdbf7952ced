// A flood of board output into the running window: the simulated board sends 20 MB of text lines
// (FLOOD), or 10 MB of noise with every byte value alike (NOISE, what a wrong baud rate shows:
// mostly console codes, colour changes and clears), over loopback TCP to the main window
// (offscreen), through the connection worker, the console interpreter, the screen model and the
// display. Reported: megabytes per second into the screen, the longest stall of the main event
// loop while it runs (a 1 ms timer's longest gap), the number of paints of the display, and the
// whole-grid draws. During the noise the two query codes (19, 20) are switched off, so that the
// board is not sent answers that it would read back as typed text once the noise has ended.
// First, the processor share of the same window connected and idle.
#include "session/TerminalSession.h"
#include "shell/KestraApp.h"
#include "shell/Unit1.h"
#include "terminal/Scrollback.h"
#include "terminal/TerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/resource.h>

using namespace kestra;

namespace {

constexpr qint64 kFloodBytes = 20LL * 1024 * 1024;
constexpr qint64 kNoiseBytes = 10LL * 1024 * 1024;

struct Rig {
    QProcess board;
    std::unique_ptr<TKestraTerminal> window;
    qint64 received = 0;
};
Rig* rig = nullptr;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// scrollbackMonitor: 0 no scrollback and the byte monitor hidden (the window as it was), 1 10,000
// scrollback lines with the monitor hidden, 2 the same with the monitor shown.
void runFlood(benchmark::State& state, const char* word, qint64 floodBytes, int scrollbackMonitor = 0)
{
    for (auto _ : state) {
        TKestraTerminal& w = *rig->window;
        TTerminalView* view = w.SimpleTerminal1;
        w.Terminal().Scrollback().SetCapacity(scrollbackMonitor > 0 ? 10000 : 0);
        auto* session = w.Module<TTerminalSessionModule>();
        session->MonitorDock()->setVisible(scrollbackMonitor == 2);
        runUntil([] { return false; }, 200);
        // Count what arrives on its way to the interpreter.
        w.ConnectionMod.OnRxByte = [&w](void*, uint8_t b) {
            ++rig->received;
            w.Interpreter->TerminalRxByte(b);
        };
        rig->received = 0;
        const QByteArray command = QByteArray::number(floodBytes) + ' ' + word;
        // Echo, separator, CR LF, the flood, "  OK" CR LF.
        const qint64 expected = command.size() + 1 + 2 + floodBytes + 6;

        QElapsedTimer clock;
        qint64 lastTick = 0, longestGap = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });
        const quint64 paintsBefore = view->PaintCount();
        const quint64 fullRedrawsBefore = view->FullRedrawCount();
        const double cpuBefore = threadCpuSeconds();
        clock.start();
        probe.start();
        w.TermTxLine(QString::fromLatin1(command));
        const bool done = runUntil([&] { return rig->received >= expected; }, 300000);
        const double seconds = clock.nsecsElapsed() / 1e9;
        probe.stop();
        view->FlushDisplay();
        if (!done) {
            state.SkipWithError("the flood did not arrive");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["MB_per_s"] = double(floodBytes) / (1024.0 * 1024.0) / seconds;
        state.counters["max_stall_ms"] = double(longestGap) / 1e6;
        state.counters["paints"] = double(view->PaintCount() - paintsBefore);
        state.counters["scrollback_lines"] = w.Terminal().Scrollback().Count();
        state.counters["monitor_lines"] = double(session->Monitor().LineCount());
        state.counters["full_redraws"] = double(view->FullRedrawCount() - fullRedrawsBefore);
        // The main thread's own processor time: a figure that other load on the machine moves less.
        state.counters["MB_per_main_cpu_s"] =
            double(floodBytes) / (1024.0 * 1024.0) / std::max(1e-9, threadCpuSeconds() - cpuBefore);
    }
}

// The connected window left alone with a quiet board: the process's processor time (all threads,
// getrusage) over 5 s, as a share of that time. Only the cursor blink should wake it.
void BM_IdleConnectedWindow(benchmark::State& state)
{
    for (auto _ : state) {
        runUntil([] { return false; }, 500); // whatever the greeting left to do
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop; // a real wait: the window's own timers are all that run
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        getrusage(RUSAGE_SELF, &after);
        const auto seconds = [](const rusage& u) {
            return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        const double wall = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(wall);
        state.counters["cpu_percent"] = 100.0 * (seconds(after) - seconds(before)) / wall;
    }
}
BENCHMARK(BM_IdleConnectedWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UiFlood(benchmark::State& state)
{
    runFlood(state, "flood", kFloodBytes, int(state.range(0)));
}
BENCHMARK(BM_UiFlood)
    ->ArgName("scrollback_monitor")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_UiFloodNoise(benchmark::State& state)
{
    TConsoleInterpreter& interpreter = *rig->window->Interpreter;
    const uint32_t mask = interpreter.Options.AllowedCtrlCodes;
    interpreter.Options.AllowedCtrlCodes = mask & ~((1u << 19) | (1u << 20));
    runFlood(state, "noise", kNoiseBytes);
    interpreter.Options.AllowedCtrlCodes = mask;
}
BENCHMARK(BM_UiFloodNoise)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("KESTRA_SHARED_DATA", (home.path() + "/share").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Rig r;
    rig = &r;
    QString error;
    const int port = StartSimulatedBoard(r.board, QApplication::applicationDirPath(), &error);
    if (port <= 0) {
        std::fprintf(stderr, "bench_ui_flood: %s\n", qPrintable(error));
        return 1;
    }
    r.window = std::make_unique<TKestraTerminal>(FeatureModules(std::make_unique<TTerminalSessionModule>()));
    r.window->resize(1000, 720);
    r.window->show();
    r.window->ConnectTcp(QStringLiteral("127.0.0.1"), QString::number(port));
    if (!runUntil([&] { return r.window->ConnectionMod.IsConnected(); }, 15000)) {
        std::fprintf(stderr, "bench_ui_flood: cannot connect to the simulated board\n");
        return 1;
    }
    runUntil([] { return false; }, 300); // let the greeting settle

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    r.window->close();
    r.window.reset();
    r.board.closeWriteChannel();
    r.board.waitForFinished(3000);
    return 0;
}
