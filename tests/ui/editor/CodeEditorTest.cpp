// The Code Editor page driven as a user drives it: commands through their actions and short-cuts,
// keys to the focused widget, files in a temporary folder.
#include "EditorFixture.h"

#include "blocks/BlockManager.h"
#include "blocks/TextToBlock.h"

#include "UiHelpers.h"
#include "editor/CompletionList.h"
#include "editor/EditPairsDlg.h"
#include "editor/FindReplace.h"
#include "editor/ForthLexer.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestra;
using namespace kestra::test;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    // ASSERT_TRUE in a void helper returns only from the helper on failure; the calling test keeps
    // running.
    QFile f(path);
    // Truncate drops any older, longer content at the same path.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

int styleAt(QsciScintilla* e, int line, int index)
{
    // Turns the line and index into a document position for the style query.
    const long pos = e->positionFromLineIndex(line, index);
    // Colours from position 0 to the end (-1), so the style read next is current and not a
    // leftover from an older colouring pass.
    e->SendScintilla(QsciScintilla::SCI_COLOURISE, 0L, -1L);
    return int(e->SendScintilla(QsciScintilla::SCI_GETSTYLEAT, pos));
}

} // namespace

TEST(CodeEditorPage, OpenEditSaveWithCompanions)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("demo.forth");
    // UTF-8 with a byte-order mark, LF line ends; a stack comment and a word used before its definition.
    writeFile(source, "\xEF\xBB\xBF"
                      "3 SQUARE .\n: SQUARE ( n -- n*n ) DUP * ;   \n\\ caf\xC3\xA9\n");
    // The .pairs companion has a CRLF line end; it loads as one word without the line end.
    writeFile(source + ".pairs", "CONSTMAKER\r\n");

    EditorWindow e;
    // openAnswer is the path the fixture's open dialog returns.
    e.openAnswer = source;
    ASSERT_TRUE(e.run("EditorOpenFileAct"));
    // Trailing spaces on the second line survive loading.
    EXPECT_EQ(e.module->Lines(),
              (QStringList{"3 SQUARE .", ": SQUARE ( n -- n*n ) DUP * ;   ", "\\ caf\u00e9"}));
    EXPECT_EQ(e.module->CodeEditCurrentFileName, source);
    EXPECT_EQ(e.module->CodeEditPairedWordsList, QStringList{"CONSTMAKER"});
    EXPECT_EQ(e.w->StatusPanel("EditorFileName")->text(), source);
    EXPECT_FALSE(e.module->IsModified());
    // The scan ran on opening: SQUARE is the document's own word, also before its definition.
    EXPECT_TRUE(e.module->Lexer()->Highlighter().LocalWords().contains("SQUARE"));
    // Index 2 falls inside SQUARE on the first line, where the word is used before its definition
    // and is still styled as a local symbol.
    EXPECT_EQ(styleAt(e.editor(), 0, 2), TForthLexer::SymbolStyle);
    EXPECT_EQ(styleAt(e.editor(), 1, 0), TForthLexer::KeyStyle);
    EXPECT_EQ(styleAt(e.editor(), 1, 9), TForthLexer::KeyStyle);      // "("
    EXPECT_EQ(styleAt(e.editor(), 1, 14), TForthLexer::CommentStyle); // "-- n*n )"
    EXPECT_EQ(styleAt(e.editor(), 1, 23), TForthLexer::KeyStyle);     // DUP
    EXPECT_EQ(styleAt(e.editor(), 2, 4), TForthLexer::CommentStyle);  // after a multi-byte character
    // The leading "3" is styled as a number.
    EXPECT_EQ(styleAt(e.editor(), 0, 0), TForthLexer::NumberStyle);

    // Save is disabled while the freshly opened document is unmodified.
    EXPECT_FALSE(e.w->Action("EditorSaveFileAct")->isEnabled());
    // Ctrl+End goes to the end of the document, and Return starts a fourth line.
    e.key(Qt::Key_End, Qt::ControlModifier);
    e.key(Qt::Key_Return);
    e.type(": CUBE DUP SQUARE * ;");
    EXPECT_TRUE(e.module->IsModified());
    e.module->RefreshStatus();
    EXPECT_EQ(e.w->StatusPanel("EditorModified")->text(), "*");
    EXPECT_EQ(e.w->StatusPanel("EditorLine")->text(), "4");
    // The typed text ": CUBE DUP SQUARE * ;" is 21 characters, so the caret sits at column 22 when
    // counting from 1.
    EXPECT_EQ(e.w->StatusPanel("EditorColumn")->text(), "22");
    // The 1700 ms scan after the last change finds the new word.
    EXPECT_TRUE(
        waitUntil([&] { return e.module->Lexer()->Highlighter().LocalWords().contains("CUBE"); }, 4000));

    // Actions are updated first, because the Ctrl+S shortcut of a disabled action does nothing.
    e.w->UpdateActions();
    e.key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(e.module->IsModified());
    EXPECT_TRUE(e.saveDialogs.isEmpty()); // a named document saves without asking
    // Saving drops the byte-order mark and the trailing spaces, ends every line with CRLF, and
    // writes é as the single byte E9.
    EXPECT_EQ(fileBytes(source), QByteArray("3 SQUARE .\r\n: SQUARE ( n -- n*n ) DUP * ;\r\n\\ caf\xE9\r\n"
                                            ": CUBE DUP SQUARE * ;\r\n"));
    // With paired words present, the companion is written again with the same contents.
    EXPECT_EQ(fileBytes(source + ".pairs"), QByteArray("CONSTMAKER\r\n"));

    // Without paired words the companion goes away on the next save.
    e.module->CodeEditPairedWordsList.clear();
    // One typed space gives the save a change to write.
    e.type(" ");
    ASSERT_TRUE(e.run("EditorSaveFileAct"));
    EXPECT_FALSE(QFileInfo::exists(source + ".pairs"));
    EXPECT_TRUE(QFileInfo::exists(source));

    // Save As under a new name; the file panel follows.
    e.saveAnswer = dir.filePath("copy.f");
    ASSERT_TRUE(e.run("EditorSaveAsFileAct"));
    // saveDialogs records the name the dialog offered, which is the current file's name.
    EXPECT_EQ(e.saveDialogs.last(), "demo.forth");
    EXPECT_EQ(e.w->StatusPanel("EditorFileName")->text(), dir.filePath("copy.f"));
    // The copy has the same bytes as the last save of the original.
    EXPECT_EQ(fileBytes(dir.filePath("copy.f")), fileBytes(source));
    EXPECT_TRUE(e.errors.isEmpty()) << e.errors.join('\n').toStdString();
}

