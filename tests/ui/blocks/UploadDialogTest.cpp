// The Upload/Download dialog driven as a user drives it, against the simulated board: a round
// trip through the window, every way out giving the link back to the terminal, and the pictures.
#include "TransferRig.h"
#include "UiHelpers.h"

#include "blocks/BlockTransferCommands.h"
#include "blocks/BlockTransferModule.h"
#include "blocks/UploadDialog.h"
#include "connections/ConnectionManager.h"
#include "shell/Unit1.h"
#include "terminal/DisplayText.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

// googletest calls a PrintTo overload to show values in failure messages; this one prints a
// QString as its UTF-8 text between quotes instead of as raw object bytes.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace kestra;
using namespace kestra::test;

namespace {

// The window's side of the link: the connection manager with the terminal's byte handler.
struct Window {
    explicit Window(int port)
    {
        // Every byte the board sends is appended to terminal. terminalHasTheLink later checks that
        // this same lambda is bound again after each transfer.
        connection.OnRxByte = [this](void*, std::uint8_t b) { terminal.append(char(b)); };
        // Port 0 leaves the link closed, which the test for a board that never answers relies on.
        if (port > 0) {
            connection.OpenTcpPort("127.0.0.1", QString::number(port));
            // Blocks until the connection reports connected or the 10000 limit passes; a connect
            // that fails shows up in the test's own checks.
            waitUntil([&] { return connection.IsConnected(); }, 10000);
        }
    }
    // The terminal's handler is the one bound: a byte raised now reaches it.
    bool terminalHasTheLink()
    {
        // Clearing first keeps bytes the board sent earlier from deciding the comparison.
        terminal.clear();
        // Only the constructor's lambda appends to terminal, so after raising '!' through whatever
        // handler is bound, terminal equals exactly "!" only when that lambda is bound again.
        if (connection.OnRxByte)
            connection.OnRxByte(nullptr, '!');
        const bool ok = terminal == "!";
        // Cleared again so later waits on terminal see only what the board sends next.
        terminal.clear();
        return ok;
    }
    TConnectionMod connection;
    QByteArray terminal;
    // Members initialise in declaration order, so the dialog is built with an already-constructed
    // connection and is destroyed before it.
    TUploadDialog dialog{connection};
};

// Clicks the dialog's action button with the mouse as soon as it is enabled (once).
struct Clicker {
    explicit Clicker(TUploadDialog& d)
    {
        // A QTimer fires only while an event loop runs, so the click lands while the test's
        // transfer call is still waiting on the dialog.
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&d, this] {
            // The visibility and enabled checks wait until the dialog is ready; clicked stops a
            // later tick from pressing the button again during the transfer.
            if (!clicked && d.isVisible() && d.ActionButton()->isEnabled()) {
                clicked = true;
                QTest::mouseClick(d.ActionButton(), Qt::LeftButton);
            }
        });
        timer.start();
    }
    bool clicked = false;
    QTimer timer;
};

} // namespace

TEST(UploadDialog, RoundTripThroughTheWindow)
{
    const RoundTripFiles files(21);
    ASSERT_TRUE(files.written);
    // The structured binding gives short local names that alias the RoundTripFiles members.
    const auto& [source, back, store, image] = std::tie(files.source, files.back, files.store, files.image);
    // The board keeps its blocks in store, so the uploaded bytes can be compared with image
    // directly.
    SimBoard board({"--no-banner", "--block-file", store});
    Window w(board.port);
    // Every message box gets Ok, and answer records the texts, which are checked in order after
    // both transfers.
    MessageBoxAnswerer answer(QMessageBox::Ok); // the software question, then the end
    {
        // Each Clicker clicks at most once, so every transfer gets its own Clicker in its own
        // scope.
        Clicker click(w.dialog);
        UploadBlockFileNamed(w.dialog, source);
        EXPECT_TRUE(click.clicked);
    }
    // LastEnd and LastText record how the last transfer ended; the text is printed if the
    // assertion fails.
    ASSERT_EQ(w.dialog.LastEnd(), tre_Information) << w.dialog.LastText().toStdString();
    EXPECT_TRUE(readFile(store) == image);
    {
        Clicker click(w.dialog);
        DownloadBlockFileNamed(w.dialog, back);
    }
    ASSERT_EQ(w.dialog.LastEnd(), tre_Information) << w.dialog.LastText().toStdString();
    EXPECT_TRUE(readFile(back) == image);
    // Four boxes: for each direction, the board lacks the transfer word, so the software question
    // comes first, and then the completion notice.
    ASSERT_EQ(answer.count(), 4);
    EXPECT_EQ(answer.texts()[0],
              "Forth system word \"load-blocks\" not available, upload forth transfer software?");
    EXPECT_TRUE(answer.texts()[1].startsWith("Upload completed in, "));
    EXPECT_EQ(answer.texts()[2],
              "Forth system word \"send-blocks\" not available, upload forth transfer software?");
    EXPECT_TRUE(answer.texts()[3].startsWith("Block download completed in, "));
    // After both transfers the received bytes must reach the terminal's handler again.
    EXPECT_TRUE(w.terminalHasTheLink());
}

