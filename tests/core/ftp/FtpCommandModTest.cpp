// TFtpDataMod against a real FTP server on loopback (pyftpdlib): browsing, file commands,
// transfers, aborts, lost and silent servers, parameter checks.
#include "FtpHarness.h"

#include "ftp/FtpClient.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace kestra;
using namespace kestra::test;

namespace {

// Appends "/" to directories and sorts the names, so expectations do not depend on the order the
// server lists in.
QStringList names(const QList<TFtpFileInfo>& list)
{
    QStringList n;
    for (const TFtpFileInfo& e : list)
        n << e.FileName + (e.ElementType == fft_Dir ? "/" : "");
    n.sort(); // the server lists in its directory's order
    return n;
}

// Returns the first entry whose name matches exactly, or nullptr.
const TFtpFileInfo* entry(const QList<TFtpFileInfo>& list, const QString& name)
{
    for (const TFtpFileInfo& e : list)
        if (e.FileName == name)
            return &e;
    return nullptr;
}

// The bytes are deterministic. Adding i/251 stops the plain i*7 sequence from repeating every 256
// bytes: i=1 gives 7, i=251 gives (1757+1)&0xFF = 222.
QByteArray pattern(int size)
{
    // Uninitialized skips a fill that the loop would overwrite anyway.
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return b;
}

} // namespace

TEST(FtpEngine, BrowsesWithMachineReadableListings)
{
    FtpTestServer server;
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.writeFile("a.txt", "hello"));
    ASSERT_TRUE(server.writeFile("sub/two  spaces.txt", "x"));
    ASSERT_TRUE(server.writeFile("sub/deeper/z", ""));
    FtpHarness h(server.port());

    EXPECT_EQ(h.mod.WorkingPath(), "");
    EXPECT_FALSE(h.mod.IsConnected());
    ASSERT_TRUE(h.mod.SetWorkingPath("/sub", true));
    EXPECT_TRUE(h.mod.IsBusy());
    // IsConnected already reports true while the first command is busy, before any connection
    // exists.
    EXPECT_TRUE(h.mod.IsConnected()) << "while busy, before the connection exists";
    // A second command while busy returns false and never reaches OnCommandCompleted, so only one
    // completion is counted.
    EXPECT_FALSE(h.mod.GetFileList("/")) << "busy: refused";
    ASSERT_TRUE(waitUntil([&] { return !h.mod.IsBusy(); }, 20000));
    ASSERT_EQ(h.completions, 1) << "the refused command delivers nothing";
    ASSERT_FALSE(h.lastWasError) << h.mod.LastError().toStdString();
    EXPECT_EQ(h.lastCmd, fcSET_LIST_PATH);
    EXPECT_TRUE(h.senderWasModule);
    EXPECT_TRUE(h.busyInside) << "IsBusy inside OnCommandCompleted";
    EXPECT_FALSE(h.startedInside) << "a command started from inside the completion is refused";
    EXPECT_EQ(h.mod.WorkingPath(), "/sub");
    EXPECT_EQ(names(h.mod.FileList()), QStringList({"deeper/", "two  spaces.txt"}));
    const TFtpFileInfo* f = entry(h.mod.FileList(), "two  spaces.txt");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->FileSize, 1);
    // Dates are day counts: 1.0/24/60 is one minute, so the tolerance is five minutes around the
    // local now.
    const double now = ftpDateTimeFromQt(QDateTime::currentDateTime());
    EXPECT_NEAR(f->ModifiedDate, now, 1.0 / 24 / 60 * 5) << "modified just now, in local time";
    EXPECT_TRUE(h.mod.IsConnected());

    // With true, the move to the parent also lists the new folder, so /sub becomes / with its two
    // entries.
    ASSERT_TRUE(h.run([&] { return h.mod.SelectParentPath(true); }));
    EXPECT_EQ(h.mod.WorkingPath(), "/");
    EXPECT_EQ(names(h.mod.FileList()), QStringList({"a.txt", "sub/"}));

    // A path without a leading slash is resolved against the current "/", giving "/sub/deeper".
    ASSERT_TRUE(h.run([&] { return h.mod.SetWorkingPath("sub/deeper", false); })) << "relative to /";
    EXPECT_EQ(h.mod.WorkingPath(), "/sub/deeper");
    EXPECT_EQ(names(h.mod.FileList()), QStringList({"a.txt", "sub/"})) << "no listing asked for";
    ASSERT_TRUE(h.run([&] { return h.mod.SelectParentPath(false); }));
    EXPECT_EQ(h.mod.WorkingPath(), "/sub");
    // UpdateWorkingPath asks for the current path again and finds the same "/sub".
    ASSERT_TRUE(h.run([&] { return h.mod.UpdateWorkingPath(); }));
    EXPECT_EQ(h.mod.WorkingPath(), "/sub");
    ASSERT_TRUE(h.run([&] { return h.mod.GetFileList("/sub/deeper"); }));
    EXPECT_EQ(names(h.mod.FileList()), QStringList({"z"}));
    EXPECT_EQ(h.mod.WorkingPath(), "/sub") << "a listing does not move";

    // The server's 550 reply reaches LastError, and neither the path nor the list is touched by
    // the failure.
    EXPECT_FALSE(h.fails([&] { return h.mod.SetWorkingPath("/nope", true); }).startsWith("<"));
    EXPECT_TRUE(h.mod.LastError().contains("550")) << h.mod.LastError().toStdString();
    EXPECT_EQ(h.mod.WorkingPath(), "/sub") << "a failed command keeps the path";
    EXPECT_EQ(names(h.mod.FileList()), QStringList({"z"})) << "and the list";

    // A disconnect resets the path, keeps the list; the next command connects again.
    h.mod.DisconnectFromServer();
    // After a disconnect the path reads "/" even though no command ran, while the list from before
    // stays.
    EXPECT_EQ(h.mod.WorkingPath(), "/");
    EXPECT_EQ(names(h.mod.FileList()), QStringList({"z"}));
    EXPECT_FALSE(h.mod.IsConnected());
    ASSERT_TRUE(h.run([&] { return h.mod.GetFileList("/"); }));
    EXPECT_EQ(names(h.mod.FileList()), QStringList({"a.txt", "sub/"}));
}