TEST(CodeEditorPage, AFailedSaveKeepsTheFileAndTheChanges)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("keep.forth");
    writeFile(source, "OLD\r\n");
    EditorWindow e;
    e.openAnswer = source;
    ASSERT_TRUE(e.run("EditorOpenFileAct"));
    e.key(Qt::Key_End, Qt::ControlModifier);
    e.type(QString(200, QChar(u'x')));
    // The 64-byte limit is far below the 200 typed characters, so the write fails; the action
    // itself still runs and reports true.
    const bool saved = withFileSizeLimit(64, [&] { return e.run("EditorSaveFileAct"); });
    EXPECT_TRUE(saved);
    ASSERT_EQ(e.errors.size(), 1);
    // The single error names the file and says it is too large.
    EXPECT_TRUE(e.errors[0].contains(source)) << e.errors[0].toStdString();
    EXPECT_TRUE(e.errors[0].contains("large")) << e.errors[0].toStdString();
    // The original contents stay on disk, and the document stays modified, so the changes are not
    // lost.
    EXPECT_EQ(fileBytes(source), QByteArray("OLD\r\n"));
    EXPECT_TRUE(e.module->IsModified());
    // No leftover file is beside the original in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.forth"});
}

TEST(CodeEditorPage, DiscardQuestionYesNoCancel)
{
    QTemporaryDir dir;
    EditorWindow e;
    e.type("DUP");
    ASSERT_TRUE(e.module->IsModified());
    {
        // Cancel on the discard question leaves the text as it was.
        MessageBoxAnswerer answer(QMessageBox::Cancel);
        ASSERT_TRUE(e.run("EditorNewAct"));
        EXPECT_EQ(answer.texts(), QStringList{TCodeEditorModule::kDiscardQuestion});
        EXPECT_EQ(e.editor()->text(), "DUP");
    }
    {
        // Yes on an unnamed document shows the save dialog; cancelling it stops the action.
        MessageBoxAnswerer answer(QMessageBox::Yes);
        // An empty saveAnswer stands for cancelling the save dialog.
        e.saveAnswer.clear();
        ASSERT_TRUE(e.run("EditorNewAct"));
        EXPECT_EQ(e.saveDialogs.size(), 1);
        EXPECT_EQ(e.editor()->text(), "DUP");
        EXPECT_TRUE(e.module->IsModified());
        // Named in the dialog: saved, then cleared.
        e.saveAnswer = dir.filePath("yes.forth");
        ASSERT_TRUE(e.run("EditorNewAct"));
        // The saved file ends its only line with CRLF.
        EXPECT_EQ(fileBytes(dir.filePath("yes.forth")), QByteArray("DUP\r\n"));
        EXPECT_EQ(e.editor()->text(), "");
        EXPECT_EQ(e.module->CodeEditCurrentFileName, "");
        // "(none)" is the file panel's text for an unnamed document.
        EXPECT_EQ(e.w->StatusPanel("EditorFileName")->text(), "(none)");
    }
    e.type("SWAP");
    {
        // No discards without saving: one question, then an empty, unmodified document.
        MessageBoxAnswerer answer(QMessageBox::No);
        ASSERT_TRUE(e.run("EditorNewAct"));
        EXPECT_EQ(answer.count(), 1);
        EXPECT_EQ(e.editor()->text(), "");
        EXPECT_FALSE(e.module->IsModified());
    }
    // The window's close asks too; Cancel keeps it open.
    e.type("OVER");
    {
        MessageBoxAnswerer answer(QMessageBox::Cancel);
        // Closing asks the same question; with Cancel, the close does not complete.
        e.w->close();
        EXPECT_EQ(answer.count(), 1);
        EXPECT_FALSE(e.w->CloseCompleted());
        EXPECT_TRUE(e.w->isVisible());
    }
}