namespace {

// A source that fails while the dialog starts.
class ThrowingStream : public QBuffer {
public:
    // size() is called while the transfer starts, so the throw leaves StartBlockTransfer before
    // any block moves.
    qint64 size() const override { throw std::runtime_error("the source went away"); }
};

} // namespace

TEST(UploadDialog, EveryWayOutGivesTheLinkBack)
{
    installTransferSoftware();
    QTemporaryDir dir;
    struct Way {
        const char* name;
        QStringList board;
        bool upload;
        QMessageBox::StandardButton answer;
        TTransferEnd end;
        QString text;
    } ways[] = {
        {"success", {"--transfer-words"}, true, QMessageBox::Ok, tre_Information, "Upload completed in, *"},
        {"error",
         {"--fault", "wrong-answer"},
         true,
         QMessageBox::Ok,
         tre_Error,
         "Unable to request block count from forth system."},
        {"question cancelled", {}, false, QMessageBox::Cancel, tre_Cancelled, ""},
        {"link lost",
         {"--transfer-words", "--fault", "drop-after-frames=2"},
         true,
         QMessageBox::Ok,
         tre_Error,
         "The connection to the forth system was closed."},
    };
    // Each case gets a fresh board, window and answerer, so a fault in one case cannot carry over
    // into the next.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The case's board flags are appended after "--no-banner".
        SimBoard board(QStringList{"--no-banner"} + way.board);
        Window w(board.port);
        MessageBoxAnswerer answer(way.answer);
        Clicker click(w.dialog);
        QByteArray image = randomBlocks(4, 5);
        if (way.upload) {
            UploadBlockImage(w.dialog, image);
        } else {
            DownloadBlockFileNamed(w.dialog, dir.filePath("down.blk"));
        }
        EXPECT_EQ(w.dialog.LastEnd(), way.end);
        // A trailing '*' marks text that only has to start with the rest, because the completion
        // time varies; chopped(1) removes the star.
        if (way.text.endsWith('*')) {
            EXPECT_TRUE(w.dialog.LastText().startsWith(way.text.chopped(1)))
                << w.dialog.LastText().toStdString();
        } else {
            EXPECT_EQ(w.dialog.LastText(), way.text);
        }
        // A cancelled question ends with empty text and shows no closing box, so only the other
        // ends compare the last box with LastText.
        if (way.end != tre_Cancelled) {
            // value(count - 1) returns an empty QString instead of failing when no box was shown.
            EXPECT_EQ(answer.texts().value(answer.count() - 1), w.dialog.LastText());
        }
        // Whatever the way out, the dialog must be closed and the link handed back.
        EXPECT_FALSE(w.dialog.isVisible());
        EXPECT_TRUE(w.terminalHasTheLink());
    }

    // The close button in the middle of a download: the file keeps the whole blocks received.
    {
        // A 100 µs delay per character slows the board enough for the closer to act in the middle
        // of the download.
        SimBoard board({"--no-banner", "--transfer-words", "--char-delay-us", "100"});
        Window w(board.port);
        Clicker click(w.dialog);
        QTimer closer;
        closer.setInterval(10);
        // Clicks Close once the progress bar reaches 3.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (w.dialog.isVisible() && w.dialog.Progress()->value() >= 3)
                QTest::mouseClick(w.dialog.CloseButton(), Qt::LeftButton);
        });
        closer.start();
        const QString path = dir.filePath("partial.blk");
        DownloadBlockFileNamed(w.dialog, path);
        const QByteArray got = readFile(path);
        // A length that is a multiple of 1024 shows that only whole blocks were written; for
        // example, 3 blocks received make 3072 bytes.
        EXPECT_EQ(got.size() % 1024, 0);
        EXPECT_GE(got.size(), 2 * 1024);
        EXPECT_LT(got.size(), 64 * 1024);
        EXPECT_TRUE(w.terminalHasTheLink());
        // The terminal shows what the board says next: it gives up waiting for the next frame
        // request, and then answers at its prompt again.
        EXPECT_TRUE(waitUntil([&] { return w.terminal.contains("no frame request ?"); }, 20000));
        // 8 is the byte count of "1 2 + .", including its carriage return.
        w.connection.TxBytes(reinterpret_cast<const std::uint8_t*>("1 2 + .\r"), 8, 10);
        // "3  OK" is the board answering the command, so the terminal is receiving again.
        EXPECT_TRUE(waitUntil([&] { return w.terminal.contains("3  OK"); }, 20000));
    }

    // An exception while the dialog starts.
    {
        SimBoard board({"--no-banner"});
        Window w(board.port);
        ThrowingStream bad;
        bad.open(QIODevice::ReadOnly);
        // The exception must leave the call unchanged, and the link must still be back with the
        // terminal.
        EXPECT_THROW(w.dialog.StartBlockTransfer(&bad, true), std::runtime_error);
        EXPECT_TRUE(w.terminalHasTheLink());
    }
}

