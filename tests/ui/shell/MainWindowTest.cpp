// The main window driven as a user would, against the simulated board over loopback TCP and over a
// socat pty (the serial path).
#include "SocatPty.h"
#include "ScreenText.h"
#include "SimBoard.h"
#include "TerminalInput.h"

#include "config/ConfigFolders.h"
#include "connections/HostAddressDlg.h"
#include "connections/SelectComPort.h"
#include "connections/TcpConsoleThread.h"
#include "platform/FileProblems.h"
#include "platform/TextFile.h"
#include "shell/ApplicationMarker.h"
#include "shell/DialogPlacement.h"
#include "shell/KestraApp.h"
#include "paste/TerminalPaste.h"
#include "shell/Unit1.h"
#include "terminal/TerminalView.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kestra;
using namespace kestra::test;

namespace {

// Link picks the transport for a parameterised test: Tcp connects the window straight to the
// simulated board's port, while Pty puts a socat pseudo-terminal in front of that same port so the
// window's serial path carries the bytes.
enum class Link { Tcp, Pty };

// Stands in for the key map: a key that `map` gives a string for sends that string instead.
class TTestKeyMap : public TFeatureModule {
public:
    // Left unset, or returning an empty string, every key falls through to the window's own key
    // handling; tests assign it part way through to switch mapping on.
    std::function<QString(QKeyEvent*)> map;
    const char* Name() const override { return "TestKeyMap"; }
    TCommandTable Commands() override { return {}; }
    bool TerminalKeyDown(QKeyEvent* e) override
    {
        // An empty result answers false, telling the window to handle the key itself; only a
        // non-empty string consumes the key.
        const QString s = map ? map(e) : QString();
        if (s.isEmpty())
            return false;
        Window().RunCommand([&] { Window().TermTxString(s); });
        return true;
    }
};

// A module that writes each call of the window's life cycle to `log` ("Name:Call") and answers
// the close question with `allowClose`.
class TProbeModule : public TFeatureModule {
public:
    // fName keeps the pointer it is given rather than a copy, so the tests pass string literals; a
    // null log makes every note a no-op.
    TProbeModule(const char* name, TCloseTurn turn, QStringList* log = nullptr)
        : fName(name), fTurn(turn), fLog(log)
    {
    }
    // rows, page and allowClose are public so a test can set them before handing the module to the
    // window, or change allowClose while the window lives.
    TCommandTable rows;
    TPageRow page;
    bool allowClose = true;

    const char* Name() const override { return fName; }
    void Create() override { note("Create"); }
    TCommandTable Commands() override { return rows; }
    TPageRow Page() const override { return page; }
    QWidget* CreatePageContent() override { return new QLabel(QStringLiteral("%1 content").arg(fName)); }
    void LoadSettings() override { note("LoadSettings"); }
    // Logging the font face shows which settings value reached the modules at start-up.
    void ApplyOptions(const TConfigTermOptions& o) override { note("ApplyOptions " + o.FontFace); }
    void PullOptions(TConfigTermOptions& o) override
    {
        note("PullOptions");
        // Overwriting FontFace lets a test see that the value written at close comes from the
        // modules' pulled options, not from the file that was loaded.
        o.FontFace = QStringLiteral("Pulled Face");
    }
    void SaveSettings() override { note("SaveSettings"); }
    // The turn sets when the module is asked about closing; the tests expect ct_BlockEditor
    // modules to be asked before ct_CodeEditor ones.
    TCloseTurn CloseTurn() const override { return fTurn; }
    // The call is logged before the answer, so a refusal still shows in the log; returning false
    // is expected to cancel the close.
    bool ConfirmClose() override
    {
        note("ConfirmClose");
        return allowClose;
    }
    void PageShown() override { note("PageShown"); }
    void PageHidden() override { note("PageHidden"); }

private:
    void note(const QString& what)
    {
        if (fLog)
            fLog->append(QString::fromLatin1(fName) + ':' + what);
    }
    const char* fName;
    TCloseTurn fTurn;
    QStringList* fLog;
};

// Each test gets a fresh temporary folder, a simulated board that logs every byte it receives to
// rx.log, and a shown window whose only extra module is the test key map.
class MainWindowTest : public ::testing::TestWithParam<Link> {
protected:
    void SetUp() override
    {
        // The sink collects every error message in errors; TearDown clears it, because the lambda
        // captures this and would otherwise outlive the fixture.
        TKestraTerminal::ErrorSink() = [this](const QString& m) { errors << m; };
        rxLog = dir.filePath(QStringLiteral("rx.log"));
        board = std::make_unique<SimBoard>(QStringList{"--no-banner", "--rx-log", rxLog});
        // A non-positive port ends the test here, before any window is built.
        ASSERT_GT(board->port, 0);
        // The raw pointer is kept for later mapping, but ownership passes to the window through
        // the unique_ptr, so keyMap is only usable while window exists.
        keyMap = new TTestKeyMap;
        window = std::make_unique<TKestraTerminal>(FeatureModules(std::unique_ptr<TTestKeyMap>(keyMap)));
        window->show();
    }
    // The order matters: the window, which holds the link, is closed and destroyed first, then the
    // pty that bridges to the board, then the board itself. A test that already reset window skips
    // the first step.
    void TearDown() override
    {
        if (window) {
            window->close();
            window.reset();
        }
        pty.reset();
        board.reset();
        TKestraTerminal::ErrorSink() = nullptr;
    }

    // For Pty the device path lives inside the temporary folder, and socat forwards it to the
    // board's TCP port. Both paths then wait up to 15 s for the link to report connected; on a
    // timeout the collected error messages are printed.
    void connect(Link link)
    {
        if (link == Link::Tcp) {
            window->ConnectTcp(QStringLiteral("127.0.0.1"), QString::number(board->port));
        } else {
            const QString dev = dir.filePath(QStringLiteral("ttyKestra"));
            pty = std::make_unique<SocatPty>(dev, board->port);
            window->RunCommand([&] { window->ConnectCom(dev); });
        }
        ASSERT_TRUE(waitUntil([&] { return window->ConnectionMod.IsConnected(); }, 15000))
            << errors.join("; ").toStdString();
    }

    TSimpleTerminal& term() { return window->SimpleTerminal1->Terminal(); }
    void type(const QString& text) { typeIntoTerminal(*window, text); }
    void enter() { keyIntoTerminal(*window, Qt::Key_Return); }
    bool gridShows(const QString& text, int timeoutMs = 15000)
    {
        return waitUntil([&] { return screenText(term()).contains(text); }, timeoutMs);
    }
    // The board received exactly `bytes` since `from` (an earlier size of its log).
    bool boardGot(const QByteArray& bytes, qsizetype from = 0, int timeoutMs = 15000)
    {
        return waitUntil([&] { return readFileIfAny(rxLog).mid(from) == bytes; }, timeoutMs);
    }

    QTemporaryDir dir;
    TTestKeyMap* keyMap = nullptr;
    QString rxLog;
    QStringList errors;
    std::unique_ptr<SimBoard> board;
    std::unique_ptr<SocatPty> pty;
    std::unique_ptr<TKestraTerminal> window;
};

} // namespace

