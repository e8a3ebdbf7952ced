// Conversion throughput on 4 MB of generated Forth source (definitions, defining words, comments,
// strings, numbers), and the undo of deleting every line of a 16,384-line document.
#include "blocks/BlockEdit.h"
#include "blocks/TextToBlock.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace kestra;

namespace {

// Repeats a group of five CRLF-terminated lines, with every word name suffixed by the counter so
// each group defines distinct words. Once the size reaches `bytes`, the result is cut to exactly
// `bytes`, so the last line may stop mid-word.
QByteArray ForthSource(qsizetype bytes)
{
    QByteArray s;
    s.reserve(bytes + 256);
    int n = 0;
    while (s.size() < bytes) {
        const QByteArray k = QByteArray::number(n++);
        s += "\\ word " + k + " of the generated source\r\n";
        s += ": SQUARE" + k + " ( n -- n*n ) DUP * ;\r\n";
        s += ": MAKER" + k + " CREATE , DOES> @ ; 10 MAKER" + k + " TEN" + k + "\r\n";
        s += "VARIABLE V" + k + " 42 V" + k + " ! .( loading ) ['] SQUARE" + k + " DROP\r\n";
        s += ": GREET" + k + " .\" Hello World\" CR S\" a string body\" TYPE ; \\ trailing comment\r\n";
    }
    s.truncate(bytes);
    return s;
}

void BM_ConvertTextToBlocks(benchmark::State& state)
{
    const QByteArray source = ForthSource(4 * 1000 * 1000);
    const TTextToBlockFlags flags{.CompileStartsLine = true, .WordWrap = true, .CaptionsAllBlocks = true};
    qsizetype out = 0;
    // Only the last conversion's size is kept. Dividing it by BlockBytes below gives the block
    // count that is reported.
    for (auto _ : state)
        out = ConvertTextToBlocks("generated.forth", source, flags, {"PAIRED"}).size();
    // The bytes counted are the input source, so the rate is input throughput and not output size.
    state.SetBytesProcessed(state.iterations() * source.size());
    state.counters["blocks"] = double(out / BlockBytes);
}
BENCHMARK(BM_ConvertTextToBlocks)->Unit(benchmark::kMillisecond);

void BM_UndoDeleteAllLines(benchmark::State& state)
{
    QStringList lines;
    for (int i = 0; i < 16384; ++i)
        lines << QStringLiteral(": LINE%1 DUP * ; \\ a line of a 1 MiB block file").arg(i);
    for (auto _ : state) {
        // Building the document and deleting its lines are untimed, so only Undo is measured. A
        // fresh document each iteration means every Undo restores all 16,384 lines.
        state.PauseTiming();
        TBlockEditDocument d;
        d.Load(lines, {});
        // Deletes from index 0 through the last line index.
        d.DeleteLines(0, d.LineCount() - 1);
        state.ResumeTiming();
        d.Undo();
        // Reading the line count after Undo keeps the undone work observed.
        benchmark::DoNotOptimize(d.LineCount());
    }
}
BENCHMARK(BM_UndoDeleteAllLines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