TEST(CodeEditorPage, FindPanelForwardsAndBackwards)
{
    EditorWindow e;
    // The second line "x AB ab" has 7 characters, so (1, 7) puts the caret at its end.
    e.editor()->setText("ab x ab\nx AB ab");
    e.editor()->setCursorPosition(1, 7);
    ASSERT_TRUE(e.run("EditorFindAct"));
    TFindPanel* panel = e.module->FindPanel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), panel->FindEdit);
    e.type("ab");
    panel->Backwards->setChecked(true);
    // From the end backwards: the last "ab", then the one before it (not the same one again),
    // and "AB" only when the case does not matter.
    e.key(Qt::Key_Return);
    EXPECT_EQ(e.editor()->selectedText(), "ab");
    int l1, i1, l2, i2;
    e.editor()->getSelection(&l1, &i1, &l2, &i2);
    EXPECT_EQ(std::pair(l1, i1), std::pair(1, 5));
    e.key(Qt::Key_Return);
    e.editor()->getSelection(&l1, &i1, &l2, &i2);
    // The next backward match is "AB" at (1, 2), found because the case is ignored so far.
    EXPECT_EQ(std::pair(l1, i1), std::pair(1, 2));
    EXPECT_EQ(e.module->fCodeEditLastSearchResult, 1);
    // With the case on, the selected "AB" is no match to step past: the search stays inside the
    // selection and fails; from a plain caret it finds the lower-case one before.
    panel->MatchCase->setChecked(true);
    e.key(Qt::Key_Return);
    EXPECT_EQ(e.beeps, 1);
    // A plain caret at (1, 2), just before "AB"; backwards with the case on, the search reaches
    // "ab" at (0, 5) on the first line.
    e.editor()->setCursorPosition(1, 2);
    e.key(Qt::Key_Return);
    e.editor()->getSelection(&l1, &i1, &l2, &i2);
    EXPECT_EQ(std::pair(l1, i1), std::pair(0, 5));
    // Forwards from the selection at (0, 5), the search skips "AB" and stops at "ab" at (1, 5).
    panel->Backwards->setChecked(false);
    e.key(Qt::Key_Return);
    e.editor()->getSelection(&l1, &i1, &l2, &i2);
    EXPECT_EQ(std::pair(l1, i1), std::pair(1, 5));
    EXPECT_EQ(e.beeps, 1);
    e.key(Qt::Key_Return); // nothing after the last: a beep
    EXPECT_EQ(e.beeps, 2);
    EXPECT_EQ(e.module->fCodeEditLastSearchResult, 0);
    // After a failed search, the last search string is still kept.
    EXPECT_EQ(e.module->fCodeEditLastSearchStr, "ab");
    // Whole words: "ab" inside "abc" does not count.
    panel->hide();
    e.editor()->setText("abc ab");
    e.editor()->setCursorPosition(0, 0);
    // The last search result is reset before calling Search directly.
    e.module->fCodeEditLastSearchResult = 0;
    EXPECT_TRUE(e.module->Search("ab", true, true, false));
    e.editor()->getSelection(&l1, &i1, &l2, &i2);
    // In "abc ab", index 4 is the standalone "ab" after "abc ".
    EXPECT_EQ(i1, 4);
    // Escape hides the panel and gives the editor the focus back.
    ASSERT_TRUE(e.run("EditorFindAct"));
    // Escape is sent to the focused find edit.
    e.key(Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), e.editor());
}

