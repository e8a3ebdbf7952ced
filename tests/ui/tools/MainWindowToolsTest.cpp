// The terminal tools in the running main window, against the simulated board: mapped keys, the
// line editor and its history across a restart, snapshots and "Save Display", and the Options
// command with its port reset question over a serial (pty) link.
#include "TerminalInput.h"
#include "config/ColorBox.h"
#include "config/ConfigUnitDlg.h"
#include "shell/GlowStyle.h"
#include "tools/TerminalTools.h"
#include "shell/Unit1.h"
#include "terminal/LineEditPanel.h"
#include "terminal/MapKeysDlg.h"
#include "terminal/QuickEditDlg.h"
#include "terminal/TerminalView.h"
#include "terminal/frmTextViewer.h"

#include "ScreenText.h"
#include "SimBoard.h"
#include "TestSupport.h"
#include "UiHelpers.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestra;
using kestra::test::MessageBoxAnswerer;
using kestra::test::waitUntil;

namespace {

constexpr int kWaitMs = 20000; // generous: ctest runs two at a time beside other builds

QString screen(const TKestraTerminal& w)
{
    return test::screenText(w.SimpleTerminal1->Terminal());
}

struct Window {
    TTerminalToolsModule* toolsModule = new TTerminalToolsModule;
    std::unique_ptr<TKestraTerminal> w =
        std::make_unique<TKestraTerminal>(FeatureModules(std::unique_ptr<TTerminalToolsModule>(toolsModule)));
    TTerminalToolsModule& tools = *toolsModule;
    QStringList errors;
    Window()
    {
        TKestraTerminal::ErrorSink() = [this](const QString& m) { errors.append(m); };
        w->show();
        w->activateWindow();
        (void)QTest::qWaitForWindowActive(w.get());
    }
    ~Window()
    {
        if (w)
            w->close();
        TKestraTerminal::ErrorSink() = nullptr;
    }
    bool connectTcp(const test::SimBoard& board)
    {
        w->ConnectTcp("127.0.0.1", QString::number(board.port));
        return waitUntil([&] { return w->ConnectionMod.IsConnected(); }, kWaitMs);
    }
    bool connectPty(const test::SimBoard& board)
    {
        w->ConnectCom(board.ptyPath); // as --connect /dev/pts/N does
        return waitUntil([&] { return w->ConnectionMod.IsConnected(); }, kWaitMs);
    }
    void key(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        test::keyIntoTerminal(*w, Qt::Key(qtKey), mods);
    }
    // Clicks into the line editor, types over its text and presses Return, all through the focus.
    void sendLine(const QString& text)
    {
        QLineEdit* edit = tools.LineEdit->LineEdit()->lineEdit();
        // A click into a window that is behind another (the snapshot viewer) brings it forward.
        w->activateWindow();
        (void)QTest::qWaitForWindowActive(w.get());
        QTest::mouseClick(edit, Qt::LeftButton);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        edit->selectAll();
        QTest::keyClicks(focus, text);
        tools.LineEdit->UpdateActions();
        QTest::keyClick(focus, Qt::Key_Return);
    }
    // Runs the Options command; `inDialog` changes the dialog's controls, then OK or Cancel.
    void options(const std::function<void(TConfigTerm&)>& inDialog, bool ok = true)
    {
        TConfigTerm* dlg = tools.ConfigTerm;
        QTimer::singleShot(0, [dlg, inDialog, ok] {
            inDialog(*dlg);
            (ok ? dlg->OkButton : dlg->CancelButton)->click();
        });
        w->Action("TermOptionsAct")->trigger();
    }
};

QByteArray storedOptions(const TConfigTermOptions& o)
{
    TNrKeyValueSections s;
    o.storeOptions(s);
    return s.SaveToBytes();
}

} // namespace

