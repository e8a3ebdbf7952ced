// Opening a 1 MiB block file (16,384 lines) into the Block Manager page of the running window
// (offscreen), until the grid has painted the new lines.
#include "blocks/BlockGrid.h"
#include "blocks/BlockManager.h"
#include "shell/Unit1.h"

#include <QApplication>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kestra;

namespace {

// Shared state for the benchmark, built once in main and reached through the global rig. blocks is
// handed to the window's modules inside a unique_ptr, so the Rig keeps it only as a plain pointer.
struct Rig {
    QTemporaryDir dir;
    QString path;
    TBlockManagerModule* blocks = nullptr;
    std::unique_ptr<TKestraTerminal> window;
};
Rig* rig = nullptr;

void BM_OpenBlockFileIntoThePage(benchmark::State& state)
{
    // Each iteration reopens the same file, forces a synchronous repaint of the grid's viewport,
    // then drains queued events, so the time covers loading through painting.
    for (auto _ : state) {
        rig->blocks->OpenFile(rig->path);
        rig->blocks->Grid()->viewport()->repaint();
        QCoreApplication::processEvents();
        // 16,384 is the line count main writes, so any other count marks the run as failed instead
        // of timing a partial load.
        if (rig->blocks->Document.LineCount() != 16384)
            state.SkipWithError("the file did not load");
    }
}
BENCHMARK(BM_OpenBlockFileIntoThePage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Rig r;
    rig = &r;
    r.path = r.dir.filePath(QStringLiteral("big.blk"));
    {
        QFile f(r.path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // Each line is padded to 64 bytes with no separator: 16,384 × 64 = 1,048,576 bytes. The
        // longest line, for i = 16383, is 50 characters, so padding never has to cut text.
        for (int i = 0; i < 16384; ++i)
            f.write(QByteArray(": LINE" + QByteArray::number(i) + " DUP * ; \\ a line of a 1 MiB block file")
                        .leftJustified(64, ' '));
    }
    r.blocks = new TBlockManagerModule;
    r.window =
        std::make_unique<TKestraTerminal>(FeatureModules(std::unique_ptr<TBlockManagerModule>(r.blocks)));
    r.window->resize(1000, 760);
    r.window->show();
    // The page is found by object name and made current, then events are drained so it is shown
    // before the first timed open.
    QWidget* page = r.window->findChild<QWidget*>(QStringLiteral("BlockManagerPage"));
    r.window->PageControl->setCurrentIndex(r.window->PageControl->indexOf(page));
    QCoreApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    r.window.reset();
    return 0;
}