TEST(CodeEditorPage, ReplaceDialogForwards)
{
    EditorWindow e;
    // The caret goes back to the start so that the first match is the leading "a".
    e.type("a b a b a");
    e.editor()->setCursorPosition(0, 0);
    ASSERT_TRUE(e.run("EditorReplaceAct"));
    TReplaceDialog* d = e.module->ReplaceDialog();
    ASSERT_TRUE(d->isVisible());
    d->FindEdit->setText("a");
    d->ReplaceEdit->setText("XY");
    d->FindNextButton->click();
    EXPECT_EQ(e.editor()->selectedText(), "a");
    d->ReplaceButton->click(); // replaces the match it shows, and selects the next
    EXPECT_EQ(e.editor()->text(), "XY b a b a");
    int l1, i1, l2, i2;
    e.editor()->getSelection(&l1, &i1, &l2, &i2);
    // In "XY b a b a", the next "a" starts at index 5.
    EXPECT_EQ(i1, 5);
    d->ReplaceAllButton->click();
    // Replace All replaces the two "a"s that remain, which matches the recorded 2.
    EXPECT_EQ(e.editor()->text(), "XY b XY b XY");
    EXPECT_EQ(e.module->fCodeEditLastSearchResult, 2);
    // With no "a" left, Replace All beeps.
    d->ReplaceAllButton->click();
    EXPECT_EQ(e.beeps, 1);
    e.editor()->undo();
    // One undo removes all of Replace All's changes together, which leaves the text as it was
    // after the single Replace.
    EXPECT_EQ(e.editor()->text(), "XY b a b a"); // Replace All is one undo step
    d->close();
}

TEST(CodeEditorPage, IndentAndOutdentByOneColumn)
{
    EditorWindow e;
    e.w->Options.EditorTabSize = 4;
    // ApplyOptions pushes the tab size of 4 into the editor.
    e.w->ApplyOptions();
    e.showPage();
    e.editor()->setText("one\ntwo\nthree");
    e.editor()->setSelection(0, 1, 1, 2);
    e.key(Qt::Key_F7);
    EXPECT_EQ(e.module->Lines(), (QStringList{" one", " two", "three"}));
    e.key(Qt::Key_F7);
    EXPECT_EQ(e.module->Lines(), (QStringList{"  one", "  two", "three"}));
    e.key(Qt::Key_F8);
    EXPECT_EQ(e.module->Lines(), (QStringList{" one", " two", "three"}));
    // Indenting moves one column at a time, while the tab width stays 4.
    EXPECT_EQ(e.editor()->tabWidth(), 4);
    // Tabs typed become spaces of the tab width.
    e.editor()->setCursorPosition(2, 0);
    // A Tab at the start of "three" becomes four spaces, one tab width.
    e.key(Qt::Key_Tab);
    EXPECT_EQ(e.module->Lines().last(), "    three");
    // Auto indent: a new line takes the indent of the one above; off, it does not.
    e.key(Qt::Key_End);
    e.key(Qt::Key_Return);
    e.type("x");
    // The new line takes the four-space indent of "    three".
    EXPECT_EQ(e.module->Lines().last(), "    x");
    // The action toggles auto indent off.
    ASSERT_TRUE(e.run("AutoIndentAct"));
    EXPECT_FALSE(e.w->Action("AutoIndentAct")->isChecked());
    e.key(Qt::Key_Return);
    e.type("y");
    EXPECT_EQ(e.module->Lines().last(), "y");
}