// A server without MLSD makes the listing fall back to the long format. The name there comes out
// with its run of spaces cut to one.
TEST(FtpEngine, LongListingsWhenTheServerHasNoMlsd)
{
    FtpTestServer server(FtpTestServer::ListOnly);
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.writeFile("sub/two  spaces.txt", "12345"));
    ASSERT_TRUE(QDir().mkpath(server.path("sub/dir")));
    FtpHarness h(server.port());
    ASSERT_TRUE(h.run([&] { return h.mod.SetWorkingPath("/sub", true); }));
    EXPECT_EQ(names(h.mod.FileList()), QStringList({"dir/", "two spaces.txt"}))
        << "runs of spaces in a long listing come out single";
    const TFtpFileInfo* f = entry(h.mod.FileList(), "two spaces.txt");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->FileSize, 5);
    // A long listing line that shows a time instead of a year yields today's date with no time
    // part, which is the floor of the day count.
    EXPECT_DOUBLE_EQ(f->ModifiedDate, std::floor(ftpDateTimeFromQt(QDateTime::currentDateTime())))
        << "a time instead of a year: this year, at midnight";
}

TEST(FtpEngine, FileCommands)
{
    FtpTestServer server;
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.writeFile("old.txt", "data"));
    FtpHarness h(server.port());

    ASSERT_TRUE(h.run([&] { return h.mod.MakeDirectory("/new dir"); }));
    EXPECT_TRUE(QFileInfo(server.path("new dir")).isDir());
    // The rename moves the file into another folder under a non-ASCII name, and the content is
    // read back from the server's disk.
    ASSERT_TRUE(h.run([&] { return h.mod.Rename("/old.txt", "/new dir/renamed ä.txt"); }));
    EXPECT_EQ(server.readFile("new dir/renamed ä.txt"), "data");
    ASSERT_TRUE(h.run([&] { return h.mod.DeleteFile("/new dir/renamed ä.txt"); }));
    EXPECT_FALSE(QFile::exists(server.path("new dir/renamed ä.txt")));
    ASSERT_TRUE(h.run([&] { return h.mod.RemoveDirectory("/new dir"); }));
    EXPECT_FALSE(QFileInfo::exists(server.path("new dir")));

    // The failure text joins the transfer library's message with the server's reply, so it holds
    // 550.
    const QString err = h.fails([&] { return h.mod.DeleteFile("/missing"); });
    EXPECT_TRUE(err.contains("550")) << "libcurl's text with the server's reply: " << err.toStdString();

    // A name carrying a line end could smuggle a second command to the server.
    const QString injected = h.fails([&] { return h.mod.MakeDirectory("x\r\nDELE /keep"); });
    EXPECT_FALSE(injected.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(server.path("x")));
}