TEST(UploadDialog, UploadBlocksWithoutAConnectionEndsAfterSixSeconds)
{
    // Port 0: no connection is opened, so nothing ever answers the dialog.
    Window w(0);
    MessageBoxAnswerer answer(QMessageBox::Ok);
    QElapsedTimer t;
    t.start();
    UploadBlockImage(w.dialog, QByteArray(100, 'x'));
    // The dialog must wait about six seconds before giving up; 5900 leaves room for timer
    // granularity.
    EXPECT_GE(t.elapsed(), 5900);
    EXPECT_EQ(answer.texts(), QStringList{"Forth system did not respond."});
    EXPECT_TRUE(w.terminalHasTheLink());
}

TEST(UploadDialog, Pictures)
{
    // Pictures are taken only when the variable names a folder, so ordinary runs write no files.
    const QString shots = qEnvironmentVariable("KESTRA_SHOTS_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "KESTRA_SHOTS_DIR not set";
    QDir().mkpath(shots);
    // Ready (lamp lime) and in the middle of an upload, on a board that answers slowly.
    {
        // 256 blocks and 5000 µs per character make the upload slow enough to catch the progress
        // bar at 15.
        SimBoard board({"--no-banner", "--transfer-words", "--blocks", "256", "--char-delay-us", "5000"});
        Window w(board.port);
        MessageBoxAnswerer answer(QMessageBox::Ok);
        bool ready = false, during = false;
        QTimer shooter;
        shooter.setInterval(20);
        QObject::connect(&shooter, &QTimer::timeout, [&] {
            TUploadDialog& d = w.dialog;
            if (!ready && d.isVisible() && d.ActionButton()->isEnabled()) {
                // Start block 100 plus 40 uploaded blocks ends at block 140, inside the board's
                // 256.
                d.FirstBlock()->setValue(100);
                // ready holds the save result, and the check at the end fails if either picture
                // was not written.
                ready = d.grab().save(shots + "/upload-ready.png");
                QTest::mouseClick(d.ActionButton(), Qt::LeftButton);
            } else if (ready && !during && d.isVisible() && d.Progress()->value() >= 15) {
                during = d.grab().save(shots + "/upload-progress.png");
            }
        });
        shooter.start();
        UploadBlockImage(w.dialog, randomBlocks(40, 9));
        EXPECT_TRUE(ready && during);
    }
    // An error box over the dialog.
    {
        SimBoard board({"--no-banner", "--transfer-words", "--fault", "bad-checksum"});
        Window w(board.port);
        Clicker click(w.dialog);
        bool error = false;
        QTimer shooter;
        shooter.setInterval(20);
        QObject::connect(&shooter, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible() && !error) {
                    // The 200 ms wait lets the box finish painting before it is grabbed.
                    QTest::qWait(200);
                    error = box->grab().save(shots + "/upload-error.png");
                    // Ok closes the box so the upload can finish; error stops a second picture of
                    // a later box.
                    box->button(QMessageBox::Ok)->click();
                }
        });
        shooter.start();
        UploadBlockImage(w.dialog, randomBlocks(3, 9));
        EXPECT_TRUE(error);
    }
}