TEST(CodeEditorPage, CompletionOffersBaseWordsWithDescriptions)
{
    EditorWindow e;
    TCompletionList* list = e.module->Completion();
    EXPECT_TRUE(e.module->WordList.InsertList.contains("DUP"));
    e.type("1 DU");
    // Ctrl+Space after "DU" opens the list for that prefix.
    e.key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(list->isVisible());
    // The list is three quarters of the window wide; focus stays in the editor, so typing goes on
    // there.
    EXPECT_EQ(list->width(), e.w->width() * 3 / 4);
    EXPECT_EQ(QApplication::focusWidget(), e.editor());
    EXPECT_EQ(list->CurrentWord(), "DUMP");
    QString word, description;
    // Finds the DUP entry and splits its display text, stored under UserRole + 1, into the word
    // and its stack description.
    for (int i = 0; i < list->List()->count(); ++i)
        if (list->List()->item(i)->text() == "DUP")
            TCompletionList::SplitDisplayText(list->List()->item(i)->data(Qt::UserRole + 1).toString(), &word,
                                              &description);
    EXPECT_EQ(word, "DUP");
    EXPECT_EQ(description, "( x -- x x )");
    // Typing narrows the list (with case); Enter completes.
    e.type("P");
    // After "P", only DUP matches "DUP"; the list updates asynchronously, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return list->Count() == 1; }));
    // Enter completes the word and closes the list.
    e.key(Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(e.editor()->text(), "1 DUP");
    // Lower case matches nothing: no list.
    e.type(" du");
    e.key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(list->isVisible());
    // "." opens the list after 4000 ms.
    e.type(" ");
    e.type(".");
    // Typing "." starts the 4000 ms completion timer; waiting up to 6000 ms leaves room for it to
    // fire.
    EXPECT_TRUE(e.module->CompletionTimer.isActive());
    EXPECT_EQ(e.module->CompletionTimer.interval(), 4000);
    EXPECT_TRUE(waitUntil([&] { return list->isVisible(); }, 6000));
    e.key(Qt::Key_Down);
    // Down then Tab completes the "." to ".\"".
    e.key(Qt::Key_Tab);
    EXPECT_EQ(e.editor()->text(), "1 DUP du .\"");
}

TEST(CodeEditorPage, PairedWordsDialog)
{
    EditorWindow e;
    TEditPairsForm* form = e.module->PairsForm();
    // Paired words cannot be edited on an empty document.
    EXPECT_FALSE(e.w->Action("EditorEditPairedWordsAct")->isEnabled());
    e.type("CONSTMAKER TEN");
    // Clearing the modified flag lets the later checks show whether the dialog's result changed
    // the document.
    e.module->SetModified(false);
    e.module->CodeEditPairedWordsList = {"B"};
    bool answer = true;
    // RunPairsDialog is replaced so the test drives the form itself and returns answer as the
    // dialog's result.
    e.module->RunPairsDialog = [&](TEditPairsForm& f) {
        f.show();
        f.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        f.WordEdit->setFocus();
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == f.WordEdit; }));
        QTest::keyClicks(QApplication::focusWidget(), "b");
        EXPECT_FALSE(f.AddButton->isEnabled()); // already there without regard to case
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTest::keyClicks(QApplication::focusWidget(), "CONSTMAKER");
        // The Insert key adds the typed word and clears the edit.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert);
        EXPECT_EQ(f.WordEdit->text(), "");
        QTest::keyClicks(QApplication::focusWidget(), "A");
        f.AddButton->click();
        EXPECT_EQ(f.Words(), (QStringList{"A", "B", "CONSTMAKER"})); // sorted
        // Remove stays disabled until a word is selected.
        EXPECT_FALSE(f.RemoveButton->isEnabled());
        f.WordList->setFocus();
        // Item 1 in the sorted list is "B", which Delete removes.
        f.WordList->item(1)->setSelected(true);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        EXPECT_EQ(f.Words(), (QStringList{"A", "CONSTMAKER"}));
        f.hide();
        e.w->activateWindow(); // what a window manager does when a dialog goes
        EXPECT_TRUE(QTest::qWaitForWindowActive(e.w.get()));
        return answer;
    };
    // With false, the form's edits are dropped: the list stays {"B"}, and the document stays
    // unmodified.
    answer = false;
    ASSERT_TRUE(e.run("EditorEditPairedWordsAct"));
    EXPECT_EQ(e.module->CodeEditPairedWordsList, QStringList{"B"});
    EXPECT_FALSE(e.module->IsModified());
    // With true, the form's list is taken over, and the document is marked modified.
    answer = true;
    ASSERT_TRUE(e.run("EditorEditPairedWordsAct"));
    EXPECT_EQ(e.module->CodeEditPairedWordsList, (QStringList{"A", "CONSTMAKER"}));
    EXPECT_TRUE(e.module->IsModified());
    EXPECT_EQ(form->windowTitle(), "Edit Paired Words");
    EXPECT_FALSE(TEditPairsForm::ListChanged({"A"}, {"A"}));
    // ListChanged compares with the case, although Add treated "b" and "B" as the same word.
    EXPECT_TRUE(TEditPairsForm::ListChanged({"A"}, {"a"}));
}