// Port 1 has no server, so each parameter error is reported before any connection is tried. Only
// the last two cases, whose parameters are valid, get as far as connecting. Every case, refused or
// not, still completes with its own command.
TEST(FtpEngine, ParameterChecks)
{
    // No server at all: the checks come before the connection.
    FtpHarness h(1);
    // stream decides whether a buffer is passed as the stream argument. For example,
    // fcDOWNLOAD_FILE with two names and a stream fails on its parameters, while one name and no
    // stream fails on the destination.
    struct Case {
        TFtpCommand cmd;
        QStringList params;
        bool stream;
        const char* text;
    } cases[] = {
        {fcSET_PATH, {}, false, "Invalid working path"},
        {fcSET_LIST_PATH, {"a", "b"}, false, "Invalid working path"},
        {fcPARENT_PATH, {"x"}, false, "Invalid command parameter"},
        {fcPARENT_LIST_PATH, {"x"}, false, "Invalid command parameter"},
        {fcLIST, {}, false, "Invalid file path"},
        {fcUPLOAD_FILE, {}, true, "Invalid upload parameters"},
        {fcUPLOAD_FILE, {"f"}, false, "Invalid upload source"},
        {fcDOWNLOAD_FILE, {"f", "g"}, true, "Invalid download parameters"},
        {fcDOWNLOAD_FILE, {"f"}, false, "Invalid download destination"},
        {fcMAKE_DIR, {}, false, "Invalid directory name"},
        {fcMAKE_DIR, {""}, false, "Invalid directory name"},
        {fcREMOVE_DIR, {""}, false, "Invalid directory name"},
        {fcRENAME, {"a"}, false, "Invalid rename parameters"},
        {fcRENAME, {"", "b"}, false, "Invalid file name"},
        {fcRENAME, {"a", ""}, false, "Invalid new file name"},
        {fcDELETE_FILE, {}, false, "Invalid file name"},
        {fcDELETE_FILE, {""}, false, "Invalid file name"},
        {fcNONE, {}, false, "Invalid command requested"},
        {fcABORT, {}, false, "Invalid command requested"},
        {static_cast<TFtpCommand>(99), {}, false, "Invalid command requested"},
        {fcGET_PATH, {}, false, "Unable to connect to server"},
        {fcMAKE_DIR, {"d"}, false, "Unable to connect to server"},
    };
    for (const Case& c : cases) {
        // A fresh open buffer for each case, so the only difference between cases is whether it is
        // passed.
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        EXPECT_EQ(h.fails([&] { return h.mod.ExecuteCommand(c.cmd, c.params, c.stream ? &buffer : nullptr); }),
                  c.text)
            << int(c.cmd) << " " << c.params.join(",").toStdString();
        EXPECT_EQ(h.lastCmd, c.cmd);
    }
    // The two cases that try to connect leave their reason in LastConnectError, apart from the
    // LastError text.
    EXPECT_FALSE(h.mod.LastConnectError().isEmpty());
}