// The window with block transfer as one of its features: the two Comunication commands follow
// their enabling rules, and a file goes up and comes back through them while the terminal shows
// the board again afterwards.
TEST(BlockTransferModule, TheWindowsCommandsRoundTrip)
{
    const RoundTripFiles files(33);
    ASSERT_TRUE(files.written);
    const auto& [source, back, store, image] = std::tie(files.source, files.back, files.store, files.image);
    SimBoard board({"--no-banner", "--transfer-words", "--block-file", store});
    // The window is built with block transfer as its only feature module.
    TKestraTerminal window(FeatureModules(std::make_unique<TBlockTransferModule>()));
    window.show();
    TBlockTransferModule* module = BlockTransferModule(window);
    ASSERT_NE(module, nullptr);
    QAction* upload = window.Action("UploadBlockTransferAct");
    QAction* download = window.Action("DownloadBlockTrabsferAct");
    EXPECT_EQ(upload->text(), "&Upload Block File");
    EXPECT_EQ(upload->statusTip(), kUploadBlockFileHint);
    // UpdateActions recomputes enabling; without a connection, neither transfer command is
    // enabled.
    window.UpdateActions();
    EXPECT_FALSE(upload->isEnabled());
    EXPECT_FALSE(download->isEnabled());

    window.ConnectTcp("127.0.0.1", QString::number(board.port));
    ASSERT_TRUE(waitUntil([&] { return window.ConnectionMod.IsConnected(); }, 10000));
    window.UpdateActions();
    EXPECT_TRUE(upload->isEnabled());
    EXPECT_TRUE(download->isEnabled());
    // A paste in progress disables upload even while connected.
    window.PasteFlags.InPaste = true;
    window.UpdateActions();
    EXPECT_FALSE(upload->isEnabled());
    window.PasteFlags.InPaste = false;
    window.UpdateActions();

    MessageBoxAnswerer answer(QMessageBox::Ok);
    QString chosen = source;
    // ChooseFile replaces the file dialog. It reads chosen by reference, so setting chosen to back
    // later redirects the download.
    module->ChooseFile = [&](bool) { return chosen; };
    {
        Clicker click(*module->Dialog());
        upload->trigger();
    }
    ASSERT_EQ(module->Dialog()->LastEnd(), tre_Information) << module->Dialog()->LastText().toStdString();
    EXPECT_TRUE(readFile(store) == image);
    chosen = back;
    {
        Clicker click(*module->Dialog());
        download->trigger();
    }
    ASSERT_EQ(module->Dialog()->LastEnd(), tre_Information) << module->Dialog()->LastText().toStdString();
    EXPECT_TRUE(readFile(back) == image);

    // The block editor's "Upload Blocks" goes through the same dialog.
    {
        Clicker click(*module->Dialog());
        // The block editor's path takes raw bytes instead of a file name.
        module->UploadBlocks(QByteArray(1500, 'k'));
    }
    EXPECT_EQ(module->Dialog()->LastEnd(), tre_Information);
    // The 1500 bytes fill two blocks: 1500 'k' plus 548 spaces padding the rest of the second
    // block (1500 + 548 = 2048).
    EXPECT_TRUE(readFile(store).left(2048) == QByteArray(1500, 'k') + QByteArray(548, ' '));

    // The terminal shows the board's answers again.
    window.TermTxLine("6 7 * .");
    EXPECT_TRUE(waitUntil(
        [&] {
            QStringList lines;
            // GetDisplayText fills lines with what the terminal currently shows.
            GetDisplayText(window.Terminal(), lines);
            return lines.join('\n').contains("42  OK");
        },
        10000));
}
