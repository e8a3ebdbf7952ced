// The terminal tools' dialogs on their own: "Line Edit List", "Screen Snapshot" and
// "Map Terminal Keys".
#include "terminal/LineEditPanel.h"
#include "terminal/MapKeysDlg.h"
#include "terminal/QuickEditDlg.h"
#include "terminal/frmTextViewer.h"

#include "TestSupport.h"
#include "UiHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace kestra;
using kestra::test::MessageBoxAnswerer;

namespace {
// Returns the dialog's entries as plain strings, so each check can compare the whole list, in
// order, in one step.
QStringList items(const TQuickEditSettingsDlg& d)
{
    return d.ListItems();
}

// Types the text key by key and then presses Return. In the edit field of the Line Edit List,
// Return keeps the typed text even when it is blank, as the checks further down expect.
void typeAndEnter(QWidget* w, const QString& text)
{
    QTest::keyClicks(w, text);
    QTest::keyClick(w, Qt::Key_Return);
}
} // namespace

// ---- Line Edit List ----

TEST(LineEditList, AddPutsNewEntryFirstAndInsertPutsItBeforeTheSelectedOne)
{
    TQuickEditSettingsDlg d;
    d.show();
    d.SetListItems({"a", "b", "c"});
    EXPECT_EQ(d.List()->currentRow(), 0);

    // "Add" enters editing mode: both "Add" and "Save" are expected to be disabled until something
    // is typed, and "Save" becomes enabled with the first character.
    d.AddButton()->click();
    ASSERT_TRUE(d.IsEditing());
    EXPECT_FALSE(d.AddButton()->isEnabled());
    EXPECT_FALSE(d.SaveButton()->isEnabled()); // nothing typed yet
    QTest::keyClicks(d.EditField(), "new");
    EXPECT_TRUE(d.SaveButton()->isEnabled());
    d.SaveButton()->click();
    EXPECT_FALSE(d.IsEditing());
    // The new entry takes row 0, so the old first entry moves to row 1, and the new entry is the
    // current and only selected row.
    EXPECT_EQ(items(d), (QStringList{"new", "a", "b", "c"}));
    EXPECT_EQ(d.List()->selectedItems().size(), 1);
    EXPECT_EQ(d.List()->currentRow(), 0);

    d.SetListItems({"a", "b", "c"});
    // Selects row 2 ("c") alone. "Insert" then puts the new entry at that row, so "c" moves to row
    // 3 and "ins" becomes current at row 2.
    d.List()->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
    d.InsertButton()->click();
    typeAndEnter(d.EditField(), "ins");
    EXPECT_EQ(items(d), (QStringList{"a", "b", "ins", "c"}));
    EXPECT_EQ(d.List()->currentRow(), 2);
    ASSERT_EQ(d.List()->selectedItems().size(), 1);
    EXPECT_EQ(d.List()->selectedItems()[0]->text(), "ins");

    // "Add" on an empty list makes the only entry
    d.SetListItems({});
    // With no entries nothing can be selected, so "Insert" and "Edit" are expected to be off while
    // "Add" stays usable.
    EXPECT_FALSE(d.InsertButton()->isEnabled());
    EXPECT_FALSE(d.EditButton()->isEnabled());
    d.AddButton()->click();
    typeAndEnter(d.EditField(), "only");
    EXPECT_EQ(items(d), QStringList{"only"});
}