TEST(FtpEngine, WrongPasswordCannotConnect)
{
    FtpTestServer server;
    ASSERT_TRUE(server.running());
    FtpHarness h(server.port(), "wrong");
    // The server's refusal of the login surfaces only in LastConnectError. The command itself
    // reports the general connect failure.
    EXPECT_EQ(h.fails([&] { return h.mod.GetFileList("/"); }), "Unable to connect to server");
    EXPECT_TRUE(h.mod.LastConnectError().contains("Access denied") ||
                h.mod.LastConnectError().contains("530"))
        << h.mod.LastConnectError().toStdString();
    EXPECT_FALSE(h.mod.IsConnected());
    // Changing the password on the same module is enough: the next command logs in again.
    h.mod.SetPassword(FtpTestServer::kPassword);
    EXPECT_TRUE(h.run([&] { return h.mod.GetFileList("/"); }));
}

TEST(FtpEngine, TransfersAndTheirStreams)
{
    FtpTestServer server;
    ASSERT_TRUE(server.running());
    FtpHarness h(server.port());
    // 3*1024*1024+17 = 3145745 bytes, so the length is not a whole number of MiB.
    const QByteArray data = pattern(3 * 1024 * 1024 + 17);

    // UploadStream takes the stream over and frees it at the end.
    auto* source = new QBuffer;
    source->setData(data);
    source->open(QIODevice::ReadOnly);
    QPointer<QBuffer> watch(source);
    ASSERT_TRUE(h.run([&] { return h.mod.UploadStream("/up.bin", source); }));
    EXPECT_TRUE(watch.isNull()) << "freed after success";
    EXPECT_EQ(server.readFile("up.bin"), data);
    EXPECT_EQ(h.mod.TransferExpectedBytes(), data.size());
    EXPECT_EQ(h.mod.TransferCurrentBytes(), data.size());
    // The completion step clears TransferStarted but keeps both byte counts at the full size.
    EXPECT_FALSE(h.mod.TransferStarted()) << "cleared by the completion step";
    EXPECT_FALSE(h.mod.IsTransferActive());

    // An upload into a missing server folder fails, yet the stream is still deleted.
    auto* failing = new QBuffer;
    failing->setData("abc");
    failing->open(QIODevice::ReadOnly);
    QPointer<QBuffer> watchFailing(failing);
    EXPECT_FALSE(h.fails([&] { return h.mod.UploadStream("/no/such/dir/f", failing); }).isEmpty());
    EXPECT_TRUE(watchFailing.isNull()) << "freed after a failure too";

    // DownloadStream never frees the caller's stream.
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    bool activeSeen = false;
    int64_t expectedSeen = -1;
    // Started directly rather than through run, so the poll below can sample TransferStarted while
    // the download runs.
    ASSERT_TRUE(h.mod.DownloadStream("/up.bin", &sink));
    EXPECT_TRUE(h.mod.IsTransferActive());
    ASSERT_TRUE(waitUntil(
        [&] {
            if (h.mod.TransferStarted()) {
                activeSeen = true;
                expectedSeen = h.mod.TransferExpectedBytes();
            }
            return !h.mod.IsBusy();
        },
        20000));
    EXPECT_FALSE(h.lastWasError) << h.mod.LastError().toStdString();
    EXPECT_EQ(sink.data(), data);
    EXPECT_TRUE(sink.isOpen());
    // The completion clears TransferStarted, so a short transfer can finish before the poll sees
    // it. The size is checked only when it was seen.
    if (activeSeen) {
        EXPECT_EQ(expectedSeen, data.size()) << "the size the server gave";
    }

    // Files.
    QTemporaryDir local;
    const QString in = local.filePath("in.bin"), out = local.filePath("out.bin");
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data.left(1000));
    }
    ASSERT_TRUE(h.run([&] { return h.mod.UploadFile(in, "/f.bin"); }));
    ASSERT_TRUE(h.run([&] { return h.mod.DownloadFile(out, "/f.bin"); }));
    QFile back(out);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), data.left(1000));
    // A local file that cannot be opened throws at once in the calling thread, and no command is
    // started.
    EXPECT_THROW(h.mod.UploadFile(local.filePath("absent"), "/x"), EFtpLocalFileError);
    EXPECT_THROW(h.mod.DownloadFile(local.filePath("no/dir/x"), "/f.bin"), EFtpLocalFileError);
    EXPECT_FALSE(h.mod.IsBusy()) << "no worker for a local file that cannot be opened";

    // An empty file moves too.
    ASSERT_TRUE(server.writeFile("empty", ""));
    QBuffer none;
    none.open(QIODevice::WriteOnly);
    ASSERT_TRUE(h.run([&] { return h.mod.DownloadStream("/empty", &none); }));
    EXPECT_TRUE(none.data().isEmpty());
}

