// Console ingest: how fast received bytes become screen cells on the main window's 80 x 100 grid,
// through TConsoleInterpreter::TerminalRxByte and TSimpleTerminal, fed in 4 KiB deliveries as
// the connection would hand them over:
//   plain   printable lines ending in CR LF, so the screen scrolls on every line once full
//           (also with a null view and with a 10,000-line scrollback)
//   mixed   the same kind of text with a colour or cursor command every 8 characters
//   utf8    text with accented, Cyrillic, Greek and symbol characters, Utf8 on
// and, in the same run, libvterm fed the same plain (and UTF-8) bytes into its screen layer at
// 80 x 100. At the end the figures are printed side by side with the ratio (MB = 10^6 bytes).
#include "terminal/ConsoleInterpreter.h"
#include "terminal/Scrollback.h"

#include <benchmark/benchmark.h>

#ifdef KESTRA_HAVE_VTERM
#include <vterm.h>
#endif

#include <cstdio>
#include <map>
#include <random>
#include <string>

using namespace kestra;

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 100;
constexpr size_t kTotal = 4 << 20; // bytes per data set
constexpr size_t kDelivery = 4096;

std::string plainLines()
{
    std::mt19937 rng(1);
    std::string out;
    static const char words[][10] = {"DUP",  "SWAP",     "OVER", "ROT",     "1234", "+",
                                     "  OK", "variable", ": sq", "dup * ;", "HERE", "ALLOT",
                                     "0x7F", "CR",       "EMIT", ".\"",     "hello"};
    while (out.size() < kTotal) {
        const size_t len = 20 + rng() % 58;
        std::string line;
        while (line.size() < len) {
            line += words[rng() % std::size(words)];
            line += ' ';
        }
        line.resize(len);
        out += line;
        out += "\r\n";
    }
    return out;
}

// Every 8 printable characters one of: font colour, cell colour, column position, cursor right.
std::string mixedText()
{
    std::mt19937 rng(2);
    std::string out;
    int col = 0;
    while (out.size() < kTotal) {
        for (int i = 0; i < 8; ++i)
            out += char('a' + rng() % 26);
        col += 8;
        switch (rng() % 4) {
        case 0:
            out += {char(23), char(rng() % 17)};
            break;
        case 1:
            out += {char(24), char(rng() % 17)};
            break;
        case 2:
            out += {char(14), char(rng() % 72)};
            break;
        case 3:
            out += char(4);
            break;
        }
        if (col >= 64) {
            out += "\r\n";
            col = 0;
        }
    }
    return out;
}

std::string utf8Text()
{
    std::mt19937 rng(3);
    static const char* words[] = {"Grüße", "café", "naïve", "€ 12,50", "привет", "мир", "αβγδ",
                                  "→ ←",   "DUP",  "SWAP",  "°C",      "½",      "✓ ok"};
    std::string out;
    while (out.size() < kTotal) {
        const size_t chars = 20 + rng() % 50;
        size_t n = 0;
        std::string line;
        while (n < chars) {
            const std::string w = words[rng() % std::size(words)];
            line += w;
            line += ' ';
            n += QString::fromUtf8(w.data(), qsizetype(w.size())).size() + 1;
        }
        out += line;
        out += "\r\n";
    }
    return out;
}

const std::string& dataSet(int which)
{
    static const std::string sets[] = {plainLines(), mixedText(), utf8Text()};
    return sets[which];
}

// A view that draws nothing: what the notifications alone cost.
struct NullView : SimpleTerminalView {
    size_t n = 0;
    void cellChanged(int, int) override { ++n; }
    void rowsScrolled(int, int, int) override { ++n; }
};