TEST(LineEditList, EditingKeysAndCancel)
{
    TQuickEditSettingsDlg d;
    d.show();
    d.SetListItems({"one", "two"});

    // Enter on the list edits the selected entry; restoring its text is no modification
    d.List()->setFocus();
    QTest::keyClick(d.List(), Qt::Key_Return);
    ASSERT_TRUE(d.IsEditing());
    EXPECT_EQ(d.EditField()->text(), "one");
    // Selecting all first makes the typed text replace the old text rather than be appended to it.
    d.EditField()->selectAll();
    typeAndEnter(d.EditField(), "uno");
    EXPECT_EQ(items(d), (QStringList{"uno", "two"}));
    EXPECT_TRUE(d.IsListModified());
    d.EditButton()->click();
    d.EditField()->selectAll();
    typeAndEnter(d.EditField(), "one");
    // The modified flag is judged against the list as it was set, not by whether an edit happened.
    // Changing "uno" back to "one" makes the list equal to the original, so the flag clears.
    EXPECT_FALSE(d.IsListModified());

    // Escape drops the text and does not close the dialog
    d.AddButton()->click();
    QTest::keyClicks(d.EditField(), "dropped");
    // Escape is taken by the edit: the typed text is dropped and the dialog stays open.
    QTest::keyClick(d.EditField(), Qt::Key_Escape);
    EXPECT_FALSE(d.IsEditing());
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(items(d), (QStringList{"one", "two"}));

    // a click on the list cancels an edit
    d.AddButton()->click();
    QTest::keyClicks(d.EditField(), "dropped too");
    // The point (5, 5) in the viewport falls on the first row. The click ends the edit without
    // keeping "dropped too".
    QTest::mouseClick(d.List()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(d.IsEditing());
    EXPECT_EQ(items(d), (QStringList{"one", "two"}));

    // Enter keeps even an empty text, the "Save" button does not
    d.AddButton()->click();
    QTest::keyClicks(d.EditField(), "   ");
    // Three spaces count as no text for the "Save" button. Return still keeps them as a new first
    // entry.
    EXPECT_FALSE(d.SaveButton()->isEnabled());
    QTest::keyClick(d.EditField(), Qt::Key_Return);
    EXPECT_EQ(items(d), (QStringList{"   ", "one", "two"}));
}

TEST(LineEditList, DeleteRemovesEverySelectedEntry)
{
    TQuickEditSettingsDlg d;
    d.show();
    d.SetListItems({"a", "b", "c", "d"});
    // ClearAndSelect followed by Select leaves rows 1 and 2 ("b" and "c") both selected, so one
    // "Delete" removes two entries.
    d.List()->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    d.List()->setCurrentRow(2, QItemSelectionModel::Select);
    d.DeleteButton()->click();
    EXPECT_EQ(items(d), (QStringList{"a", "d"}));
    // After a delete one remaining entry is selected, so the Delete key on the list removes it as
    // well, leaving one of the two.
    EXPECT_EQ(d.List()->selectedItems().size(), 1);
    QTest::keyClick(d.List(), Qt::Key_Delete);
    EXPECT_EQ(items(d).size(), 1);
}

TEST(LineEditList, CloseButtonAsksSaveChangesWhenModified)
{
    // Maps each answer to the "Save changes" question to whether the dialog stays open and which
    // value finished() reports. With Cancel, finished() never fires, so the result keeps its start
    // value of -1.
    struct Case {
        QMessageBox::StandardButton answer;
        bool stillOpen;
        int result;
    } cases[] = {
        {QMessageBox::No, false, QDialog::Rejected},
        {QMessageBox::Yes, false, QDialog::Accepted},
        {QMessageBox::Cancel, true, -1},
    };
    for (const auto& c : cases) {
        TQuickEditSettingsDlg d;
        d.SetListItems({"a", "b"});
        d.show();
        // Deleting an entry marks the list modified, which is what makes closing ask the question.
        d.DeleteButton()->click();
        // Created before close() so that its polling timer answers the modal question that close()
        // opens.
        MessageBoxAnswerer answer(c.answer);
        int result = -1;
        QObject::connect(&d, &QDialog::finished, [&](int r) { result = r; });
        d.close();
        EXPECT_EQ(answer.texts(), QStringList{"Save changes"});
        EXPECT_EQ(d.isVisible(), c.stillOpen);
        EXPECT_EQ(result, c.result);
    }
    // unmodified: closes without a question
    TQuickEditSettingsDlg d;
    d.SetListItems({"a"});
    d.show();
    MessageBoxAnswerer answer(QMessageBox::Yes);
    d.close();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(answer.count(), 0);
    // With nothing modified, closing sets the Rejected result and asks nothing.
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

// ---- Screen Snapshot ----

TEST(ScreenSnapshot, FindMovesForwardAndReportsNotFoundPastTheLastMatch)
{
    TTextViewer v;
    // Loading a snapshot shows the viewer. The line and column panels start at 1 and 1, and Find
    // Next stays disabled while the search field is empty.
    v.UpdateSnapshot({"words here", "", "  Words again words", "the end"});
    EXPECT_TRUE(v.isVisible());
    EXPECT_FALSE(v.SnapshotTimeText().isEmpty());
    EXPECT_EQ(v.LinePanel()->text(), "1");
    EXPECT_EQ(v.ColumnPanel()->text(), "1");
    EXPECT_FALSE(v.FindNextAct()->isEnabled());

    v.SearchField()->setText("words");
    EXPECT_TRUE(v.FindNextAct()->isEnabled());
    v.MatchCaseBox()->setChecked(true);
    MessageBoxAnswerer answer(QMessageBox::Ok);

    ASSERT_TRUE(v.FindNext());
    EXPECT_EQ(v.Editor()->textCursor().selectionStart(), 0);
    EXPECT_EQ(v.Editor()->textCursor().selectedText(), "words");
    ASSERT_TRUE(v.FindNext());
    EXPECT_EQ(v.Editor()->textCursor().selectedText(), "words");
    EXPECT_EQ(v.LinePanel()->text(), "3");
    EXPECT_EQ(v.ColumnPanel()->text(), "15"); // "  Words again " is 14 characters
    EXPECT_TRUE(v.CopyAct()->isEnabled());

    const int before = v.Editor()->textCursor().selectionStart();
    // Past the last match, FindNext returns false and reports the phrase in quotes, while the
    // previous selection is kept.
    EXPECT_FALSE(v.FindNext());
    EXPECT_EQ(answer.texts(), QStringList{"Unable to find search phrase \"words\"."});
    EXPECT_EQ(v.Editor()->textCursor().selectionStart(), before); // the selection stays
    EXPECT_EQ(v.Editor()->textCursor().selectedText(), "words");

    // case-insensitive from the start finds "Words" as the second match
    v.Editor()->moveCursor(QTextCursor::Start);
    v.MatchCaseBox()->setChecked(false);
    ASSERT_TRUE(v.FindNext());
    ASSERT_TRUE(v.FindNext());
    EXPECT_EQ(v.Editor()->textCursor().selectedText(), "Words");

    // whole words: "here" inside "there"? only the word itself counts
    v.UpdateSnapshot({"there here"});
    v.SearchField()->setText("here");
    v.WholeWordsBox()->setChecked(true);
    ASSERT_TRUE(v.FindNext());
    // In "there here" the "here" at offset 1 lies inside a word and is skipped. The whole-word
    // match starts at offset 6.
    EXPECT_EQ(v.Editor()->textCursor().selectionStart(), 6);
}

TEST(ScreenSnapshot, KeysOfTheFindBar)
{
    TTextViewer v;
    v.UpdateSnapshot({"abc abc abc"});
    // Keyboard shortcuts such as Ctrl+F reach the viewer only once its window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    // Ctrl+F focuses the search field and selects its text
    v.SearchField()->setText("old");
    QTest::keyClick(v.Editor(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(v.SearchField()->selectedText(), "old");

    // Enter in the search field finds and leaves the focus there
    v.SearchField()->setFocus();
    v.SearchField()->selectAll();
    QTest::keyClicks(v.SearchField(), "abc");
    QTest::keyClick(v.SearchField(), Qt::Key_Return);
    // Return in the search field finds the first "abc" at offset 0 and a second Return finds the
    // next at offset 4. Each "abc " is four characters, so the third match, found with F3, is at
    // 8.
    EXPECT_EQ(v.Editor()->textCursor().selectionStart(), 0);
    // Either test of the focus is accepted, since both name the search field as the keyboard
    // target.
    EXPECT_TRUE(v.SearchField()->hasFocus() || QApplication::focusWidget() == v.SearchField());
    QTest::keyClick(v.SearchField(), Qt::Key_Return);
    EXPECT_EQ(v.Editor()->textCursor().selectionStart(), 4);

    // F3 runs Find Next
    QTest::keyClick(v.Editor(), Qt::Key_F3);
    EXPECT_EQ(v.Editor()->textCursor().selectionStart(), 8);

    v.SelectAllAct()->trigger();
    EXPECT_EQ(v.Editor()->textCursor().selectedText(), "abc abc abc");
    EXPECT_EQ(v.FindNextAct()->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_EQ(v.FindAct()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QStringList labels;
    // Every label's text is collected and joined into the failure message, so a missing "Find:"
    // shows what was there instead.
    for (const QLabel* l : v.findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains("Find:")) << labels.join('|').toStdString();

    // closing hides; the text stays
    v.close();
    EXPECT_FALSE(v.isVisible());
    // Closing only hides the viewer. ViewSnapshot shows it again with the same text.
    v.ViewSnapshot();
    EXPECT_TRUE(v.isVisible());
    EXPECT_EQ(v.Text(), "abc abc abc");
}

// ---- Map Terminal Keys ----

TEST(MapTerminalKeys, QtKeysToKeyIdentitiesAndStates)
{
    // Each Qt key is mapped to a key number, with 0 for keys outside the mappable set (letters,
    // digits, Return, F13). The modifiers choose the map state: Shift alone gives Shift and Ctrl
    // alone gives Ctrl. Alt, Shift with Ctrl, and no modifier give Normal, and the keypad flag is
    // ignored. F1 to F12 run consecutively from 112 to 123.
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers mods;
        int keyWord;
        TKeyMapState state;
    } cases[] = {
        {Qt::Key_Up, Qt::NoModifier, 38, kms_Normal},
        {Qt::Key_Up, Qt::ShiftModifier | Qt::ControlModifier, 38, kms_Normal},
        {Qt::Key_F1, Qt::AltModifier, 112, kms_Normal},
        {Qt::Key_F5, Qt::ShiftModifier, 116, kms_Shift},
        {Qt::Key_F12, Qt::ControlModifier, 123, kms_Ctrl},
        {Qt::Key_Home, Qt::KeypadModifier, 36, kms_Normal},
        {Qt::Key_PageDown, Qt::ShiftModifier | Qt::KeypadModifier, 34, kms_Shift},
        {Qt::Key_Backspace, Qt::NoModifier, 8, kms_Normal},
        {Qt::Key_Insert, Qt::NoModifier, 45, kms_Normal},
        {Qt::Key_Delete, Qt::ControlModifier, 46, kms_Ctrl},
        {Qt::Key_A, Qt::NoModifier, 0, kms_Normal},
        {Qt::Key_Return, Qt::NoModifier, 0, kms_Normal},
        {Qt::Key_1, Qt::NoModifier, 0, kms_Normal},
        {Qt::Key_F13, Qt::NoModifier, 0, kms_Normal},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyWordFromQtKey(c.qtKey), c.keyWord) << c.qtKey;
        EXPECT_EQ(KeyMapStateOf(ShiftStateFromQt(c.mods)), c.state) << c.qtKey;
    }
}

TEST(MapTerminalKeys, UpdateStoresCanonicalFormAndEveryCloseWritesTheUserMap)
{
    QTemporaryDir dir;
    const QString user = dir.filePath("user"), defaults = dir.filePath("defaults");
    QDir().mkpath(user);
    QDir().mkpath(defaults);
    {
        QFile f(defaults + "/default.kmap");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A defaults map whose unnamed state section maps F1 to "HELP^M", with CRLF line ends.
        f.write("[State_]\r\nF1=HELP^M\r\n");
    }
    TMapTermKeys d(nullptr, user, defaults);
    // The settings file lives in the user folder even though the map was read from the defaults
    // folder. It does not exist yet, as checked before "Done".
    EXPECT_EQ(d.SettingsFileName(), QDir(user).filePath("default.kmap"));
    // "^M" is stored as a carriage return, so F1 in the Normal state yields "HELP\r".
    EXPECT_EQ(d.MappKey(112, 0), "HELP\r");
    EXPECT_EQ(d.List()->count(), 23);
    d.show();

    d.SetSelectedState(kms_Shift);
    // Rows carry a state-specific label under UserRole + 1. In the Shift state, row 0 reads
    // "Shift-Up Arrow".
    EXPECT_EQ(d.List()->item(0)->data(Qt::UserRole + 1).toString(), "Shift-Up Arrow");
    d.SetSelectedKey(15); // F5
    d.MappingField()->setText("WORDS^m");
    d.UpdateButton()->click();
    // A lowercase "^m" is rewritten as "^M" in the field and in row 15's text. It is stored only
    // for Shift+F5, so F5 with no modifier stays unmapped.
    EXPECT_EQ(d.MappingField()->text(), "WORDS^M");
    EXPECT_EQ(d.List()->item(15)->text(), "WORDS^M");
    EXPECT_EQ(d.MappKey(116, ssShift), "WORDS\r");
    EXPECT_EQ(d.MappKey(116, 0), "");

    d.SetSelectedKey(0);
    // "^1" stores nothing: the field empties and Shift+Up is unmapped.
    d.MappingField()->setText("^1"); // stores nothing: unmaps
    d.UpdateButton()->click();
    EXPECT_EQ(d.MappingField()->text(), "");
    EXPECT_FALSE(d.IsKeyMapped(38, ssShift));

    // the selected row's mapping goes into the field; the state switch redraws
    d.SetSelectedState(kms_Normal);
    d.SetSelectedKey(11);
    // Row 11 shows F1's mapping from the defaults file, so F1 sits four rows above F5.
    EXPECT_EQ(d.MappingField()->text(), "HELP^M");
    EXPECT_EQ(d.List()->item(0)->data(Qt::UserRole + 1).toString(), "Up Arrow");
    // The label column is at least as wide as "Shift-Right Arrow" plus 4 pixels.
    EXPECT_GE(d.MaxLableWidth(), QFontMetrics(d.List()->font()).horizontalAdvance("Shift-Right Arrow") + 4);

    EXPECT_FALSE(QFile::exists(d.SettingsFileName()));
    // Nothing is written until the dialog ends. "Done" hides it and writes the user map.
    d.DoneButton()->click();
    EXPECT_FALSE(d.isVisible());
    ASSERT_TRUE(QFile::exists(d.SettingsFileName()));
    TTermKeyMap reread;
    // The defaults folder given here does not exist, so both mappings must come from the file just
    // written. Alt+F1 reads the Normal state, matching the Alt case in the table above.
    reread.LoadStartupMap(user, dir.filePath("elsewhere"));
    EXPECT_EQ(reread.MappKey(116, ssShift), "WORDS\r");
    EXPECT_EQ(reread.MappKey(112, ssAlt), "HELP\r");

    // the window's close button writes it too
    d.show();
    // The window's close button writes the map too: a Ctrl+Up mapping set afterwards is found on
    // rereading.
    d.KeyMap().SetMapping(kms_Ctrl, 0, "X");
    d.close();
    reread.LoadStartupMap(user, QString());
    EXPECT_EQ(reread.MappKey(38, ssCtrl), "X");
}

TEST(MapTerminalKeys, LoadReplacesTheMapAndSaveWritesAKmapFile)
{
    QTemporaryDir dir;
    TMapTermKeys d(nullptr, dir.filePath("u"), dir.filePath("d"));
    d.KeyMap().SetMapping(kms_Normal, 0, "UP");
    const QString saved = dir.filePath("mine.kmap");
    // Replaces the file chooser, so no file dialog opens: "Save" gets the target path and any
    // other request gets an empty string.
    d.ChooseFile = [&](bool save) { return save ? saved : QString(); };
    d.show();
    // The buttons are found by their caption.
    for (auto* b : d.findChildren<QPushButton*>())
        if (b->text() == "Save")
            b->click();
    ASSERT_TRUE(QFile::exists(saved));

    const QString other = dir.filePath("other.kmap");
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[State_Ctrl]\r\nEnd=BYE^M\r\n");
    }
    d.ChooseFile = [&](bool) { return other; };
    d.SetSelectedState(kms_Ctrl);
    for (auto* b : d.findChildren<QPushButton*>())
        if (b->text() == "Load")
            b->click();
    // Loading replaces the whole map rather than merging: Up's Normal mapping, which the file
    // lacks, is gone. With the Ctrl state shown, row 7 (End) displays "BYE^M".
    EXPECT_FALSE(d.IsKeyMapped(38, 0));
    EXPECT_EQ(d.MappKey(35, ssCtrl), "BYE\r");
    EXPECT_EQ(d.List()->item(7)->text(), "BYE^M");

    // Reading the earlier saved file directly brings back Up = "UP".
    ASSERT_TRUE(d.LoadKeyMapFile(saved));
    EXPECT_EQ(d.MappKey(38, 0), "UP");
}

// ---- Line editor ----

namespace {
struct PanelFixture {
    TLineEditPanel panel;
    QStringList sent;
    bool connected = true;
    int focusCalls = 0;
    // Replaces the panel's three hooks so that the tests can switch the connection with
    // `connected`, collect every sent line in `sent`, and count requests to give the terminal the
    // focus.
    PanelFixture()
    {
        panel.CanSend = [this] { return connected; };
        panel.SendLine = [this](const QString& s) { sent.append(s); };
        panel.FocusTerminal = [this] { ++focusCalls; };
        panel.show();
        // Activating the panel and waiting lets typed keys reach the focused widget.
        panel.activateWindow();
        (void)QTest::qWaitForWindowActive(&panel);
    }
    // Clicks into the edit field as a user does and returns the widget the keyboard then reaches.
    QWidget* clickIntoEdit()
    {
        // A real click sets the focus as a user would. If no widget gets the focus, the check
        // flags it and the inner line edit is used instead.
        QTest::mouseClick(panel.LineEdit()->lineEdit(), Qt::LeftButton);
        QWidget* focus = QApplication::focusWidget();
        EXPECT_NE(focus, nullptr);
        return focus ? focus : panel.LineEdit()->lineEdit();
    }
    // Types a line over what is there and ends it with Return (or keypad Enter).
    void typeLine(const QString& text, bool keypadEnter = false)
    {
        QWidget* focus = clickIntoEdit();
        // The text stays after a send, so everything is selected and the new line types over it.
        panel.LineEdit()->lineEdit()->selectAll();
        QTest::keyClicks(focus, text);
        if (keypadEnter)
            QTest::keyClick(focus, Qt::Key_Enter, Qt::KeypadModifier);
        else
            QTest::keyClick(focus, Qt::Key_Return);
    }
};
} // namespace

TEST(LineEditor, HistoryRulesAndEnter)
{
    PanelFixture f;
    EXPECT_EQ(f.panel.LineEdit()->lineEdit()->placeholderText(), "enter text line to send");
    f.typeLine("abc");
    f.typeLine("abc", true);
    f.typeLine("ABC");
    EXPECT_EQ(f.sent, (QStringList{"abc", "abc", "ABC"}));
    // All three lines are sent, but the history keeps "abc" once. It is case-sensitive ("ABC" is
    // separate) and lists the newest first.
    EXPECT_EQ(f.panel.History(), (QStringList{"ABC", "abc"}));
    EXPECT_EQ(f.panel.LineEdit()->count(), 2);
    EXPECT_EQ(f.panel.Text(), "ABC"); // the text stays, with no line break added
    // Each sent line asks once to return the focus to the terminal.
    EXPECT_EQ(f.focusCalls, 3);

    // a blank line is neither sent nor kept
    f.typeLine("   ");
    EXPECT_EQ(f.sent.size(), 3);
    EXPECT_EQ(f.panel.History(), (QStringList{"ABC", "abc"}));

    // not trimmed when sent
    f.typeLine(" 1 2 + . ");
    // Leading and trailing spaces go out and into the history unchanged.
    EXPECT_EQ(f.sent.last(), " 1 2 + . ");
    EXPECT_EQ(f.panel.History().first(), " 1 2 + . ");

    // not connected: "Send" is disabled and Enter does nothing
    f.connected = false;
    f.typeLine("WORDS");
    // Sent still holds four lines: nothing goes out while disconnected.
    EXPECT_EQ(f.sent.size(), 4);
    EXPECT_FALSE(f.panel.SendAct()->isEnabled());
    f.connected = true;
    // Actions are not re-evaluated by themselves when `connected` changes, so UpdateActions is
    // called. An empty text then disables "Send" again.
    f.panel.UpdateActions();
    EXPECT_TRUE(f.panel.SendAct()->isEnabled());
    f.panel.SetText("");
    EXPECT_FALSE(f.panel.SendAct()->isEnabled());

    // Up and Down step through the history, newest first
    QWidget* edit = f.clickIntoEdit();
    // Clearing the current index makes Down start at the newest history entry: first " 1 2 + . ",
    // then "ABC".
    f.panel.LineEdit()->setCurrentIndex(-1);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(f.panel.Text(), " 1 2 + . ");
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(f.panel.Text(), "ABC");
}

TEST(LineEditor, HistoryButtonEditsTheListThroughTheDialog)
{
    PanelFixture f;
    TQuickEditSettingsDlg dlg;
    // The panel opens this dialog instance for its history command.
    f.panel.SetEditDialog(&dlg);
    f.panel.SetHistory({"one", "two", "three"});

    // "Save changes" -> No leaves the history as it was
    QTimer::singleShot(0, [&] {
        dlg.List()->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
        dlg.DeleteButton()->click();
        dlg.close();
    });
    {
        // Scoped so that it stops answering before the next step.
        MessageBoxAnswerer answer(QMessageBox::No);
        f.panel.HistroyAct()->trigger();
        EXPECT_EQ(answer.texts(), QStringList{"Save changes"});
    }
    // Answering No discards the deletion of "two".
    EXPECT_EQ(f.panel.History(), (QStringList{"one", "two", "three"}));

    // "Done" takes the list
    QTimer::singleShot(0, [&] {
        // Inserting at row 2 puts "2.5" before "three". "Done" takes the list into both the
        // history and the combo box's items.
        dlg.List()->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
        dlg.InsertButton()->click();
        QTest::keyClicks(dlg.EditField(), "2.5");
        QTest::keyClick(dlg.EditField(), Qt::Key_Return);
        dlg.DoneButton()->click();
    });
    f.panel.HistroyAct()->trigger();
    EXPECT_EQ(f.panel.History(), (QStringList{"one", "two", "2.5", "three"}));
    EXPECT_EQ(f.panel.LineEdit()->itemText(2), "2.5");
}