TEST(FtpEngine, DownloadWithoutSizeFails)
{
    FtpTestServer server;
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(QDir().mkpath(server.path("adir")));
    FtpHarness h(server.port());
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    // Both a missing file and a folder fail with the same text before any byte is written, and
    // neither counts as an aborted transfer.
    EXPECT_EQ(h.fails([&] { return h.mod.DownloadStream("/missing.bin", &sink); }),
              "Unable to access specified file");
    EXPECT_EQ(h.fails([&] { return h.mod.DownloadStream("/adir", &sink); }), "Unable to access specified file");
    EXPECT_TRUE(sink.data().isEmpty());
    EXPECT_FALSE(h.mod.TransferAborted());
}

TEST(FtpEngine, AbortCommandReportsAbortedEvenWhenTheServerDidIt)
{
    // The server is started with its MKD handling slowed down, which leaves time to abort while
    // the command is still pending.
    FtpTestServer server(FtpTestServer::Mlsd, {"--slow", "MKD=1.5"});
    ASSERT_TRUE(server.running());
    FtpHarness h(server.port());
    ASSERT_TRUE(h.run([&] { return h.mod.UpdateWorkingPath(); })); // connected
    ASSERT_TRUE(h.mod.MakeDirectory("/made"));
    // Wait (without serving events) until the server has carried the command out.
    QElapsedTimer t;
    t.start();
    while (!QFileInfo(server.path("made")).isDir() && t.elapsed() < 10000)
        QThread::msleep(5);
    ASSERT_TRUE(QFileInfo(server.path("made")).isDir());
    h.mod.AbortCommand();
    ASSERT_TRUE(waitUntil([&] { return !h.mod.IsBusy(); }, 20000));
    // Two completions: the earlier UpdateWorkingPath and the aborted MKD. The abort is reported
    // even though the server had already made the folder.
    EXPECT_EQ(h.completions, 2);
    EXPECT_TRUE(h.lastWasError);
    EXPECT_EQ(h.mod.LastError(), "Request was aborted");
}

TEST(FtpEngine, AbortBeforeTheWorkerBeganDeliversNothing)
{
    // Nothing listens on port 1, and the abort comes straight after the start.
    FtpHarness h(1);
    bool idle = false;
    QObject::connect(&h.mod, &TFtpDataMod::idle, [&] { idle = true; });
    ASSERT_TRUE(h.mod.MakeDirectory("/x"));
    h.mod.AbortCommand();
    ASSERT_TRUE(waitUntil([&] { return !h.mod.IsBusy(); }, 10000));
    // idle still fires through the end step, but no completion is delivered for the aborted
    // command.
    EXPECT_TRUE(idle) << "idle through the end step";
    EXPECT_EQ(h.completions, 0);
}