// The same line is typed once in each Enter mode, and the expected log grows by one line each
// round. After the CR and LF rounds it is "1 2 + .\r1 2 + .\n". answers counts the completed
// rounds, so each Enter must produce exactly one answer line on the screen.
TEST_P(MainWindowTest, TypedLineReachesTheBoardInEachEnterMode)
{
    connect(GetParam());
    QByteArray expected;
    const std::pair<TConfigTermEnterKeyMode, QByteArray> modes[] = {
        {ekm_CR, "\r"}, {ekm_LF, "\n"}, {ekm_CRLF, "\r\n"}};
    int answers = 0;
    for (const auto& [mode, enterBytes] : modes) {
        window->Options.EnterKeyMode = mode;
        type(QStringLiteral("1 2 + ."));
        enter();
        expected += "1 2 + ." + enterBytes;
        ASSERT_TRUE(boardGot(expected)) << readFileIfAny(rxLog).toStdString();
        ++answers;
        ASSERT_TRUE(waitUntil([&] {
            return screenText(term()).count(QStringLiteral("1 2 + . 3  OK")) == answers;
        })) << screenText(term()).left(400).toStdString();
    }
    EXPECT_TRUE(errors.isEmpty());
}

// The row is read before typing, because the answer is expected on that same row.
TEST_P(MainWindowTest, AnswersTheBoardsPositionAndSizeQueries)
{
    connect(GetParam());
    const int row = term().CurrentRow();
    type(QStringLiteral("XY? . . MAXXY? . ."));
    enter();
    // The query arrives with the cursor just after the echoed line and its separating space.
    const QString line = QStringLiteral("XY? . . MAXXY? . . %1 19 %2 %3  OK")
                             .arg(row)
                             .arg(term().Rows())
                             .arg(term().Columns());
    // The echoed text "XY? . . MAXXY? . . " is 19 characters long, so when the query arrives the
    // cursor sits at column 19. The first pair printed is the row and that column, and the second
    // pair is the grid's rows and columns.
    EXPECT_TRUE(gridShows(line)) << rowText(term(), row).toStdString();
}

// The pen and paper commands colour the board's output; the test then reads the stored colour of
// each printed cell and checks that the red one also renders as red pixels.
TEST_P(MainWindowTest, ShowsColourCommandsInCellColours)
{
    connect(GetParam());
    type(QStringLiteral("red pen 42 . default pen blue paper 7 . default paper"));
    enter();
    ASSERT_TRUE(gridShows(QStringLiteral("42 7  OK")));
    // After "OK" the cursor has moved to the next line, so the answer is on the row above the
    // current one.
    const int row = term().CurrentRow() - 1;
    const QString text = rowText(term(), row);
    // In "42 7  OK", offset 0 is the '4' printed in red, offset 3 is the '7' printed on blue
    // paper, and offset 5 is a space written after "default pen".
    const int four = int(text.indexOf(QStringLiteral("42 7  OK")));
    ASSERT_GE(four, 0);
    TTerminalChar c;
    term().GetCharAtXY(four, row, c);
    EXPECT_EQ(c.FontColor, 0x0000FFu); // red, as 0x00BBGGRR
    term().GetCharAtXY(four + 3, row, c);
    EXPECT_EQ(c.BgColor, 0xFF0000u); // blue
    term().GetCharAtXY(four + 5, row, c);
    EXPECT_EQ(c.FontColor, term().FontColor()); // index 16: the terminal's colour, stored explicitly
    // And the display shows them: the red glyph's cell holds red pixels.
    QImage img = window->SimpleTerminal1->DisplayImage();
    const QRect cell(four * term().CellWidth(), row * term().CellHeight(), term().CellWidth(),
                     term().CellHeight());
    bool red = false;
    for (int y = cell.top(); y <= cell.bottom() && !red; ++y)
        for (int x = cell.left(); x <= cell.right() && !red; ++x)
            red = img.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_TRUE(red);
}

// The name generator labels the instances Tcp and SocatPty in the test output.
INSTANTIATE_TEST_SUITE_P(Links, MainWindowTest, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const auto& info) { return info.param == Link::Tcp ? "Tcp" : "SocatPty"; });

using MainWindowTcp = MainWindowTest;

// This fixture is the parameterised one used as a plain fixture; these tests never call GetParam
// and pick their own link.
TEST_F(MainWindowTcp, LocalEchoWritesWhatIsSentAndNothingWhenDisconnected)
{
    window->Options.LocalEcho = true;
    // Before any connection, even with local echo on, a typed key leaves row 0 blank.
    type(QStringLiteral("Q")); // not connected: nothing at all
    EXPECT_EQ(rowText(term(), 0).trimmed(), QString());
    connect(Link::Tcp);
    type(QStringLiteral("Z"));
    // The local echo and then the board's echo of the same key.
    EXPECT_TRUE(gridShows(QStringLiteral("ZZ")));
    EXPECT_TRUE(boardGot("Z"));
}

// Ten lines "11 .", "22 .", through "110 .", each ending in CRLF, are pasted with a 20 ms delay
// between lines. The board must receive each line followed by a lone CR, and the last line's
// answer must appear on the screen.
TEST_F(MainWindowTcp, PasteFileSendsLineByLineAndBlockFilesAsTrimmedLines)
{
    connect(Link::Tcp);
    window->Options.PasteTextLineDelayMS = 20;
    const QString path = dir.filePath(QStringLiteral("ten.forth"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray expected;
    for (int i = 1; i <= 10; ++i) {
        f.write(QByteArray::number(i * 11) + " .\r\n");
        expected += QByteArray::number(i * 11) + " .\r"; // a complete last line goes with its Enter
    }
    f.close();
    // ChoosePasteFile replaces the file chooser, so triggering the action pastes this path without
    // any dialog.
    window->Module<TTerminalPasteModule>()->ChoosePasteFile = [&] { return path; };
    // UpdateActions refreshes the enabled states, which the checks read; it runs again after the
    // trigger so the states reflect the paste in progress.
    window->UpdateActions();
    ASSERT_TRUE(window->Action(QStringLiteral("PasteFileAct"))->isEnabled());
    window->Action(QStringLiteral("PasteFileAct"))->trigger();
    EXPECT_TRUE(window->PasteFlags.InPaste);
    window->UpdateActions();
    EXPECT_FALSE(window->Action(QStringLiteral("PasteFileAct"))->isEnabled());
    EXPECT_TRUE(window->Action(QStringLiteral("AbortPasteAct"))->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !window->PasteFlags.InPaste; }, 20000));
    EXPECT_TRUE(boardGot(expected)) << readFileIfAny(rxLog).toStdString();
    EXPECT_TRUE(gridShows(QStringLiteral("110 . 110  OK")));

    // A block file: records trimmed, blank records sent as bare Enter sequences.
    const qsizetype logged = readFileIfAny(rxLog).size();
    const QString blk = dir.filePath(QStringLiteral("two.BLK"));
    QFile b(blk);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    // There are three 64-byte records: "5 ." padded with spaces, an all-blank record, and "6 ."
    // padded. The expected bytes "5 .\r\r6 ." show the padding trimmed, the blank record as a bare
    // CR, and the last record sent without an Enter.
    b.write(QByteArray("5 .").leftJustified(64, ' ') + QByteArray(64, ' ') +
            QByteArray("6 .").leftJustified(64, ' '));
    b.close();
    window->Module<TTerminalPasteModule>()->PasteFile(blk);
    ASSERT_TRUE(waitUntil([&] { return !window->PasteFlags.InPaste; }, 20000));
    // Only bytes after `logged` are compared, and on failure the percent-encoding makes the CRs
    // visible.
    EXPECT_TRUE(boardGot("5 .\r\r6 .", logged))
        << readFileIfAny(rxLog).mid(logged).toPercentEncoding().toStdString();

    // A missing file starts no paste and produces exactly one error that names it. The count of
    // one also proves that the two pastes above reported nothing.
    window->Module<TTerminalPasteModule>()->PasteFile(dir.filePath(QStringLiteral("missing.txt")));
    EXPECT_FALSE(window->PasteFlags.InPaste);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("missing.txt")));
}

