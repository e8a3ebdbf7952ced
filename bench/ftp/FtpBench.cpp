// FTP over loopback, all against one pyftpdlib server (tests/support/ftp_server.py) on 127.0.0.1:
//   - download and upload of a 100 MB file through TFtpDataMod (one command each, the login
//     reused), beside the curl command-line tool moving the same file in the same run;
//   - parsing 10,000 MLSD lines and 10,000 long-listing lines.
// The ratio engine/curl is the figure to watch: both share the same server, whose speed caps both.
#include "ftp/FtpCommandMod.h"
#include "ftp/FtpListParsers.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kestra;

namespace {

// 100 MiB, or 104,857,600 bytes. Server writes it as 100 chunks of 1 MiB, and each download must
// deliver exactly this count.
constexpr qint64 kFileBytes = 100LL * 1024 * 1024;

// Takes whatever is written and keeps only the count.
class Sink : public QIODevice {
public:
    // Opened write-only on construction so writes are accepted. readData returning -1 makes every
    // read fail.
    Sink() { open(QIODevice::WriteOnly); }
    // Sum of the bytes written, compared with kFileBytes after each download.
    qint64 count = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 n) override
    {
        count += n;
        return n;
    }
};

// The constructor writes big.bin into the folder the script serves, starts the script and reads
// its output lines until one reads "PORT n".
struct Server {
    QTemporaryDir root;
    QProcess process;
    uint16_t port = 0;

    Server()
    {
        QFile f(root.filePath("big.bin"));
        f.open(QIODevice::WriteOnly);
        const QByteArray chunk(1024 * 1024, 'k');
        for (int i = 0; i < kFileBytes / chunk.size(); ++i)
            f.write(chunk);
        f.close();
        process.start("/usr/bin/python3", {KESTRA_FTP_SERVER_SCRIPT, "--root", root.path()});
        process.waitForStarted();
        // Ends once a port is parsed or when no output arrives for 10 seconds. In the second case
        // port stays 0.
        while (port == 0 && process.waitForReadyRead(10000)) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line.startsWith("PORT "))
                port = static_cast<uint16_t>(line.mid(5).toUInt());
        }
    }
    ~Server()
    {
        process.kill();
        process.waitForFinished();
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("ftp://127.0.0.1:%1/%2").arg(port).arg(path);
    }
};

Server& server()
{
    // Function-local static: the server starts on the first call and is shared by every benchmark
    // until exit.
    static Server s;
    return s;
}

TFtpDataMod& module()
{
    static TFtpDataMod mod;
    // Runs once. Calling server() here starts the server before its port is read.
    static bool set = [] {
        mod.SetHostAddress("127.0.0.1");
        mod.SetHostPort(server().port);
        mod.SetUserName("tester");
        mod.SetPassword("secret");
        return true;
    }();
    (void)set;
    return mod;
}

// Installs a completion callback that records the error flag and quits the local loop on idle.
// Returns false at once if start refuses. Because failed begins true, the result is true only when
// a completion with err false arrived before idle.
bool runToEnd(TFtpDataMod& mod, const std::function<bool()>& start)
{
    bool failed = true;
    mod.SetOnCommandCompleted([&](QObject*, TFtpCommand, bool err) { failed = err; });
    QEventLoop loop;
    QObject::connect(&mod, &TFtpDataMod::idle, &loop, &QEventLoop::quit);
    if (!start())
        return false;
    loop.exec();
    return !failed;
}

void BM_EngineDownload100MB(benchmark::State& state)
{
    TFtpDataMod& mod = module();
    runToEnd(mod, [&] { return mod.UpdateWorkingPath(); }); // logged in before timing
    for (auto _ : state) {
        // A new Sink each iteration, so count starts at 0 for every download.
        Sink sink;
        // An iteration fails on a command error and also on a short or long byte count.
        if (!runToEnd(mod, [&] { return mod.DownloadStream("/big.bin", &sink); }) || sink.count != kFileBytes)
            state.SkipWithError(qPrintable(mod.LastError()));
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_CurlToolDownload100MB(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess curl;
        // -o /dev/null discards the body. The wait is capped at 120 s, and a timeout or a nonzero
        // exit skips the benchmark.
        curl.start("curl", {"-s", "-u", "tester:secret", "-o", "/dev/null", server().url("big.bin")});
        if (!curl.waitForFinished(120000) || curl.exitCode() != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_EngineUpload100MB(benchmark::State& state)
{
    TFtpDataMod& mod = module();
    runToEnd(mod, [&] { return mod.UpdateWorkingPath(); });
    for (auto _ : state) {
        // The same file the curl tool sends, read as the editor's and the browser's uploads read.
        auto* file = new QFile(server().root.filePath("big.bin"));
        file->open(QIODevice::ReadOnly);
        // Each engine upload writes /up.bin, while curl writes up-curl.bin, so the two never
        // target the same name.
        if (!runToEnd(mod, [&] { return mod.UploadStream("/up.bin", file); }))
            state.SkipWithError(qPrintable(mod.LastError()));
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_CurlToolUpload100MB(benchmark::State& state)
{
    const QString local = server().root.filePath("big.bin");
    for (auto _ : state) {
        QProcess curl;
        curl.start("curl", {"-s", "-u", "tester:secret", "-T", local, server().url("up-curl.bin")});
        if (!curl.waitForFinished(120000) || curl.exitCode() != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

QByteArray lines(bool mlsd)
{
    QByteArray out;
    for (int i = 0; i < 10000; ++i) {
        if (mlsd)
            out += "modify=20261213120621;perm=radfwMT;size=" + QByteArray::number(i * 37) +
                   ";type=file;unique=fe00ga72111; file number " + QByteArray::number(i) + ".forth\r\n";
        else
            out += "-rw-r--r--   1 root     root     " + QByteArray::number(i * 37) + " Dec 13 12:06 file number " +
                   QByteArray::number(i) + ".forth\r\n";
    }
    return out;
}

void BM_ParseMlsd10000(benchmark::State& state)
{
    const QByteArray listing = lines(true);
    // DoNotOptimize keeps each parse result so the work is not dropped.
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseFtpListing(listing, true));
}

void BM_ParseLongList10000(benchmark::State& state)
{
    const QByteArray listing = lines(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseFtpListing(listing, false));
}

} // namespace

// Wall-clock time, because transfers wait in an event loop or in a curl child process whose CPU is
// not this process's.
BENCHMARK(BM_EngineDownload100MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlToolDownload100MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EngineUpload100MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlToolUpload100MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ParseMlsd10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLongList10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