TEST(CodeEditorPage, EnablingRules)
{
    EditorWindow e;
    // On an empty, unnamed document, only these three commands are enabled.
    e.w->UpdateActions();
    for (const char* name : {"EditorNewAct", "EditorSaveFileAct", "EditorSaveAsFileAct", "EditorFindAct",
                             "EditorTransToBlockEditAct", "EditorLoadFromFtpAct", "EditorSaveToFtpAct"})
        EXPECT_FALSE(e.w->Action(name)->isEnabled()) << name;
    for (const char* name : {"EditorOpenFileAct", "UpdateLocalWordsAct", "AutoIndentAct"})
        EXPECT_TRUE(e.w->Action(name)->isEnabled()) << name;
    e.type("X");
    e.w->UpdateActions();
    for (const char* name : {"EditorNewAct", "EditorSaveFileAct", "EditorSaveAsFileAct", "EditorFindAct",
                             "EditorReplaceAct", "EditorUndoAct", "EditIndentLinesAct", "EditorSelectAllAct",
                             "EditorTransToBlockEditAct", "EditorEditPairedWordsAct"})
        EXPECT_TRUE(e.w->Action(name)->isEnabled()) << name;
    EXPECT_EQ(e.w->Action("EditorTransToBlockEditAct")->text(), "Transform To Block Editor");
    EXPECT_EQ(e.w->Action("UpdateLocalWordsAct")->text(), "Update Lacal Words");
    // Paste answers to two shortcuts.
    EXPECT_EQ(e.w->Action("EditorPasteAct")->shortcuts().size(), 2);
    // On the terminal page the editing commands rest.
    e.w->PageControl->setCurrentWidget(e.w->TerminalPage);
    e.w->UpdateActions();
    for (const char* name : {"EditorUndoAct", "EditorFindAct", "EditIndentLinesAct", "EditorCopyAct"})
        EXPECT_FALSE(e.w->Action(name)->isEnabled()) << name;
    // Save stays enabled on the terminal page, since the typed "X" is still unsaved.
    EXPECT_TRUE(e.w->Action("EditorSaveFileAct")->isEnabled());
}