TEST(TerminalToolsInWindow, MappedKeysSendTheirStringsInsteadOfTheKey)
{
    test::SimBoard board({"--no-banner"}, test::SimBoard::LogReceived);
    ASSERT_GT(board.port, 0);
    Window win;
    TTermKeyMap& map = win.tools.MapTermKeys->KeyMap();
    map.SetMapping(kms_Shift, MappableKeyIndex(116), "1 2 + .^M");  // Shift+F5
    map.SetMapping(kms_Normal, MappableKeyIndex(112), "4 5 * .^M"); // F1
    map.SetMapping(kms_Normal, MappableKeyIndex(38), "6 7 + .^M");  // Up Arrow
    map.SetMapping(kms_Shift, MappableKeyIndex(38), "99 .^M");      // Shift+Up: must not be used below
    ASSERT_TRUE(win.connectTcp(board));

    win.key(Qt::Key_F5, Qt::ShiftModifier);
    ASSERT_TRUE(board.waitReceived("1 2 + .\r"));
    EXPECT_TRUE(waitUntil([&] { return screen(*win.w).contains("3  OK"); }, kWaitMs))
        << screen(*win.w).toStdString();

    win.key(Qt::Key_F1, Qt::AltModifier);
    ASSERT_TRUE(board.waitReceived("4 5 * .\r"));
    win.key(Qt::Key_Up, Qt::ShiftModifier | Qt::ControlModifier);
    ASSERT_TRUE(board.waitReceived("6 7 + .\r"));
    EXPECT_TRUE(waitUntil([&] { return screen(*win.w).contains("13  OK"); }, kWaitMs));
    // exactly the mapped strings went out, nothing for the keys themselves
    EXPECT_EQ(board.received(), QByteArray("1 2 + .\r4 5 * .\r6 7 + .\r"));

    // "Map Keys" opens the dialog; closing it writes the user's map
    QTimer::singleShot(0, [&] { win.tools.MapTermKeys->DoneButton()->click(); });
    win.w->Action("MapKeysAct")->trigger();
    EXPECT_TRUE(QFileInfo::exists(win.tools.MapTermKeys->SettingsFileName()));
}

TEST(TerminalToolsInWindow, LineEditorHistoryAndRestart)
{
    test::SimBoard board({"--no-banner"}, test::SimBoard::LogReceived);
    ASSERT_GT(board.port, 0);
    {
        Window win;
        ASSERT_TRUE(win.connectTcp(board));
        win.sendLine("abc");
        win.sendLine("abc");
        win.sendLine("ABC");
        EXPECT_EQ(QApplication::focusWidget(), win.w->SimpleTerminal1); // Send gives the terminal the focus
        EXPECT_EQ(win.tools.LineEdit->Text(), "ABC");                   // and the text stays
        win.sendLine("   ");                                            // blank: neither sent nor kept
        ASSERT_TRUE(board.waitReceived("abc\rabc\rABC\r"));
        EXPECT_EQ(win.tools.LineEdit->History(), (QStringList{"ABC", "abc"}));
        EXPECT_EQ(win.w->LineEditHistory, (QStringList{"ABC", "abc"}));
        win.sendLine("1 2 + .");
        EXPECT_TRUE(waitUntil([&] { return screen(*win.w).contains("3  OK"); }, kWaitMs));

        // "Histroy": deleting an entry and closing with the close button asks "Save changes"; No
        // leaves the history as it was
        TQuickEditSettingsDlg* dlg = win.tools.QuickEditSettingsDlg;
        QTimer::singleShot(0, [dlg] {
            dlg->DeleteButton()->click();
            dlg->close();
        });
        {
            MessageBoxAnswerer answer(QMessageBox::No);
            win.w->Action("HistroyAct")->trigger();
            EXPECT_EQ(answer.texts(), QStringList{"Save changes"});
        }
        EXPECT_EQ(win.tools.LineEdit->History(), (QStringList{"1 2 + .", "ABC", "abc"}));

        // "&Add" then "Done" takes the list
        QTimer::singleShot(0, [dlg] {
            dlg->AddButton()->click();
            QTest::keyClicks(dlg->EditField(), "WORDS");
            dlg->SaveButton()->click();
            dlg->DoneButton()->click();
        });
        win.w->Action("HistroyAct")->trigger();
        EXPECT_EQ(win.w->LineEditHistory, (QStringList{"WORDS", "1 2 + .", "ABC", "abc"}));
        win.w->close();
        ASSERT_TRUE(win.w->CloseCompleted());
    }
    // a new window starts with the history of the last one
    Window again;
    EXPECT_EQ(again.tools.LineEdit->History(), (QStringList{"WORDS", "1 2 + .", "ABC", "abc"}));
    EXPECT_EQ(again.tools.LineEdit->LineEdit()->count(), 4);
}