TEST(FtpEngine, AbortTransferEndsWithTheClientsError)
{
    // The server's data rate is throttled, so the 4 MiB download is still running when it is
    // aborted.
    FtpTestServer server(FtpTestServer::Mlsd, {"--throttle", "200000"});
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.writeFile("big.bin", pattern(4 * 1024 * 1024)));
    FtpHarness h(server.port());
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    ASSERT_TRUE(h.mod.DownloadStream("/big.bin", &sink));
    ASSERT_TRUE(waitUntil([&] { return h.mod.TransferCurrentBytes() > 0; }, 10000));
    h.mod.AbortTransfer();
    // TransferAborted is set as soon as AbortTransfer returns, before the worker has ended.
    EXPECT_TRUE(h.mod.TransferAborted());
    ASSERT_TRUE(waitUntil([&] { return !h.mod.IsBusy(); }, 10000));
    EXPECT_EQ(h.completions, 1);
    EXPECT_TRUE(h.lastWasError);
    // The error is the transfer library's own abort text, not the "Request was aborted" that
    // AbortCommand gives.
    EXPECT_NE(h.mod.LastError(), "Request was aborted");
    EXPECT_TRUE(h.mod.LastError().contains("abort", Qt::CaseInsensitive)) << h.mod.LastError().toStdString();
    EXPECT_TRUE(h.mod.TransferAborted());
    // The connection survives for the next command (or comes back).
    EXPECT_TRUE(h.run([&] { return h.mod.GetFileList("/"); }));
}

TEST(FtpEngine, ServerKilledMidTransfer)
{
    auto server = std::make_unique<FtpTestServer>(FtpTestServer::Mlsd, QStringList{"--throttle", "200000"});
    ASSERT_TRUE(server->running());
    ASSERT_TRUE(server->writeFile("big.bin", pattern(4 * 1024 * 1024)));
    FtpHarness h(server->port());
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    ASSERT_TRUE(h.mod.DownloadStream("/big.bin", &sink));
    ASSERT_TRUE(waitUntil([&] { return h.mod.TransferCurrentBytes() > 0; }, 10000));
    // Stopping the server mid-download ends the command in error and leaves the module
    // disconnected. The next command then fails to connect.
    server->stop();
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(waitUntil([&] { return !h.mod.IsBusy(); }, 15000));
    EXPECT_TRUE(h.lastWasError);
    EXPECT_FALSE(h.mod.LastError().isEmpty());
    EXPECT_FALSE(h.mod.IsConnected());
    EXPECT_EQ(h.fails([&] { return h.mod.GetFileList("/"); }), "Unable to connect to server");
}

TEST(FtpEngine, SilentServerHitsTheFiveSecondLimit)
{
    FtpTestServer server(FtpTestServer::Mlsd, {"--throttle", "200000"});
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.writeFile("big.bin", pattern(4 * 1024 * 1024)));
    FtpHarness h(server.port());
    ASSERT_TRUE(h.run([&] { return h.mod.GetFileList("/"); }));

    // A command that gets no answer.
    server.freeze();
    QElapsedTimer t;
    t.start();
    const QString err = h.fails([&] { return h.mod.MakeDirectory("/d"); }, 30000);
    EXPECT_FALSE(err.startsWith("<")) << err.toStdString();
    // The failure takes between 4000 and 15000 ms, which fits the five-second limit in the test's
    // name.
    EXPECT_GE(t.elapsed(), 4000);
    EXPECT_LT(t.elapsed(), 15000);
    server.thaw();

    // A transfer that stalls.
    FtpHarness h2(server.port());
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    ASSERT_TRUE(h2.mod.DownloadStream("/big.bin", &sink));
    ASSERT_TRUE(waitUntil([&] { return h2.mod.TransferCurrentBytes() > 0; }, 10000));
    server.freeze();
    t.restart();
    // The download started while the server answered. Once it stalls mid-stream, it hits the same
    // time window.
    ASSERT_TRUE(waitUntil([&] { return !h2.mod.IsBusy(); }, 30000));
    EXPECT_TRUE(h2.lastWasError);
    EXPECT_GE(t.elapsed(), 4000);
    EXPECT_LT(t.elapsed(), 15000);
    server.thaw();
}