// With a 300 ms gap, each answer arrives before the next line is due, so the board's rejection of
// "frob" is seen in time to stop the paste.
TEST_F(MainWindowTcp, PasteStopsAfterTheLineTheBoardRejects)
{
    connect(Link::Tcp);
    window->Options.PasteTextLineDelayMS = 300; // time enough for each answer to come back
    QStringList lines{"1 .", "2 .", "frob", "4 .", "5 ."};
    window->Module<TTerminalPasteModule>()->StartPaste(&lines);
    ASSERT_TRUE(waitUntil([&] { return !window->PasteFlags.InPaste; }, 20000));
    EXPECT_TRUE(window->PasteFlags.AbortPaste);
    // Waiting 700 ms, more than two line delays, gives a fourth line time to arrive if the paste
    // had not stopped. The log must still hold exactly the first three lines.
    pump(700);
    EXPECT_EQ(readFileIfAny(rxLog), QByteArray("1 .\r2 .\rfrob\r"));
    // The line shows the echo of "frob" followed by the board's reply to it.
    EXPECT_TRUE(gridShows(QStringLiteral("frob frob ?")));
}

TEST_F(MainWindowTcp, AbortPasteSendsNoFurtherLine)
{
    connect(Link::Tcp);
    window->Options.PasteTextLineDelayMS = 40;
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << QStringLiteral("%1 drop").arg(i);
    window->Module<TTerminalPasteModule>()->StartPaste(&lines);
    // The abort is triggered once three CRs, meaning three lines, have reached the board.
    ASSERT_TRUE(waitUntil([&] { return readFileIfAny(rxLog).count('\r') >= 3; }, 20000));
    window->Action(QStringLiteral("AbortPasteAct"))->trigger();
    // InPaste must already be false when the trigger returns, not after a later event.
    EXPECT_FALSE(window->PasteFlags.InPaste);
    // The buffer size is read at the abort and must be the same 400 ms later, which is ten line
    // delays. It must also be above 50 of the 100 lines.
    const int sentAtAbort =
        window->Module<TTerminalPasteModule>()->PasteSender->PasteTextLinesBuffer().size();
    pump(400);
    EXPECT_EQ(window->Module<TTerminalPasteModule>()->PasteSender->PasteTextLinesBuffer().size(),
              sentAtAbort);
    EXPECT_GT(sentAtAbort, 50);
}

TEST_F(MainWindowTcp, ClosingWithAnOpenConnectionClosesItAndWritesTheSettings)
{
    connect(Link::Tcp);
    // While connected, the caption carries the link in brackets, here the TCP host and the board's
    // port.
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("Kestra Terminal Ver 3.0 [TCP 127.0.0.1:%1]").arg(board->port));
    // Removing the settings file first means the checks below read only what this close writes.
    QFile::remove(settingsFilePath());
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->CloseCompleted());
    EXPECT_FALSE(window->ConnectionMod.IsActive());
    // The link's worker is gone before the main loop may stop: nothing is left to free later.
    EXPECT_EQ(TTcpConsoleThread::LiveWorkers(), 0);
    const QByteArray settings = readFileIfAny(settingsFilePath());
    // indexOf returns -1 for a missing section, so the chain of comparisons fails both when a
    // section is absent and when the order is wrong.
    const auto com = settings.indexOf("[COM PORT]"), tcp = settings.indexOf("[TCP PORT]"),
               display = settings.indexOf("[DISPLAY]"), editor = settings.indexOf("[EDITOR]"),
               style = settings.indexOf("[STYLE]");
    EXPECT_TRUE(com >= 0 && com < tcp && tcp < display && display < editor && editor < style)
        << settings.toStdString();
    // The host and port of the successful connection are kept.
    EXPECT_TRUE(settings.contains("HostAddress=127.0.0.1"));
    EXPECT_TRUE(settings.contains("HostPort=" + QByteArray::number(board->port)));
    EXPECT_TRUE(QFileInfo::exists(layoutFilePath()));
    EXPECT_TRUE(QFileInfo::exists(defaultLayoutFilePath()));
}

// A window dropped without its close sequence (as at the end of a program) ends its link's worker
// on the way out too.
TEST_F(MainWindowTcp, DestroyingTheWindowEndsTheLinksWorker)
{
    // The window is destroyed without close; TearDown then finds it null and skips the close.
    connect(Link::Tcp);
    window.reset();
    EXPECT_EQ(TTcpConsoleThread::LiveWorkers(), 0);
}

TEST_F(MainWindowTcp, APeerThatClosesClearsTheCaption)
{
    connect(Link::Tcp);
    // Before the peer goes away, Close is on, TCP connect is off, and DTR pulsing is off because
    // the link is TCP.
    window->UpdateActions();
    EXPECT_TRUE(window->Action(QStringLiteral("ComDisconnectAct"))->isEnabled());
    EXPECT_FALSE(window->Action(QStringLiteral("TcpConnectAct"))->isEnabled());
    EXPECT_FALSE(window->Action(QStringLiteral("ComPulseDTRAct"))->isEnabled()); // not over TCP
    // Destroying the board drops the peer's end of the connection, and the window must notice this
    // by itself.
    board.reset();
    ASSERT_TRUE(waitUntil([&] { return !window->ConnectionMod.IsActive(); }, 15000));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestra Terminal Ver 3.0"));
    window->UpdateActions();
    EXPECT_TRUE(window->Action(QStringLiteral("TcpConnectAct"))->isEnabled());
    EXPECT_EQ(window->Options.TcpHostAddress, QStringLiteral("127.0.0.1"));
}

TEST_F(MainWindowTcp, ConnectTcpThroughItsDialog)
{
    THostAddressForm* dlg = window->HostAddressForm;
    // The timer fires once events are processed, which is after the trigger has opened the dialog,
    // whether trigger returns first or runs the dialog's own loop. Clearing the host first checks
    // that the Connect button needs both fields.
    QTimer::singleShot(0, dlg, [&] {
        dlg->HostAddressEdit->setText(QString());
        dlg->HostPortEdit->setText(QString::number(board->port));
        EXPECT_FALSE(dlg->ConnectButton->isEnabled()); // both fields are needed
        dlg->HostAddressEdit->setText(QStringLiteral("127.0.0.1"));
        EXPECT_TRUE(dlg->ConnectButton->isEnabled());
        dlg->ConnectButton->click();
    });
    window->Action(QStringLiteral("TcpConnectAct"))->trigger();
    EXPECT_TRUE(waitUntil([&] { return window->ConnectionMod.IsConnected(); }, 15000));
    // The port typed in the dialog is stored in the options once the connection succeeds.
    EXPECT_EQ(window->Options.TcpHostPort, QString::number(board->port));
}