TEST(TerminalToolsInWindow, SnapshotFindAndSaveDisplay)
{
    QTemporaryDir dir;
    Window win;
    // "Save Display" of an empty screen writes an empty file
    const QString empty = dir.filePath("empty.txt");
    win.tools.ChooseSaveDisplayFile = [&] { return empty; };
    win.w->Action("SaveDisplayAct")->trigger();
    ASSERT_TRUE(QFileInfo::exists(empty));
    EXPECT_EQ(QFileInfo(empty).size(), 0);

    test::SimBoard board({"--no-banner"}, test::SimBoard::LogReceived);
    ASSERT_GT(board.port, 0);
    ASSERT_TRUE(win.connectTcp(board));
    win.sendLine("1 2 + .");
    win.sendLine("3 4 + .");
    ASSERT_TRUE(waitUntil([&] { return screen(*win.w).contains("7  OK"); }, kWaitMs));

    const QString saved = dir.filePath("display.txt");
    win.tools.ChooseSaveDisplayFile = [&] { return saved; };
    win.w->Action("SaveDisplayAct")->trigger();
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains("3  OK\r\n")) << bytes.constData();
    EXPECT_TRUE(bytes.endsWith("7  OK\r\n")) << bytes.constData();

    // a file that cannot be written is reported by the error display
    win.tools.ChooseSaveDisplayFile = [&] { return dir.filePath("no/such/folder/x.txt"); };
    win.w->Action("SaveDisplayAct")->trigger();
    EXPECT_EQ(win.errors.size(), 1);

    TTextViewer* viewer = win.tools.TextViewer;
    EXPECT_FALSE(viewer->isVisible());
    win.w->Action("UpdateSnapshotAct")->trigger();
    ASSERT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->Text().split('\n'),
              QString::fromLatin1(bytes).split("\r\n").mid(0, viewer->Text().count('\n') + 1));
    EXPECT_FALSE(viewer->SnapshotTimeText().isEmpty());

    // find moves forward and reports not-found past the last match
    viewer->SearchField()->setText("OK");
    MessageBoxAnswerer answer(QMessageBox::Ok);
    ASSERT_TRUE(viewer->FindNext());
    const int first = viewer->Editor()->textCursor().selectionStart();
    ASSERT_TRUE(viewer->FindNext());
    EXPECT_GT(viewer->Editor()->textCursor().selectionStart(), first);
    EXPECT_FALSE(viewer->FindNext());
    EXPECT_EQ(answer.texts(), QStringList{"Unable to find search phrase \"OK\"."});

    // the terminal goes on; the snapshot stays until the next update
    const QString before = viewer->Text();
    win.sendLine("5 5 + .");
    ASSERT_TRUE(waitUntil([&] { return screen(*win.w).contains("10  OK"); }, kWaitMs));
    viewer->close();
    win.w->Action("ViewSnapshotAct")->trigger();
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->Text(), before);
    win.w->Action("UpdateSnapshotAct")->trigger();
    EXPECT_TRUE(viewer->Text().contains("10  OK"));
}