TEST(FtpEngine, ChangingTheHostReconnects)
{
    FtpTestServer one, two;
    ASSERT_TRUE(one.running() && two.running());
    ASSERT_TRUE(one.writeFile("on-one", ""));
    ASSERT_TRUE(two.writeFile("on-two", ""));
    FtpHarness h(one.port());
    ASSERT_TRUE(h.run([&] { return h.mod.GetFileList("/"); }));
    EXPECT_EQ(names(h.mod.FileList()), QStringList({"on-one"}));
    // Changing the port alone makes the next command connect to the second server and list its
    // file.
    h.mod.SetHostPort(two.port());
    ASSERT_TRUE(h.run([&] { return h.mod.GetFileList("/"); }));
    EXPECT_EQ(names(h.mod.FileList()), QStringList({"on-two"}));
}

TEST(FtpEngine, ActiveMode)
{
    FtpTestServer server;
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.writeFile("f", "active"));
    FtpHarness h(server.port());
    // Active mode: the same download must still arrive in full.
    h.mod.SetPassiveMode(false);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    ASSERT_TRUE(h.run([&] { return h.mod.DownloadStream("/f", &sink); }));
    EXPECT_EQ(sink.data(), "active");
}

TEST(FtpEngine, DestroyedWhileACommandRuns)
{
    FtpTestServer server(FtpTestServer::Mlsd, {"--throttle", "100000"});
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.writeFile("big.bin", pattern(2 * 1024 * 1024)));
    // The sink is declared outside the block, so it outlives the module that writes into it.
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    int completions = 0;
    {
        TFtpDataMod mod;
        mod.SetHostAddress("127.0.0.1");
        mod.SetHostPort(server.port());
        mod.SetUserName(FtpTestServer::kUser);
        mod.SetPassword(FtpTestServer::kPassword);
        mod.SetOnCommandCompleted([&](QObject*, TFtpCommand, bool) { ++completions; });
        ASSERT_TRUE(mod.DownloadStream("/big.bin", &sink));
        ASSERT_TRUE(waitUntil([&] { return mod.TransferCurrentBytes() > 0; }, 10000));
    }
    // After the module is destroyed mid-download, events are pumped so that any late completion
    // would show up in the count.
    pump(50);
    EXPECT_EQ(completions, 0);
}

TEST(FtpProgress, PositionAndStatusLine)
{
    // US English gives "," as the thousands separator in the expected texts. The default locale is
    // restored at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The position is per mille of the expected size: 1 of 3 gives 333. It is -1 when no transfer
    // has started or the expected size is 0.
    EXPECT_EQ(ftpProgressPosition(false, 100, 50), -1);
    EXPECT_EQ(ftpProgressPosition(true, 0, 50), -1);
    EXPECT_EQ(ftpProgressPosition(true, 3, 1), 333);
    EXPECT_EQ(ftpProgressPosition(true, 2048, 2048), 1000);

    EXPECT_EQ(ftpTransferStatusText(false, true, false, "ed: ", 5, 100, 200), "Connecting...");
    // Speed is bytes*1000 over the tick difference: 12345*1000/(4000-1000) = 4115.
    EXPECT_EQ(ftpTransferStatusText(true, true, false, "ed: ", 12345, 1000, 4000),
              "Uploaded: 12,345 bytes. Speed: 4,115 Bps");
    EXPECT_EQ(ftpTransferStatusText(true, false, false, "ing: ", 1024, 1000, 3000),
              "Downloading: 1,024 bytes. Speed: 512 Bps");
    EXPECT_EQ(ftpTransferStatusText(true, false, true, "ing: ", 2048, 1000, 3000),
              "Download completed: 2,048 bytes. Speed: 1,024 Bps");
    // A start tick of 0 drops the speed part, and "bytes." goes with it.
    EXPECT_EQ(ftpTransferStatusText(true, false, false, "ing: ", 2048, 0, 3000), "Downloading: 2,048");
    // Equal ticks give a speed of 0 rather than a division by zero.
    EXPECT_EQ(ftpTransferStatusText(true, true, false, "ed: ", 10, 500, 500), "Uploaded: 10 bytes. Speed: 0 Bps");
    // The difference is taken modulo 2^32: 0x100 + 0x2E8 = 1000 ticks, so 10 bytes give 10 Bps.
    EXPECT_EQ(ftpTransferStatusText(true, true, false, "ed: ", 10, 0xFFFFFF00u, 0x000002E8u),
              "Uploaded: 10 bytes. Speed: 10 Bps")
        << "the tick count wraps";
    // A byte count this large is printed in exponent form, without "bytes".
    EXPECT_EQ(ftpTransferStatusText(true, false, true, "ing: ", 12345678901LL, 0, 0),
              "Download completed: 1.23456789E+10");
    QLocale::setDefault(QLocale::c());
}