TEST_F(MainWindowTcp, KeysGoOutAsBytesAndMappedKeysAsTheirStrings)
{
    connect(Link::Tcp);
    // F5 has no text and is not mapped yet, so it must add no byte to the log.
    keyIntoTerminal(*window, Qt::Key_F5); // unmapped and without a character: nothing
    type(QStringLiteral("ab"));
    keyIntoTerminal(*window, Qt::Key_Backspace);
    keyIntoTerminal(*window, Qt::Key_Tab);
    keyIntoTerminal(*window, Qt::Key_Escape);
    keyIntoTerminal(*window, Qt::Key_C, Qt::ControlModifier);
    // The key code is 0 and only the text carries é, U+00E9; only its low 8 bits, 0xE9, are sent.
    QKeyEvent eAcute(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(0xE9))); // beyond ASCII: low 8 bits
    QApplication::sendEvent(clickIntoTerminal(*window), &eAcute);
    EXPECT_TRUE(boardGot("ab\b\t\x1b\x03\xe9")) << readFileIfAny(rxLog).toPercentEncoding().toStdString();
    const qsizetype logged = readFileIfAny(rxLog).size();
    // Once F5 is mapped it sends "5 .\r", while x still goes out as its own byte because the map
    // returns an empty string for it.
    keyMap->map = [](QKeyEvent* e) { return e->key() == Qt::Key_F5 ? QStringLiteral("5 .\r") : QString(); };
    keyIntoTerminal(*window, Qt::Key_F5);
    type(QStringLiteral("x"));
    EXPECT_TRUE(boardGot("5 .\rx", logged));
}

// The settings file is written before the window is built, so the checks show the values applied
// during construction: the grid size, the background colour as stored, local echo, and the TCP
// fields of the host dialog.
TEST(MainWindowSettings, AppliedAtStartUpAndSavedEvenWhenTheCloseIsCancelled)
{
    QStringList config{"[DISPLAY]",   "DisplayRows=50", "DisplayColumns=64",     "LocalEcho=1",
                       "BGColor=255", "[TCP PORT]",     "HostAddress=localhost", "HostPort=2323"};
    ASSERT_TRUE(writeTextLines(settingsFilePath(), config));
    {
        // The guard is owned by the window; the raw pointer stays valid only inside the block,
        // where it steers the close answer.
        auto* guard = new TProbeModule("BlockManager", ct_BlockEditor);
        TKestraTerminal w(FeatureModules(std::unique_ptr<TProbeModule>(guard)));
        TSimpleTerminal& t = w.SimpleTerminal1->Terminal();
        EXPECT_EQ(t.Rows(), 50);
        EXPECT_EQ(t.Columns(), 64);
        EXPECT_EQ(t.Color(), 255u);
        EXPECT_TRUE(w.Options.LocalEcho);
        EXPECT_EQ(w.HostAddressForm->HostAddressEdit->text(), QStringLiteral("localhost"));
        EXPECT_EQ(w.HostAddressForm->HostPortEdit->text(), QStringLiteral("2323"));

        // The block editor's question answered with Cancel: the window stays, the settings are written.
        QFile::remove(settingsFilePath());
        guard->allowClose = false;
        w.show();
        // A refused close returns false and leaves CloseCompleted false, yet the settings file
        // removed just before is written again.
        EXPECT_FALSE(w.close());
        EXPECT_FALSE(w.CloseCompleted());
        EXPECT_TRUE(QFileInfo::exists(settingsFilePath()));
        guard->allowClose = true;
        EXPECT_TRUE(w.close());
    }
    // Both files are removed afterwards, because later windows load them at start-up.
    QFile::remove(settingsFilePath());
    QFile::remove(layoutFilePath());
}

// With the configuration folder out of reach the window says so: once at start (the built-in
// layout it writes there) and once at close, naming every file that could not be saved and why.
TEST(MainWindowSettings, SettingsThatCannotBeSavedAreToldOnceNamingTheFiles)
{
    resetFileProblems();
    QStringList told;
    TKestraTerminal::ErrorSink() = [&](const QString& m) { told << m; };
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir dir;
    const QString blocker = dir.filePath("file");
    ASSERT_TRUE(writeTextLines(blocker, {"not a folder"}));
    // XDG_CONFIG_HOME is pointed at a regular file, so no folder can be made under it and every
    // file the window writes there fails.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker));
    {
        TKestraTerminal w;
        w.show();
        pump(100);
        ASSERT_EQ(told.size(), 1);
        // At start-up the only failure reported is the default layout, along with the reason its
        // folder cannot be made.
        EXPECT_TRUE(told[0].contains(blocker + "/Orvalin/Config/Orvalin.Default.layout")) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains("its folder cannot be made"));
        // A non-empty history adds the history file to the files written at close, so the second
        // message names three files.
        w.LineEditHistory = QStringList{"WORDS"};
        EXPECT_TRUE(w.close());
        ASSERT_EQ(told.size(), 2);
        for (const char* name : {"Orvalin.config", "Orvalin.layout", "Orvalin.History.txt"})
            EXPECT_TRUE(told[1].contains(blocker + "/Orvalin/Config/" + name)) << name;
        // Two newlines in one message mean the three names share a single box.
        EXPECT_EQ(told[1].count('\n'), 2) << "one box for all of them";
    }
    // The environment is restored only after the window is destroyed, so nothing written during
    // destruction reaches the real folder.
    qputenv("XDG_CONFIG_HOME", xdg);
    TKestraTerminal::ErrorSink() = nullptr;
    resetFileProblems();
}