TEST(CodeEditorPage, HighlightingOffUsesSystemColours)
{
    EditorWindow e;
    e.type("DUP 12 ( c )");
    TForthLexer* lexer = e.module->Lexer();
    // With highlighting on, the colours come from the options, and comments are italic.
    EXPECT_EQ(lexer->color(TForthLexer::KeyStyle), ColorFromOption(e.w->Options.EditorBaseWordColor));
    EXPECT_TRUE(lexer->font(TForthLexer::CommentStyle).italic());
    EXPECT_FALSE(lexer->font(TForthLexer::KeyStyle).bold());
    EXPECT_EQ(lexer->paper(TForthLexer::KeyStyle), ColorFromOption(e.w->Options.EditorBgColor));
    e.w->Options.EditorUseSyntaxHighlighting = false;
    e.w->ApplyOptions();
    // With highlighting off, the lexer takes the palette's text and base colours.
    EXPECT_EQ(lexer->color(TForthLexer::KeyStyle), QApplication::palette().color(QPalette::Text));
    EXPECT_EQ(lexer->paper(TForthLexer::KeyStyle), QApplication::palette().color(QPalette::Base));
    EXPECT_FALSE(lexer->font(TForthLexer::CommentStyle).italic());
    // Everything is colourised in the default style, including the leading "DUP".
    EXPECT_EQ(styleAt(e.editor(), 0, 0), TForthLexer::DefaultStyle);
}

TEST(CodeEditorPage, BlockFileRewrittenOnEverySave)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("demo.forth");
    EditorWindow e;
    e.w->Options.EditSyncCodeEditorSaves = true;
    // Caption blocks set to 0, so the code starts in the first block.
    e.w->Options.EditorCaptionBlocks = 0;
    e.type(": SQUARE ( n -- n*n ) DUP * ;");
    e.saveAnswer = source;
    ASSERT_TRUE(e.run("EditorSaveFileAct"));
    QByteArray blk = fileBytes(source + ".blk");
    // The short text fits in one 1024-byte block.
    ASSERT_EQ(blk.size(), 1024);
    // The stack comment is dropped in the block text.
    EXPECT_TRUE(blk.startsWith(": SQUARE DUP * ; "));
    // The result is byte for byte what ConvertTextToBlocks makes from the saved file with default
    // flags.
    EXPECT_EQ(blk, ConvertTextToBlocks(QString(), fileBytes(source), TTextToBlockFlags{}, {}));

    e.type(" 2 SQUARE");
    ASSERT_TRUE(e.run("EditorSaveFileAct"));
    EXPECT_TRUE(fileBytes(source + ".blk").startsWith(": SQUARE DUP * ; 2 SQUARE "));

    // With the option off the old block file stays as it was.
    e.w->Options.EditSyncCodeEditorSaves = false;
    e.type(" 3");
    ASSERT_TRUE(e.run("EditorSaveFileAct"));
    // The old text followed by padding shows that the typed " 3" never reached the block file.
    EXPECT_TRUE(fileBytes(source + ".blk").startsWith(": SQUARE DUP * ; 2 SQUARE  "));
}

TEST(CodeEditorPage, LocalWordsComeFromTheConversion)
{
    EditorWindow e;
    // The NOTME words sit inside a paren comment and a backslash comment, and "CHAR :" uses ":" as
    // an argument, so B is not defined; C is still defined across the line break.
    e.editor()->setText("( : NOTME ) \\ : NOTME2\n: A ; CHAR : B ; : C\n;");
    ASSERT_TRUE(e.run("UpdateLocalWordsAct"));
    const QSet<QString> words = e.module->Lexer()->Highlighter().LocalWords();
    EXPECT_EQ(words, (QSet<QString>{"A", "C"}));
}

