// The code editor's costs a user feels, in the running window (offscreen):
// - BM_OpenToFirstPaint: opening a 5 MB generated Forth source (reading, decoding, the local-words
//   scan over its conversion) until the first paint with colours;
// - BM_KeystrokeToPaint: one character typed at the end of a 5,000- and a 50,000-line document until the
//   changed line is coloured and painted (mean and p99 over the iterations);
// - BM_LocalWordsScan: the local-words scan (conversion, then the walk) of 1 MB of source.
#include "blocks/TextToBlock.h"
#include "editor/CodeEditorModule.h"
#include "editor/ForthLexer.h"
#include "editor/LocalWords.h"
#include "shell/Unit1.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kestra;

namespace {

// editor points into the module that main moves into window, so it is usable only while window
// lives. dir holds the word lists, the config folder and big.forth.
struct Rig {
    QTemporaryDir dir;
    std::unique_ptr<TKestraTerminal> window;
    TCodeEditorModule* editor = nullptr;
};
Rig* rig = nullptr;

// Forth source of about `bytes` bytes: definitions with stack comments, numbers, strings and
// line comments, each definition's name used by the next.
QByteArray forthSource(qint64 bytes, int maxLines = -1)
{
    // The cycle is n % 4: definition, line comment, definition with a string, variable. It stops
    // at `bytes` or, when maxLines is non-negative, after maxLines lines. WORD0 refers to DUP
    // because it has no earlier word.
    QByteArray out;
    // The reserve is capped at 16 MiB, so the 64 MiB request in BM_KeystrokeToPaint does not
    // reserve memory its line cap never fills.
    out.reserve(std::min<qint64>(bytes, 16 << 20) + 256);
    int n = 0;
    while (out.size() < bytes && (maxLines < 0 || n < maxLines)) {
        const QByteArray name = "WORD" + QByteArray::number(n);
        const QByteArray previous = n ? "WORD" + QByteArray::number(n - 1) : QByteArray("DUP");
        switch (n % 4) {
        case 0:
            out += ": " + name + " ( n -- n' ) DUP $1F AND " + previous + " + ;\r\n";
            break;
        case 1:
            out += "\\ " + name + " prints its value in hex and decimal\r\n";
            break;
        case 2:
            out += ": " + name + " ( -- ) .\" value: \" -12 . CHAR ) EMIT CR ;\r\n";
            break;
        default:
            out += "VARIABLE V" + name + "  %1010 V" + name + " !  123. 2DROP\r\n";
            break;
        }
        ++n;
    }
    return out;
}

bool coloured(QsciScintilla* e)
{
    // True only if some text has been styled and the first character carries KeyStyle. The check
    // therefore depends on what the lexer gives the source's opening character.
    return e->SendScintilla(QsciScintilla::SCI_GETENDSTYLED) > 0 &&
           e->SendScintilla(QsciScintilla::SCI_GETSTYLEAT, 0L) == TForthLexer::KeyStyle;
}

void BM_OpenToFirstPaint(benchmark::State& state)
{
    const QString path = rig->dir.filePath("big.forth");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(forthSource(5 * 1024 * 1024));
    f.close();
    QsciScintilla* e = rig->editor->Editor();
    for (auto _ : state) {
        // Emptying the editor, clearing its modified flag and draining events are untimed. Each
        // timed part is a load into an empty editor followed by a synchronous repaint.
        state.PauseTiming();
        e->clear();
        rig->editor->SetModified(false);
        QApplication::processEvents();
        state.ResumeTiming();
        rig->editor->LoadDocumentFile(path);
        e->viewport()->repaint();
        if (!coloured(e))
            state.SkipWithError("the first paint was not coloured");
    }
    // The file's size in MiB, which is about 5 for the 5 MiB request.
    state.counters["MB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

void BM_KeystrokeToPaint(benchmark::State& state)
{
    QsciScintilla* e = rig->editor->Editor();
    // The 64 MiB bound is far above what 5,000 or 50,000 lines reach, so state.range(0) alone sets
    // the document's size.
    const QByteArray text = forthSource(64LL << 20, int(state.range(0)));
    e->setText(QString::fromLatin1(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    const int lastLine = e->lines() - 1;
    // The caret starts on the last line and that line is made visible and painted once, so the
    // timed loop begins from an already painted view.
    e->setCursorPosition(lastLine, 0);
    e->ensureLineVisible(lastLine);
    e->viewport()->repaint();
    std::vector<double> ms;
    QElapsedTimer t;
    double insertMs = 0;
    for (auto _ : state) {
        t.start();
        // Inserts one "X" at the caret. insertMs sums the insert alone, while elapsed also
        // includes the repaint.
        e->SendScintilla(QsciScintilla::SCI_ADDTEXT, 1UL, "X");
        insertMs += double(t.nsecsElapsed()) / 1e6;
        e->viewport()->repaint();
        const double elapsed = double(t.nsecsElapsed()) / 1e6;
        // SetIterationTime expects seconds, hence ms / 1e3. UseManualTime at registration makes
        // this the reported time.
        state.SetIterationTime(elapsed / 1e3);
        ms.push_back(elapsed);
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    state.counters["lines"] = e->lines();
    // The average insert time per iteration, without the repaint.
    state.counters["insert_ms"] = ms.empty() ? 0 : insertMs / double(ms.size());
}

void BM_LocalWordsScan(benchmark::State& state)
{
    const QByteArray source = forthSource(1024 * 1024);
    qsizetype words = 0;
    for (auto _ : state) {
        // Converts with default flags and no extra names, then scans the result. Only the last
        // count is kept for the counter.
        const QStringList found =
            ScanLocalWords(ConvertTextToBlocks(QString(), source, TTextToBlockFlags{}, {}));
        words = found.size();
        benchmark::DoNotOptimize(words);
    }
    state.counters["words"] = double(words);
    state.SetBytesProcessed(state.iterations() * source.size());
}

} // namespace

BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);
// Runs 300 keystrokes for each document size, 5,000 and 50,000 lines, each reported with its own
// counters.
BENCHMARK(BM_KeystrokeToPaint)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(300)
    ->Arg(5000)
    ->Arg(50000);
BENCHMARK(BM_LocalWordsScan)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Rig r;
    rig = &r;
    // The installation's word lists, in a shared data folder of our own.
    QDir(r.dir.path()).mkpath("share/Orvalin");
    // The two word lists go into share/Orvalin under the temporary folder. Both environment
    // variables are set before the module and window are built.
    for (const char* name : {"ForthWords.txt", "ForthWords16.txt"})
        QFile::copy(QStringLiteral(KESTRA_DATA_DIR "/") + name, r.dir.filePath("share/Orvalin/") + name);
    qputenv("KESTRA_SHARED_DATA", r.dir.filePath("share").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", r.dir.filePath("config").toLocal8Bit());
    auto module = std::make_unique<TCodeEditorModule>();
    r.editor = module.get();
    r.window = std::make_unique<TKestraTerminal>(FeatureModules(std::move(module)));
    // Forth syntax is switched on and applied before the window is shown, so coloured() has a
    // lexer to check against.
    r.window->Options.EditorForthSyntax = 1;
    r.window->ApplyOptions();
    r.window->resize(1000, 720);
    r.window->show();
    r.window->PageControl->setCurrentWidget(r.window->findChild<QWidget*>(QStringLiteral("CodeEditorPage")));
    QApplication::processEvents();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    r.editor->SetModified(false);
    r.window.reset();
    return 0;
}