TEST(MainWindow, CaptionMessagesAndDialogPlacement)
{
    TKestraTerminal w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kestra Terminal Ver 3.0"));
    // A non-empty message is appended to the caption in brackets; an empty one restores the plain
    // caption.
    w.SetCaptionMsg(QStringLiteral("COM3"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kestra Terminal Ver 3.0 [COM3]"));
    w.SetCaptionMsg(QString());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kestra Terminal Ver 3.0"));

    const QRect screen(0, 0, 1280, 900);
    struct Case {
        QSize dialog;
        QRect owner;
        bool ownerVisible;
        QPoint at;
    } cases[] = {
        {{600, 400}, {0, 100, 400, 300}, true, {0, 50}},        // would be -100: kept on the screen
        {{200, 100}, {100, 100, 600, 400}, true, {300, 250}},   // centred over the owner
        {{200, 100}, {1200, 850, 400, 300}, true, {1080, 800}}, // pushed back from the right and bottom
        {{200, 100}, {}, false, {540, 400}},                    // no owner: centred on the screen
        {{1400, 1000}, {}, false, {0, 0}},                      // larger than the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(DialogPosition(c.dialog, c.owner, c.ownerVisible, screen), c.at);
}

TEST(MainWindow, MenusHoldEveryCommandWithHintsAndRules)
{
    bool ran = false;
    auto probe = std::make_unique<TProbeModule>("Probe", ct_Other);
    // The probe command is always disabled, and its Run sets ran, which the end of the test
    // checks.
    probe->rows = {{.Name = "ProbeNeverAct",
                    .Caption = "Never",
                    .Enabled = [] { return false; },
                    .Run = [&] { ran = true; }}};
    TKestraTerminal w(FeatureModules(std::move(probe)));
    QStringList titles;
    for (QAction* a : w.menuBar()->actions())
        titles << a->text();
    // The menu bar order is fixed, and the indices below rely on it: 0 is communication, 1 is
    // terminal, 3 is block and 5 is settings.
    EXPECT_EQ(titles, (QStringList{"&Comunication", "&Terminal", "&Editor", "&Block", "&Line", "&Settings"}));
    QStringList terminal;
    // Separators are written as "-" so the expected lists show where the groups break.
    for (QAction* a : w.menuBar()->actions()[1]->menu()->actions())
        terminal << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(terminal, (QStringList{"&Clear Screen", "&Reset", "-", "&Paste File", "P&aste", "A&bort Paste",
                                     "-", "&Update Snapshot", "&View Snapshot", "&Save Display", "-",
                                     "&Map Keys", "&Histroy"}));
    QStringList com;
    for (QAction* a : w.menuBar()->actions()[0]->menu()->actions())
        com << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(com, (QStringList{"&Connect Com", "Co&nnect TCP", "-", "C&lose", "&Pulse DTR", "Pul&se RTS",
                                "-", "&FTP Browse", "&Upload Block File", "D&ownload Block File"}));
    QStringList settings;
    for (QAction* a : w.menuBar()->actions()[5]->menu()->actions())
        settings << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(settings, (QStringList{"&Options", "-", "&Customise", "&Default Layout"}));

    // Hints and categories, as the window defines them (before any tool is attached).
    const struct {
        const char* name;
        const char* hint;
        const char* category;
    } commands[] = {
        {"ComConnectAct", "Activate selected com port device", "Comunication"},
        {"TcpConnectAct", "Activate TCP connection", "Comunication"},
        {"ComDisconnectAct", "Disable active connection", "Comunication"},
        {"ComPulseDTRAct", "Pulse DTR line (used to reset propeller chip)", "Comunication"},
        {"ComPulseRtsAct", "Pulse RTS line (used to reset propeller chip)", "Comunication"},
        {"UploadBlockTransferAct", "Upload a block file or binary COG image to the forth system",
         "Comunication"},
        {"DownloadBlockTrabsferAct", "Download forth blocks to a binary COG image or, forth block file",
         "Comunication"},
        {"ClearScreenAct", "Clear terminal buffer and home cursor", "Terminal"},
        {"PasteFileAct", "Upload a text file to the terminal", "Terminal"},
        {"PasteAct", "Paste text from clipboard to terminal", "Terminal"},
        {"AbortPasteAct", "Abort paste text to terminal", "Terminal"},
        {"TermOptionsAct", "Configure terminal options", "Settings"},
        {"CustomiseAct", "Customize the program menus and tool bar", "Settings"},
        {"DefaultLayoutAct", "Restore menus and tool bars to default state", "Settings"},
    };
    // Each command named here must exist, carry its hint as the status tip, and store its category
    // in the "category" property.
    for (const auto& c : commands) {
        QAction* a = w.Action(QString::fromLatin1(c.name));
        ASSERT_TRUE(a) << c.name;
        EXPECT_EQ(a->statusTip().toStdString(), c.hint) << c.name;
        EXPECT_EQ(a->property("category").toString().toStdString(), c.category) << c.name;
    }

    // Not connected: the connect commands are on, everything that needs a connection is off, and the
    // block editor's commands wait for their page.
    w.UpdateActions();
    EXPECT_TRUE(w.Action("ComConnectAct")->isEnabled());
    EXPECT_TRUE(w.Action("TcpConnectAct")->isEnabled());
    for (const char* off : {"ComDisconnectAct", "ComPulseDTRAct", "ComPulseRtsAct", "PasteAct",
                            "PasteFileAct", "AbortPasteAct", "BlockEditOpenFileAct", "EditorNewAct"})
        EXPECT_FALSE(w.Action(off)->isEnabled()) << off;

    // A disabled command never runs.
    w.Action("ProbeNeverAct")->trigger();
    EXPECT_FALSE(ran);
}

TEST(MainWindow, ClearScreenResetAndTheDisplaysScrollBars)
{
    TKestraTerminal w;
    w.resize(800, 600);
    w.show();
    TSimpleTerminal& t = w.SimpleTerminal1->Terminal();
    // After "hello\r\nworld" is written, clearing must blank the grid, move the cursor to row 0
    // and keep the cursor shown.
    t.WriteString(QByteArrayView("hello\r\nworld"));
    w.Action("ClearScreenAct")->trigger();
    EXPECT_EQ(screenText(t).trimmed(), QString());
    EXPECT_EQ(t.CurrentRow(), 0);
    EXPECT_TRUE(t.DisplayCursor());

    t.SetColor(0x123456);
    t.SetCurrentFontColor(0x00FF00);
    // Reset restores the background and text colours from the options and sets the current pen
    // colour to clNone.
    w.Action("ResetAct")->trigger();
    EXPECT_EQ(t.Color(), w.Options.BGColor);
    EXPECT_EQ(t.FontColor(), w.Options.TextColor);
    EXPECT_EQ(t.CurrentFontColor(), clNone);

    // 200 rows never fit: a vertical bar whose range follows the display's rule.
    TTerminalView* v = w.SimpleTerminal1;
    ASSERT_TRUE(waitUntil([&] { return v->isVisible(); }));
    QScrollBar* vb = v->VertScrollBar();
    EXPECT_FALSE(vb->isHidden());
    const int hBar = v->HorzScrollBar()->isHidden() ? 0 : TTerminalView::kScrollBarThickness;
    // For example, with 16-pixel cells, no horizontal bar and a 580-pixel-high view, the maximum
    // is 200*16 + 0 - 580 + 1 = 2621. The single step is a quarter cell plus one, which is 5 for
    // 16-pixel cells.
    EXPECT_EQ(vb->maximum(), t.Rows() * t.CellHeight() + hBar - v->height() + 1);
    EXPECT_EQ(vb->pageStep(), t.CellHeight());
    EXPECT_EQ(vb->singleStep(), t.CellHeight() / 4 + 1);

    // The wheel scrolls one row per notch, only while the display has the focus.
    v->setFocus();
    ASSERT_TRUE(waitUntil([&] { return v->hasFocus(); }));
    const int before = vb->value();
    // An angle delta of -120 is one wheel notch downward and must move the bar by exactly one cell
    // height.
    QWheelEvent down(QPointF(10, 10), v->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(v, &down);
    EXPECT_EQ(vb->value(), before + t.CellHeight());

    // A touchpad's small steps add up to a notch.
    for (int i = 0; i < 4; ++i) {
        QWheelEvent part(QPointF(10, 10), v->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -30),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(v, &part);
        EXPECT_EQ(vb->value(), before + (i < 3 ? 1 : 2) * t.CellHeight()) << i;
    }
}

TEST(MainWindow, DisplayImageFollowsTheModelAndTheCursorBarInverts)
{
    TKestraTerminal w;
    w.show();
    TTerminalView* v = w.SimpleTerminal1;
    TSimpleTerminal& t = v->Terminal();
    // The cursor is hidden first so the plain image shows only the written cells.
    t.SetDisplayCursor(false);
    t.WriteString(QByteArrayView("AB"));
    const QImage plain = v->DisplayImage();
    const QRgb background = TTerminalView::ToQColor(t.Color()).rgb();
    // The cells written differ from the background; the next one does not.
    auto cellHasInk = [&](const QImage& img, int col, int row) {
        for (int y = 0; y < t.CellHeight(); ++y)
            for (int x = 0; x < t.CellWidth(); ++x)
                if (img.pixel(col * t.CellWidth() + x, row * t.CellHeight() + y) != background)
                    return true;
        return false;
    };
    EXPECT_TRUE(cellHasInk(plain, 0, 0));
    EXPECT_FALSE(cellHasInk(plain, 2, 0));
    t.SetDisplayCursor(true); // the bar: bottom 4 pixel rows of the cursor cell inverted
    const QImage withBar = v->DisplayImage();
    // The cursor is in cell 2, so its bar covers the bottom pixel row there; four rows up is
    // outside the bar. The alpha byte is masked off before comparing with the inverted background.
    const int y = t.CellHeight() - 1, x = 2 * t.CellWidth();
    EXPECT_EQ(withBar.pixel(x, y) & 0xFFFFFF, ~background & 0xFFFFFF);
    EXPECT_EQ(withBar.pixel(x, y - 4), background);
    t.SetDisplayCursor(false);
    // Hiding the cursor again must give an image identical to the first one, so the bar leaves
    // nothing behind.
    EXPECT_EQ(v->DisplayImage(), plain);

    // Scrolling moves pixel rows: after a scroll by one row, row 0 shows what row 1 showed.
    t.WriteString(QByteArrayView("\r\nsecond"));
    const QImage before = v->DisplayImage();
    // Scrolling by one row must shift the pixels, so the top cell row of the new image equals the
    // second cell row of the old one.
    t.ScrollRegion(1);
    const QImage after = v->DisplayImage();
    EXPECT_EQ(after.copy(0, 0, after.width(), t.CellHeight()),
              before.copy(0, t.CellHeight(), before.width(), t.CellHeight()));
}

TEST(MainWindow, AFloodOfBytesDoesNotBecomeAFloodOfPaints)
{
    TKestraTerminal w;
    w.show();
    TTerminalView* v = w.SimpleTerminal1;
    ASSERT_TRUE(waitUntil([&] { return v->isVisible(); }));
    pump(50);
    const quint64 paintsBefore = v->PaintCount();
    QElapsedTimer t;
    t.start();
    QByteArray line = "0123456789 the quick brown fox jumps over the lazy dog\r\n";
    int chunks = 0;
    // For about 500 ms, chunks of 50 lines are fed straight to the interpreter, bypassing any
    // link. Event processing between chunks lets the display's paint timer run.
    while (t.elapsed() < 500) {
        for (int i = 0; i < 50; ++i)
            w.Interpreter->TerminalRxBytes(line);
        ++chunks;
        QCoreApplication::processEvents();
    }
    const qint64 elapsed = t.elapsed();
    pump(50);
    const quint64 paints = v->PaintCount() - paintsBefore;
    EXPECT_GT(chunks, 10);
    // Paints are limited to one per paint interval plus a small margin. For example, if the
    // interval were 20 ms and 510 ms passed, at most 25 + 4 = 29 paints would be allowed. The
    // last-line check shows the text still arrived in full.
    EXPECT_LE(paints, quint64(elapsed / TTerminalView::kPaintIntervalMs + 4))
        << paints << " paints in " << elapsed;
    EXPECT_TRUE(rowText(v->Terminal(), v->Terminal().CurrentRow() - 1).startsWith("0123456789 the quick"));
}

TEST(MainWindow, LayoutIsSavedLoadedAndRestoredToDefault)
{
    TKestraTerminal w;
    QToolBar* top = w.ToolBars.first();
    ASSERT_EQ(top->objectName(), QStringLiteral("Terminal Top"));
    // Saving the layout before and after changing the top tool bar gives two layouts; loading each
    // must restore its action count and visibility, and bytes that are not a layout must be
    // refused.
    const QByteArray original = w.SaveLayout();
    const int actions = int(top->actions().size());
    top->removeAction(w.Action("PasteAct"));
    top->hide();
    const QByteArray changed = w.SaveLayout();
    EXPECT_TRUE(w.LoadLayout(original));
    EXPECT_EQ(top->actions().size(), actions);
    EXPECT_FALSE(top->isHidden());
    EXPECT_TRUE(w.LoadLayout(changed));
    EXPECT_EQ(top->actions().size(), actions - 1);
    EXPECT_TRUE(top->isHidden());
    EXPECT_FALSE(w.LoadLayout(QByteArray("not a layout")));

    QStringList errors;
    TKestraTerminal::ErrorSink() = [&](const QString& m) { errors << m; };
    // Menus and toolbars go back to the file written at start-up; the window stays where it is.
    w.show();
    // The window is placed explicitly so the check after Default Layout can show that the geometry
    // is not part of what is restored.
    w.setGeometry(200, 150, 900, 600);
    pump(50);
    const QRect placed = w.geometry();
    w.Action("DefaultLayoutAct")->trigger();
    pump(50);
    EXPECT_FALSE(top->isHidden());
    EXPECT_EQ(w.geometry(), placed);
    // Without the default layout file written at start-up, the command reports exactly this one
    // message.
    QFile::remove(defaultLayoutFilePath());
    w.Action("DefaultLayoutAct")->trigger();
    EXPECT_EQ(errors, QStringList{"Unable to load default layout!"});
    TKestraTerminal::ErrorSink() = nullptr;
}

// At start-up the user's layout is taken only when it is newer than the program, and the history only
// when a user layout exists at all.
TEST(MainWindow, StartUpLoadsTheLayoutWhenNewerThanTheProgramAndTheHistoryWhenALayoutExists)
{
    const QStringList history{"2 .", "1 ."};
    // The program's time is the modification time of the running executable, found through the
    // /proc/self/exe link.
    const QDateTime programTime = QFileInfo(QFile::symLinkTarget("/proc/self/exe")).lastModified();
    const struct {
        const char* what;
        bool layout;
        qint64 secondsAfterProgram;
        bool layoutTaken, historyTaken;
    } cases[] = {
        {"no layout file", false, 0, false, false},
        {"layout older than the program", true, -3600, false, true},
        {"layout newer than the program", true, 3600, true, true},
    };
    for (const auto& c : cases) {
        QFile::remove(layoutFilePath());
        // The history file is rewritten every round so each case starts from the same two lines.
        ASSERT_TRUE(writeTextLines(historyFilePath(), history));
        if (c.layout) {
            // A throwaway window with its first tool bar hidden produces a layout that can be told
            // apart from the default when loaded; its file time is then set relative to the
            // program's time.
            TKestraTerminal before;
            before.ToolBars.first()->hide();
            QFile f(layoutFilePath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(before.SaveLayout());
            f.flush();
            ASSERT_TRUE(
                f.setFileTime(programTime.addSecs(c.secondsAfterProgram), QFileDevice::FileModificationTime));
        }
        TKestraTerminal w;
        EXPECT_EQ(w.ToolBars.first()->isHidden(), c.layoutTaken) << c.what;
        // A layout older than the program is ignored, yet its presence still lets the history
        // load.
        EXPECT_EQ(w.LineEditHistory, c.historyTaken ? history : QStringList()) << c.what;
    }
    // Both files are removed so later windows start without a user layout or history.
    QFile::remove(layoutFilePath());
    QFile::remove(historyFilePath());
}

TEST(MainWindow, MarksThatTheApplicationIsRunning)
{
    EXPECT_FALSE(TApplicationActiveMarker::Exists(QStringLiteral("KestraTestMarker")));
    {
        // A second marker of the same name is not held while the first exists; once the first goes
        // out of scope the name is free again.
        TApplicationActiveMarker marker(QStringLiteral("KestraTestMarker"));
        EXPECT_TRUE(marker.IsHeld());
        EXPECT_TRUE(TApplicationActiveMarker::Exists(QStringLiteral("KestraTestMarker")));
        TApplicationActiveMarker second(QStringLiteral("KestraTestMarker"));
        EXPECT_FALSE(second.IsHeld()); // taken; it takes over once the first goes
    }
    EXPECT_FALSE(TApplicationActiveMarker::Exists(QStringLiteral("KestraTestMarker")));
    // Other window tests may run beside this one and hold the name for a moment; the window then
    // takes it over on its retry.
    TKestraTerminal w;
    // The window takes the default marker name, and up to 5 s are allowed because the marker may
    // still be held elsewhere for a moment.
    EXPECT_TRUE(waitUntil([] { return TApplicationActiveMarker::Exists(); }, 5000));
}

TEST(SelectComPort, ListsPortsPreselectsAndFollowsDeviceChanges)
{
    TSelectComPortDlg dlg;
    QList<TComPortTableEntry> rows{{"COM1", "/dev/ttyS0"}, {"COM33", "/dev/ttyUSB0 (FT232R USB UART)"}};
    // The port table captures rows by reference, so later changes to rows show up on the next
    // refresh.
    dlg.PortTable = [&] { return rows; };
    dlg.SetSelectedPortName(QStringLiteral("COM33"));
    dlg.show();
    ASSERT_EQ(dlg.PortList()->topLevelItemCount(), 2);
    EXPECT_EQ(dlg.PortList()->headerItem()->text(0), QStringLiteral("Port Name"));
    EXPECT_EQ(dlg.PortList()->headerItem()->text(1), QStringLiteral("Device"));
    EXPECT_EQ(dlg.PortList()->columnWidth(0), 85);
    EXPECT_EQ(dlg.SelectedPortName(), QStringLiteral("COM33"));

    // A new adapter: the list follows within about two seconds and keeps the selection.
    rows.append(TComPortTableEntry{"COM34", "/dev/ttyUSB1"});
    // DeviceChanged does not refresh at once; it starts a 1700 ms timer, and the list is expected
    // to grow within 5 s while keeping COM33 selected.
    dlg.DeviceChanged();
    EXPECT_EQ(dlg.ChangeTimer().interval(), 1700);
    EXPECT_TRUE(waitUntil([&] { return dlg.PortList()->topLevelItemCount() == 3; }, 5000));
    EXPECT_EQ(dlg.SelectedPortName(), QStringLiteral("COM33"));
    EXPECT_TRUE(dlg.ChangeTimer().isActive()); // and keeps refreshing while the dialog lives

    rows.clear();
    // An immediate refresh with no ports leaves nothing selected, and the selected name becomes
    // empty.
    dlg.RefreshPortList();
    EXPECT_EQ(dlg.SelectedPortName(), QString()); // no ports: an empty name
    dlg.hide();
}

TEST(KestraApp, ConnectTargetsFromTheCommandLine)
{
    // The cases accept COM names in either case, and paths under /dev/. They accept
    // "tcp:host:port" with a bracketed IPv6 host stored without its brackets and a service name as
    // the port. They refuse a tcp target missing its host or port, a bare device name, and "COM"
    // with no number.
    struct Case {
        const char* text;
        bool ok, tcp;
        const char *port, *host, *tcpPort;
    } cases[] = {
        {"COM3", true, false, "COM3", "", ""},
        {"com12", true, false, "com12", "", ""},
        {"/dev/ttyUSB0", true, false, "/dev/ttyUSB0", "", ""},
        {"tcp:127.0.0.1:2323", true, true, "", "127.0.0.1", "2323"},
        {"tcp:[::1]:23", true, true, "", "::1", "23"},
        {"tcp:localhost:telnet", true, true, "", "localhost", "telnet"},
        {"tcp:localhost", false, false, "", "", ""},
        {"tcp::23", false, false, "", "", ""},
        {"ttyUSB0", false, false, "", "", ""},
        {"COM", false, false, "", "", ""},
    };
    for (const Case& c : cases) {
        TConnectTarget t;
        EXPECT_EQ(ParseConnectTarget(QString::fromLatin1(c.text), t), c.ok) << c.text;
        // The fields are compared only for accepted texts; a refused text may leave t in any
        // state.
        if (!c.ok)
            continue;
        EXPECT_EQ(t.tcp, c.tcp) << c.text;
        EXPECT_EQ(t.portName, QString::fromLatin1(c.port)) << c.text;
        EXPECT_EQ(t.host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(t.port, QString::fromLatin1(c.tcpPort)) << c.text;
    }
}

// A command table that repeats a name or places a command nowhere stops the window at start-up
// with a message naming the command and who declared it.
TEST(FeatureModules, BadTablesAreRefusedAtStartUpWithAClearMessage)
{
    const struct {
        const char* what;
        TCommandTable first, second;
        const char* message;
    } cases[] = {
        {"the window's own name again",
         {{.Name = "ClearScreenAct", .Caption = "Again"}},
         {},
         "Command \"ClearScreenAct\" of First is already declared by the main window."},
        {"a name of a module every window has",
         {{.Name = "ComConnectAct", .Caption = "Again"}},
         {},
         "Command \"ComConnectAct\" of First is already declared by ConnectionCommands."},
        {"twice in one module",
         {{.Name = "XAct", .Caption = "X"}, {.Name = "XAct", .Caption = "X"}},
         {},
         "Command \"XAct\" of First is already declared by First."},
        {"one name in two modules",
         {{.Name = "XAct", .Caption = "X"}},
         {{.Name = "XAct", .Caption = "X"}},
         "Command \"XAct\" of Second is already declared by First."},
        {"a placeholder's name",
         {{.Name = "BlockEditUndoAct", .Caption = "Undo"}},
         {},
         "Command \"BlockEditUndoAct\" of BlockManager is already declared by First."},
        {"no name", {{.Caption = "X"}}, {}, "A command of First has no name."},
        {"an unknown menu",
         {{.Name = "XAct", .Caption = "X", .Menu = {"&Tools", 110}}},
         {},
         "Command \"XAct\" is placed in the menu \"&Tools\", which does not exist."},
        {"an unknown tool bar",
         {{.Name = "XAct", .Caption = "X", .ToolBar = {"Terminal Bottom", 110}}},
         {},
         "Command \"XAct\" is placed in the tool bar \"Terminal Bottom\", which does not exist."},
        {"an unknown pop-up menu",
         {{.Name = "XAct", .Caption = "X", .PopUp = {"GridPopupMenu", 110}}},
         {},
         "Command \"XAct\" is placed in the pop-up menu \"GridPopupMenu\", which does not exist."},
    };
    for (const auto& c : cases) {
        auto first = std::make_unique<TProbeModule>("First", ct_Other);
        first->rows = c.first;
        auto second = std::make_unique<TProbeModule>("Second", ct_Other);
        second->rows = c.second;
        try {
            TKestraTerminal w(FeatureModules(std::move(first), std::move(second)));
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
    // Two modules with the same name are refused as well.
    EXPECT_THROW(TKestraTerminal(FeatureModules(std::make_unique<TProbeModule>("Same", ct_Other),
                                                std::make_unique<TProbeModule>("Same", ct_Other))),
                 std::logic_error);

    // Names asked for later are checked as well.
    TKestraTerminal w;
    // Action, StatusPanel and PlaceWidget each throw for an unknown name, while FindAction returns
    // null, since a layout file may name a command that no longer exists.
    for (const auto& ask : std::initializer_list<std::function<void()>>{
             [&] { w.Action(QStringLiteral("NoSuchAct")); },
             [&] { w.StatusPanel(QStringLiteral("NoSuchPanel")); },
             [&] { w.PlaceWidget(QStringLiteral("NoSuchPlace"), nullptr); }})
        EXPECT_THROW(ask(), std::logic_error);
    EXPECT_EQ(w.FindAction(QStringLiteral("NoSuchAct")), nullptr); // a layout file may name anything
}

// A module replaces the placeholder of its name: its page, tool bars and status panels take the
// placeholder's places, its commands run, and it takes part in the window's life cycle, asked
// about closing in its turn.
TEST(FeatureModules, AModuleReplacesItsPlaceholderAndJoinsTheLifeCycle)
{
    // The stored face reaches both modules through ApplyOptions at start-up, which the first log
    // check shows.
    ASSERT_TRUE(writeTextLines(settingsFilePath(), {"[DISPLAY]", "FontFace=Stored Face"}));
    QStringList log;
    int runs = 0;
    auto code = std::make_unique<TProbeModule>("CodeEditor", ct_CodeEditor, &log);
    auto blocks = std::make_unique<TProbeModule>("BlockManager", ct_BlockEditor, &log);
    // The raw pointers remain valid while the window owns the modules, and they steer each
    // module's close answer.
    TProbeModule* codeModule = code.get();
    TProbeModule* blockModule = blocks.get();
    blocks->page = {.Name = "BlockManagerPage",
                    .Caption = "Block Manager",
                    .At = 20,
                    .ToolBars = {{"Block Manager Top", Qt::TopToolBarArea}},
                    .StatusBar = "BlockStatus",
                    .StatusPanels = {{"BlockFileName", "(none)", 0, 1}}};
    blocks->rows = {{.Name = "BlockEditClearAct",
                     .Caption = "New",
                     .Menu = {"&Block", 110},
                     .ToolBar = {"Block Manager Top", 110},
                     .Run = [&] { ++runs; }}};
    {
        TKestraTerminal w(FeatureModules(std::move(code), std::move(blocks)));
        // Start-up goes in phases: every module's Create, then every ApplyOptions, then every
        // LoadSettings, and each phase follows the order in which the modules were given.
        EXPECT_EQ(log,
                  (QStringList{"CodeEditor:Create", "BlockManager:Create",
                               "CodeEditor:ApplyOptions Stored Face", "BlockManager:ApplyOptions Stored Face",
                               "CodeEditor:LoadSettings", "BlockManager:LoadSettings"}));
        log.clear();

        // The pages in their order; the block page holds the module's content, the code editor
        // page (no page given) is gone, its commands with it.
        QStringList tabs;
        for (int i = 0; i < w.PageControl->count(); ++i)
            tabs << w.PageControl->tabText(i);
        EXPECT_EQ(tabs, (QStringList{"Terminal", "Block Manager"}));
        QWidget* blockPage = w.PageControl->widget(1);
        EXPECT_EQ(blockPage->objectName(), "BlockManagerPage");
        ASSERT_TRUE(blockPage->findChild<QLabel*>());
        EXPECT_EQ(w.StatusPanel("BlockFileName")->text(), "(none)");
        // The code editor gave no page, so its placeholder's commands are gone; the block module
        // replaced its placeholder, so the placeholder's undo command is gone too.
        EXPECT_EQ(w.FindAction("EditorNewAct"), nullptr);
        EXPECT_EQ(w.FindAction("BlockEditUndoAct"), nullptr);
        QStringList block;
        for (QAction* a : w.menuBar()->actions()[3]->menu()->actions())
            block << a->objectName();
        EXPECT_EQ(block, QStringList{"BlockEditClearAct"});
        EXPECT_EQ(blockPage->findChild<QToolBar*>("Block Manager Top")->actions().value(0),
                  w.Action("BlockEditClearAct"));
        // UpdateActions refreshes the enabled states before the trigger; as shown above, a
        // disabled QAction ignores trigger.
        w.UpdateActions();
        w.Action("BlockEditClearAct")->trigger();
        EXPECT_EQ(runs, 1);

        // Switching to the block page and back gives one PageShown and one PageHidden, and only to
        // the block module.
        w.PageControl->setCurrentIndex(1);
        w.PageControl->setCurrentIndex(0);
        EXPECT_EQ(log, (QStringList{"BlockManager:PageShown", "BlockManager:PageHidden"}));
        log.clear();

        // Closing: the settings are written with the modules' live values first; the block editor
        // is asked before the code editor, and its no stops the close there.
        w.show();
        blockModule->allowClose = false;
        EXPECT_FALSE(w.close());
        // Close pulls every module's options, then saves every module's settings, then asks the
        // block editor. Its refusal stops the close before the code editor is asked.
        EXPECT_EQ(
            log, (QStringList{"CodeEditor:PullOptions", "BlockManager:PullOptions", "CodeEditor:SaveSettings",
                              "BlockManager:SaveSettings", "BlockManager:ConfirmClose"}));
        QStringList stored;
        ASSERT_TRUE(readTextLines(settingsFilePath(), &stored));
        EXPECT_TRUE(stored.contains("FontFace=Pulled Face"));
        log.clear();
        blockModule->allowClose = true;
        codeModule->allowClose = false;
        EXPECT_FALSE(w.close());
        // log.mid(4) skips the four pull and save entries of this second close; the block editor
        // now agrees, the code editor is asked next and refuses.
        EXPECT_EQ(log.mid(4), (QStringList{"BlockManager:ConfirmClose", "CodeEditor:ConfirmClose"}));
        codeModule->allowClose = true;
        EXPECT_TRUE(w.close());
    }
    QFile::remove(settingsFilePath());
    QFile::remove(layoutFilePath());
}