TEST(FtpTls, TransferOverTlsWithTheAcceptedKey)
{
    FtpTestServer server(FtpTestServer::Ftps);
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.writeFile("secure.txt", "over tls"));

    // The certificate is read during the handshake, before any login.
    QString description, error;
    // The server's key is read during the TLS handshake without logging in. It comes back as a
    // "sha256//" pin along with a text naming the subject and fingerprint.
    const QString pin = ftpFetchServerKey("127.0.0.1", server.port(), &description, &error);
    ASSERT_TRUE(pin.startsWith("sha256//")) << error.toStdString();
    EXPECT_TRUE(description.contains("CN = 127.0.0.1")) << description.toStdString();
    EXPECT_TRUE(description.contains("SHA-256 fingerprint: ")) << description.toStdString();

    FtpHarness h(server.port());
    h.mod.SetUseTls(true);
    // With that pin set, download, upload and listing all work over TLS against the server's
    // self-signed certificate.
    h.mod.SetTlsPinnedKey(pin);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    ASSERT_TRUE(h.run([&] { return h.mod.DownloadStream("/secure.txt", &sink); }));
    EXPECT_EQ(sink.data(), "over tls");
    auto* up = new QBuffer;
    up->setData(pattern(100000));
    up->open(QIODevice::ReadOnly);
    ASSERT_TRUE(h.run([&] { return h.mod.UploadStream("/up.bin", up); }));
    EXPECT_EQ(server.readFile("up.bin"), pattern(100000));
    ASSERT_TRUE(h.run([&] { return h.mod.SetWorkingPath("/", true); }));
    EXPECT_EQ(names(h.mod.FileList()), QStringList({"secure.txt", "up.bin"}));
}

TEST(FtpTls, AnUntrustedOrChangedCertificateIsRefused)
{
    FtpTestServer server(FtpTestServer::Ftps);
    ASSERT_TRUE(server.running());
    FtpHarness h(server.port());
    h.mod.SetUseTls(true);

    // Not vouched for by any authority, and not accepted.
    EXPECT_EQ(h.fails([&] { return h.mod.GetFileList("/"); }), "Unable to connect to server");
    EXPECT_TRUE(h.mod.LastConnectError().contains("certificate", Qt::CaseInsensitive))
        << h.mod.LastConnectError().toStdString();

    // Accepted once, but the server now shows another key.
    h.mod.SetTlsPinnedKey("sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    EXPECT_EQ(h.fails([&] { return h.mod.GetFileList("/"); }), "Unable to connect to server");
    EXPECT_TRUE(h.mod.LastConnectError().contains("public key does not match pinned public key"))
        << h.mod.LastConnectError().toStdString();

    // Plain FTP to a server that demands TLS fails too; TLS to a plain server is not downgraded.
    FtpHarness plain(server.port());
    EXPECT_EQ(plain.fails([&] { return plain.mod.GetFileList("/"); }), "Unable to connect to server");
    FtpTestServer open;
    FtpHarness demanding(open.port());
    demanding.mod.SetUseTls(true);
    EXPECT_EQ(demanding.fails([&] { return demanding.mod.GetFileList("/"); }), "Unable to connect to server");
}