TEST(TerminalToolsInWindow, OptionsCommandWithAnOpenSerialPort)
{
    test::SimBoard board({"--no-banner", "--pty"}, test::SimBoard::LogReceived);
    ASSERT_FALSE(board.ptyPath.isEmpty());
    Window win;
    ASSERT_NE(win.w->Options.ComPortName, board.ptyPath);
    ASSERT_TRUE(win.connectPty(board));
    // the device opened by path is the session's port, and the settings record it
    EXPECT_EQ(win.w->Options.ComPortName, board.ptyPath);
    EXPECT_TRUE(storedOptions(win.w->Options).contains("PortName=" + board.ptyPath.toUtf8()));
    win.sendLine("1 2 + .");
    ASSERT_TRUE(waitUntil([&] { return screen(*win.w).contains("3  OK"); }, kWaitMs));

    // changing only the colours asks nothing and keeps the port
    MessageBoxAnswerer answer(QMessageBox::Yes);
    win.options([](TConfigTerm& d) { d.C_TextColor->SetSelected(0x00FF00); });
    EXPECT_EQ(win.w->Options.TextColor, 0x00FF00u);
    EXPECT_EQ(win.w->SimpleTerminal1->Terminal().FontColor(), 0x00FF00u);
    EXPECT_EQ(answer.count(), 0);
    EXPECT_TRUE(win.w->ConnectionMod.IsConnected());
    EXPECT_EQ(win.w->Options.ComPortName, board.ptyPath); // the device path survives the dialog

    // changing the baud rate asks; Yes closes and opens the port again with the new settings
    win.options([](TConfigTerm& d) { d.C_BaudRate->setCurrentIndex(Com_br115200); });
    EXPECT_EQ(answer.texts(), QStringList{"Com port is active, apply new setting and reset com port?"});
    EXPECT_EQ(win.w->Options.ComPortOptions.BaudRate(), Com_br115200);
    ASSERT_TRUE(waitUntil([&] { return win.w->ConnectionMod.IsConnected(); }, kWaitMs));
    EXPECT_TRUE(win.errors.isEmpty()) << win.errors.join('|').toStdString();
    EXPECT_EQ(win.w->Options.ComPortName, board.ptyPath); // the same device again
    win.sendLine("20 22 + .");
    EXPECT_TRUE(waitUntil([&] { return screen(*win.w).contains("42  OK"); }, kWaitMs));

    // No keeps the port as it is while the options take the new settings
    answer.setAnswer(QMessageBox::No);
    win.options([](TConfigTerm& d) { d.C_DataBits->setCurrentIndex(Com_dbSeven); });
    EXPECT_EQ(answer.count(), 2);
    EXPECT_EQ(win.w->Options.ComPortOptions.DataBits(), Com_dbSeven);
    EXPECT_TRUE(win.w->ConnectionMod.IsConnected());
}

TEST(TerminalToolsInWindow, OptionsCancelChangesNothingAndOddEnterKeyMode)
{
    Window win;
    win.w->Options.EnterKeyMode = TConfigTermEnterKeyMode(5);
    win.w->Options.StyleName = ActiveStyleName(); // the live value the command pulls in first
    const QByteArray before = storedOptions(win.w->Options);
    const uint32_t fontColor = win.w->SimpleTerminal1->Terminal().FontColor();
    win.options(
        [](TConfigTerm& d) {
            d.C_TextColor->SetSelected(0x0000FF);
            d.C_BGColor->SetSelected(0xFFFFFF);
            d.C_DisplayColumns->setValue(40);
            d.C_BaudRate->setCurrentIndex(Com_br9600);
            d.ChooseFont = [](QWidget*, QString& face, int& size) {
                face = "Other";
                size = 20;
                return true;
            };
            d.C_TermFont->click();
            d.C_EditFont->click();
        },
        false);
    EXPECT_EQ(storedOptions(win.w->Options), before);
    EXPECT_EQ(win.w->SimpleTerminal1->Terminal().FontColor(), fontColor);

    // a stored EnterKeyMode of 5 shows the first choice; OK stores 0
    bool firstChecked = false;
    win.options([&](TConfigTerm& d) { firstChecked = d.C_EnterKeyMode->button(0)->isChecked(); });
    EXPECT_TRUE(firstChecked);
    EXPECT_EQ(win.w->Options.EnterKeyMode, ekm_CR);
}

// A picture of the window with the line editor in use (only with KESTRA_SHOTS_DIR set).
TEST(TerminalToolsInWindow, Screenshot)
{
    const QString shots = qEnvironmentVariable("KESTRA_SHOTS_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "KESTRA_SHOTS_DIR not set";
    test::SimBoard board({"--no-banner"}, test::SimBoard::LogReceived);
    ASSERT_GT(board.port, 0);
    Window win;
    ASSERT_TRUE(win.connectTcp(board));
    for (const char* line : {"1 2 + .", ": SQUARE DUP * ;", "5 SQUARE .", "HEX FF DECIMAL ."})
        win.sendLine(line);
    ASSERT_TRUE(waitUntil([&] { return screen(*win.w).contains("25  OK"); }, kWaitMs));
    win.tools.LineEdit->SetText("WORDS");
    kestra::test::pump(500);
    ASSERT_TRUE(win.w->grab().save(QDir(shots).filePath("window-line-editor.png")));
}