TEST(CodeEditorPage, TransformAndPageSyncFillTheBlockManager)
{
    QTemporaryDir dir;
    // The raw pointer is kept before ownership moves into the window.
    auto blocks = std::make_unique<TBlockManagerModule>();
    TBlockManagerModule* manager = blocks.get();
    EditorWindow e(FeatureModules(std::move(blocks)));
    const QString source = dir.filePath("demo.forth");
    // With sync off, only the explicit Transform command fills the Block Manager.
    e.w->Options.EditSyncBlockEditor = false;
    e.type(": SQUARE DUP * ;");
    e.saveAnswer = source;
    ASSERT_TRUE(e.run("EditorSaveFileAct"));
    ASSERT_TRUE(e.run("EditorTransToBlockEditAct"));
    EXPECT_EQ(manager->Document.BlockEditCurrentFileName, source + ".blk");
    // One block shows as 16 lines.
    ASSERT_EQ(manager->Document.LineCount(), 16);
    EXPECT_EQ(manager->Document.BlockEditData[0].trimmed(), ": SQUARE DUP * ;");
    EXPECT_EQ(e.w->StatusPanel("BlockFileName")->text(), source + ".blk");

    // With the sync option on, showing the Block Manager page converts the current text again.
    e.w->Options.EditSyncBlockEditor = true;
    e.key(Qt::Key_End, Qt::ControlModifier);
    e.type(" 7 SQUARE");
    // No answers the block editor's discard question, if it asks.
    MessageBoxAnswerer discardBlocks(QMessageBox::No); // the block editor's own question, if it asks
    // Switching to the Block Manager page triggers the conversion of the current text.
    e.w->PageControl->setCurrentWidget(e.w->findChild<QWidget*>("BlockManagerPage"));
    EXPECT_TRUE(waitUntil([&] {
        return !manager->Document.BlockEditData.isEmpty() &&
               manager->Document.BlockEditData[0].trimmed() == ": SQUARE DUP * ; 7 SQUARE";
    }));
}

// Without a screen reader the editor asks only for the notices sent before a change and answers
// accessibility queries plainly (the component's own would count the document's characters at
// every keystroke); typing still counts as a change. A screen reader starting gets the component's
// own interface and every change report; stopping narrows the reports again.
TEST(CodeEditorPage, ChangeReportsAndAccessibilityFollowTheScreenReader)
{
    ASSERT_FALSE(QAccessible::isActive());
    EditorWindow e;
    QsciScintilla* ed = e.editor();
    // Reads which modification notices the editor component currently sends.
    auto mask = [&] { return ed->SendScintilla(QsciScintilla::SCI_GETMODEVENTMASK); };
    const long beforeOnly = QsciScintilla::SC_MOD_BEFOREINSERT | QsciScintilla::SC_MOD_BEFOREDELETE;
    // Stops LocalWordsTimer, types, and reports whether the timer is running again, which means
    // the edit was seen as a change.
    auto typedCountsAsAChange = [&](const QString& text) {
        e.module->LocalWordsTimer.stop();
        e.type(text);
        return e.module->LocalWordsTimer.isActive();
    };

    EXPECT_EQ(mask(), beforeOnly);
    QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(ed);
    ASSERT_NE(plain, nullptr);
    // Without a screen reader, the editor's interface has no text interface.
    EXPECT_EQ(plain->textInterface(), nullptr);
    EXPECT_TRUE(typedCountsAsAChange(": A ;"));
    e.key(Qt::Key_Backspace);
    EXPECT_TRUE(e.module->LocalWordsTimer.isActive()) << "a deletion is a change too";

    // Turns accessibility on as a screen reader starting would.
    QAccessible::setActive(true);
    // Once active, every modification notice is requested.
    EXPECT_EQ(mask(), long(QsciScintilla::SC_MODEVENTMASKALL));
    QAccessibleInterface* full = QAccessible::queryAccessibleInterface(ed);
    ASSERT_NE(full, nullptr);
    // The component's own interface now provides text access.
    EXPECT_NE(full->textInterface(), nullptr);
    EXPECT_TRUE(typedCountsAsAChange(" B"));

    QAccessible::setActive(false);
    // Turning accessibility off narrows the notices back to the two before-change ones.
    EXPECT_EQ(mask(), beforeOnly);
    EXPECT_TRUE(typedCountsAsAChange(" C"));
    // Backspace removed the ";" from ": A ;", leaving ": A "; then " B" and " C" give ": A  B C".
    EXPECT_EQ(e.module->Lines(), QStringList{": A  B C"});
}