void ourIngest(benchmark::State& state, int which, bool utf8, bool withView, int scrollback = 0)
{
    const std::string& data = dataSet(which);
    TSimpleTerminal term;
    TPasteFlags paste;
    TConsoleInterpreter rx(
        term, paste, [](uint8_t) {}, [](int, int) {});
    NullView view;
    term.SetColumns(kColumns);
    term.SetRows(kRows);
    term.SetScrollToCursor(false); // as on the main window
    term.SetUtf8(utf8);
    term.Scrollback().SetCapacity(scrollback);
    if (withView)
        term.SetView(&view);
    for (auto _ : state) {
        for (size_t i = 0; i < data.size(); i += kDelivery)
            rx.TerminalRxBytes(reinterpret_cast<const uint8_t*>(data.data()) + i,
                               std::min(kDelivery, data.size() - i));
        benchmark::DoNotOptimize(term.CurrentRow());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    benchmark::DoNotOptimize(view.n);
}

void BM_Ours_Plain(benchmark::State& s)
{
    ourIngest(s, 0, false, false);
}
void BM_Ours_PlainWithView(benchmark::State& s)
{
    ourIngest(s, 0, false, true);
}
// Every line that scrolls off the top also goes into a 10,000-line scrollback.
void BM_Ours_PlainWithScrollback(benchmark::State& s)
{
    ourIngest(s, 0, false, true, 10000);
}
void BM_Ours_Mixed(benchmark::State& s)
{
    ourIngest(s, 1, false, false);
}
void BM_Ours_Utf8(benchmark::State& s)
{
    ourIngest(s, 2, true, false);
}
BENCHMARK(BM_Ours_Plain)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Ours_PlainWithView)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Ours_PlainWithScrollback)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Ours_Mixed)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Ours_Utf8)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The memory of a full scrollback: 10,000 lines of 80 characters pushed by scrolling the screen,
// as the packed store counts it (its lines and their slots).
void BM_Scrollback10kLinesMemory(benchmark::State& state)
{
    for (auto _ : state) {
        TSimpleTerminal term;
        term.SetRows(24);
        term.SetColumns(100); // 80 characters do not wrap
        term.Scrollback().SetCapacity(10000);
        const QByteArray line = QByteArray(80, 'x');
        for (int i = 0; i < 10000 + 24; ++i) {
            term.WriteString(QByteArrayView(line));
            term.Write(uint8_t(13));
            term.Write(uint8_t(10));
        }
        state.counters["lines"] = term.Scrollback().Count();
        state.counters["MB"] = double(term.Scrollback().MemoryUsed()) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_Scrollback10kLinesMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef KESTRA_HAVE_VTERM
void vtermIngest(benchmark::State& state, int which, bool utf8)
{
    const std::string& data = dataSet(which);
    VTerm* vt = vterm_new(kRows, kColumns);
    vterm_set_utf8(vt, utf8);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        for (size_t i = 0; i < data.size(); i += kDelivery)
            vterm_input_write(vt, data.data() + i, std::min(kDelivery, data.size() - i));
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
        benchmark::DoNotOptimize(cell.chars[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    vterm_free(vt);
}
void BM_Vterm_Plain(benchmark::State& s)
{
    vtermIngest(s, 0, false);
}
void BM_Vterm_Utf8(benchmark::State& s)
{
    vtermIngest(s, 2, true);
}
BENCHMARK(BM_Vterm_Plain)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Vterm_Utf8)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

// The console report as usual, plus the rates kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> mbPerSecond;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (r.run_type == Run::RT_Iteration && it != r.counters.end())
                mbPerSecond[r.run_name.function_name] = it->second.value / 1e6;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& mb = reporter.mbPerSecond;
    auto get = [&](const char* name) { return mb.count(name) ? mb[name] : 0.0; };
    std::printf("\nconsole ingest, 80 x 100, MB/s (10^6 bytes)\n");
    std::printf("  ours  plain lines            %8.1f\n", get("BM_Ours_Plain"));
    std::printf("  ours  plain lines, null view %8.1f\n", get("BM_Ours_PlainWithView"));
    std::printf("  ours  the same, scrollback   %8.1f\n", get("BM_Ours_PlainWithScrollback"));
    std::printf("  ours  command every 8 chars  %8.1f\n", get("BM_Ours_Mixed"));
    std::printf("  ours  UTF-8 text             %8.1f\n", get("BM_Ours_Utf8"));
#ifdef KESTRA_HAVE_VTERM
    std::printf("  libvterm plain lines         %8.1f\n", get("BM_Vterm_Plain"));
    std::printf("  libvterm UTF-8 text          %8.1f\n", get("BM_Vterm_Utf8"));
    if (get("BM_Vterm_Plain") > 0)
        std::printf("  ratio plain, ours / libvterm %8.2f\n", get("BM_Ours_Plain") / get("BM_Vterm_Plain"));
    if (get("BM_Vterm_Utf8") > 0)
        std::printf("  ratio UTF-8, ours / libvterm %8.2f\n", get("BM_Ours_Utf8") / get("BM_Vterm_Utf8"));
#else
    std::printf("  libvterm not built in: no ratio\n");
#endif
    return 0;
}
