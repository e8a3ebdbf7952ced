// The Block Manager page in the running main window (offscreen), driven as a user drives it: keys
// to the focused widget, the real "Insert Empty Block" dialog and the real discard question.
// Opening, editing in place, inserting a block, undoing and saving with the bytes on disk and the
// status panels checked; the discard question answered Yes, No and Cancel, also from the window's
// close; a failed save; the grid's colours; the code editor's hand-over; and the pictures.
#include "UiHelpers.h"

#include "blocks/BlockGrid.h"
#include "blocks/BlockManager.h"
#include "blocks/BlockTransferModule.h"
#include "blocks/InsertBlockDlg.h"
#include "shell/EditorLinks.h"
#include "shell/Unit1.h"

#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

// Lets googletest print QString values in failure messages as quoted text instead of raw bytes.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace kestra;
using kestra::test::MessageBoxAnswerer;
using kestra::test::waitUntil;

namespace {

// A code editor as the Block Manager sees it: a source with a name and paired words.
class TFakeCodeEditor : public TFeatureModule, public TCodeEditorSource {
public:
    // Plain fields the tests set directly; each override below just returns its field.
    QByteArray source;
    QString fileName;
    QStringList pairs;
    const char* Name() const override { return "CodeEditor"; }
    TCommandTable Commands() override { return {}; }
    TCloseTurn CloseTurn() const override { return ct_CodeEditor; }
    // A source counts only when non-empty, which the last part of the sync test relies on to offer
    // nothing to convert.
    bool HasSource() const override { return !source.isEmpty(); }
    QByteArray SourceBytes() const override { return source; }
    QString SourceFileName() const override { return fileName; }
    QStringList PairedWords() const override { return pairs; }
};

// Each line becomes Latin-1 padded with spaces to 64 bytes, with no line ends: {"L0","L1"} gives
// 128 bytes, "L0" followed by 62 spaces, then "L1" and 62 spaces; a longer line is not cut.
QByteArray blockImage(const QStringList& lines)
{
    QByteArray image;
    for (const QString& l : lines)
        image += l.toLatin1().leftJustified(64, ' ');
    return image;
}

// numbered(3) gives {"L0", "L1", "L2"}, so a line's text names its original index.
QStringList numbered(int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << QStringLiteral("L%1").arg(i);
    return l;
}

constexpr auto readAll = &test::readFileBytes;
constexpr auto writeFile = &test::writeFileBytes;

// blocks and code are handed to the window inside unique_ptrs, so the test keeps plain pointers to
// objects it no longer deletes itself; dir holds every file a test writes.
struct Window {
    TBlockManagerModule* blocks = new TBlockManagerModule;
    TFakeCodeEditor* code = new TFakeCodeEditor;
    std::unique_ptr<TKestraTerminal> w;
    QStringList errors;
    QTemporaryDir dir;

    explicit Window(bool withCodeEditor = false)
    {
        if (withCodeEditor) {
            w = std::make_unique<TKestraTerminal>(FeatureModules(std::unique_ptr<TBlockManagerModule>(blocks),
                                                                 std::make_unique<TBlockTransferModule>(),
                                                                 std::unique_ptr<TFakeCodeEditor>(code)));
        } else {
            // Without a code editor the fake is deleted before any window sees it and code becomes
            // null for that test.
            delete code;
            code = nullptr;
            w = std::make_unique<TKestraTerminal>(FeatureModules(std::unique_ptr<TBlockManagerModule>(blocks),
                                                                 std::make_unique<TBlockTransferModule>()));
        }
        // Errors the window reports are collected here for the tests to read; the destructor
        // resets the sink so a later test cannot write into a destroyed Window.
        TKestraTerminal::ErrorSink() = [this](const QString& m) { errors.append(m); };
        w->show();
        w->activateWindow();
        (void)QTest::qWaitForWindowActive(w.get());
    }
    ~Window()
    {
        // Only a window still shown is closed; a test may already have closed it itself.
        if (w && w->isVisible()) {
            blocks->Document.BlockEditUndoList.clear(); // nothing to ask about at the end
            w->close();
        }
        TKestraTerminal::ErrorSink() = nullptr;
    }
    void showPage()
    {
        QWidget* page = w->findChild<QWidget*>(QStringLiteral("BlockManagerPage"));
        ASSERT_NE(page, nullptr);
        // The page is chosen by its object name, and the grid must then hold the focus within 5 s
        // before any key is sent.
        w->PageControl->setCurrentIndex(w->PageControl->indexOf(page));
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == blocks->Grid(); }, 5000));
    }
    // Offscreen there is no window manager to give the window back its activation when a modal
    // box closes: do what it would.
    void activate()
    {
        if (QApplication::activeWindow() != w.get()) {
            w->activateWindow();
            (void)QTest::qWaitForWindowActive(w.get());
        }
    }
    // Keys go to whichever widget holds the focus, the grid or its line editor, as a user's keys
    // would.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        activate();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(k), mods);
    }
    void type(const QString& text)
    {
        activate();
        // Unlike key(), no null check: a missing focus widget shows up as typed text that never
        // arrives.
        QTest::keyClicks(QApplication::focusWidget(), text);
    }
    QString panel(const char* name) const { return w->StatusPanel(QString::fromLatin1(name))->text(); }
    QStringList panels() const
    {
        QStringList texts;
        // The order of these names fixes the order of the expected lists in the tests: label,
        // current value and count for line and block, then block line and file name.
        for (const char* n : {"BlockLineLabel", "BlockLineNumber", "BlockLineCount", "BlockBlockLabel",
                              "BlockBlockNumber", "BlockBlockCount", "BlockBlockLineLabel", "BlockBlockLine",
                              "BlockFileNameLabel", "BlockFileName"})
            texts << panel(n);
        return texts;
    }
    bool enabled(const char* action)
    {
        // Actions are refreshed first, so the answer reflects the current state and not the last
        // time the window updated them.
        w->UpdateActions();
        return w->Action(QString::fromLatin1(action))->isEnabled();
    }
    void run(const char* action)
    {
        // A disabled action is refused, as a user could not trigger it either.
        ASSERT_TRUE(enabled(action)) << action;
        w->Action(QString::fromLatin1(action))->trigger();
    }
    QString openBlockFile(const QString& name, const QStringList& lines)
    {
        const QString path = dir.filePath(name);
        // The image is written before ChooseOpenFile is set to return its path, so the open action
        // reads it without showing a file dialog.
        writeFile(path, blockImage(lines));
        blocks->ChooseOpenFile = [path] { return path; };
        run("BlockEditOpenFileAct");
        return path;
    }
    // Answers the next "Insert Empty Block" with Enter on its focused button, recording the choice
    // it showed.
    void answerInsertDialog(int* shown)
    {
        // run() blocks inside the modal dialog, so the answer is scheduled beforehand and runs in
        // the dialog's own event loop; if the dialog is not visible within 5 s, *shown stays -1.
        QTimer::singleShot(50, [this, shown] {
            TInsertBlockWhereDlg* dlg = blocks->InsertBlockWhereDlg();
            if (!waitUntil([&] { return dlg->isVisible(); }, 5000))
                return;
            *shown = dlg->ItemIndex();
            QTest::keyClick(dlg, Qt::Key_Return);
        });
    }
};

} // namespace

TEST(BlockManagerWindow, OpensEditsInsertsUndoesAndSaves)
{
    Window win;
    win.showPage();
    // With no file open the counts show "--" and the file name "(none)".
    EXPECT_EQ(win.panels(), (QStringList{"Line:", "1", "--", "Block:", "1", "--", "Block Line:", "1",
                                         "File Name:", "(none)"}));
    EXPECT_TRUE(win.enabled("BlockEditInsertBlockAct"));
    EXPECT_FALSE(win.enabled("BlockEdSaveFileAct"));
    EXPECT_FALSE(win.enabled("BlockEditUploadFileAct"));

    const QString path = win.openBlockFile("twenty.blk", numbered(20));
    ASSERT_EQ(win.blocks->Document.LineCount(), 20);
    EXPECT_EQ(win.panels(),
              (QStringList{"Line:", "1", "20", "Block:", "1", "2", "Block Line:", "1", "File Name:", path}));
    EXPECT_TRUE(win.enabled("BlockEditUploadFileAct"));

    // Down twice, F2, add to the line, Enter.
    win.key(Qt::Key_Down);
    win.key(Qt::Key_Down);
    EXPECT_EQ(win.panel("BlockLineNumber"), "3");
    win.key(Qt::Key_F2);
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    EXPECT_FALSE(win.enabled("BlockEditUndoAct")); // nothing runs while a line is edited
    win.key(Qt::Key_End);
    win.type(" DUP");
    win.key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == win.blocks->Grid(); }));
    // Index 2 is the third line, reached from row 0 by the two Down keys.
    EXPECT_EQ(win.blocks->Document.BlockEditData.at(2), "L2 DUP");
    EXPECT_TRUE(win.enabled("BlockEdSaveFileAct"));

    // Escape leaves the line as it was and records nothing.
    const size_t undoEntries = win.blocks->Document.BlockEditUndoList.size();
    win.key(Qt::Key_F2);
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    win.type(" SWAP");
    win.key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == win.blocks->Grid(); }));
    EXPECT_EQ(win.blocks->Document.BlockEditData.at(2), "L2 DUP");
    EXPECT_EQ(win.blocks->Document.BlockEditUndoList.size(), undoEntries);

    // Insert Block with the dialog's preselected choice: after the current (whole) block.
    int shown = -1;
    win.answerInsertDialog(&shown);
    win.run("BlockEditInsertBlockAct");
    EXPECT_EQ(shown, int(ib_AfterCurrent));
    // Inserting after the current block adds a whole block of 16 empty lines: 20 + 16 = 36; they
    // take indexes 16 to 31, so the old L16 moves to index 32.
    ASSERT_EQ(win.blocks->Document.LineCount(), 36);
    EXPECT_EQ(win.blocks->Document.BlockEditData.at(16), "");
    EXPECT_EQ(win.blocks->Document.BlockEditData.at(32), "L16");
    EXPECT_EQ(win.panel("BlockLineCount"), "36");
    EXPECT_EQ(win.panel("BlockBlockCount"), "3");

    // Ins and Del on the grid, then Alt+Backspace takes each step back.
    win.key(Qt::Key_Insert);
    // Insert adds an empty line above the current row 2; Delete then removes that same empty line.
    EXPECT_EQ(win.blocks->Document.BlockEditData.mid(1, 3), (QStringList{"L1", "", "L2 DUP"}));
    win.key(Qt::Key_Delete);
    EXPECT_EQ(win.blocks->Document.BlockEditData.mid(1, 3), (QStringList{"L1", "L2 DUP", "L3"}));
    for (int i = 0; i < 3; ++i)
        win.key(Qt::Key_Backspace, Qt::AltModifier); // Delete Line, Insert Above, Insert Block
    // The three undos restore the original 20 lines; the fourth reverts the edited text as well.
    EXPECT_EQ(win.blocks->Document.LineCount(), 20);
    EXPECT_EQ(win.panel("BlockLineCount"), "20");
    EXPECT_EQ(win.blocks->Document.BlockEditData.at(2), "L2 DUP");
    win.key(Qt::Key_Backspace, Qt::AltModifier); // the edit
    EXPECT_EQ(win.blocks->Document.BlockEditData, numbered(20));
    EXPECT_FALSE(win.enabled("BlockEditUndoAct"));
    EXPECT_EQ(win.panel("BlockLineNumber"), "3"); // the row the undo touched

    // An undo far from the visible rows brings its row into view.
    win.key(Qt::Key_End, Qt::ControlModifier);
    win.key(Qt::Key_Insert);
    win.key(Qt::Key_Home, Qt::ControlModifier);
    win.key(Qt::Key_Backspace, Qt::AltModifier);
    {
        TBlockGrid* grid = win.blocks->Grid();
        EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualRect(grid->Model()->index(19, 1))));
        // The panel counts from 1, so row 19 shows as "20".
        EXPECT_EQ(win.panel("BlockLineNumber"), "20");
    }
    win.key(Qt::Key_Home, Qt::ControlModifier);
    win.key(Qt::Key_Down);
    win.key(Qt::Key_Down);

    // Edit again and save with Ctrl+S: the bytes on disk, not rounded up to blocks.
    win.key(Qt::Key_F2);
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    // Ctrl+A in the line editor selects its text, so the typed word replaces "L2" instead of being
    // appended.
    win.key(Qt::Key_A, Qt::ControlModifier);
    win.type(": SQUARE DUP * ;");
    win.key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == win.blocks->Grid(); }));
    win.key(Qt::Key_S, Qt::ControlModifier);
    QStringList expected = numbered(20);
    expected[2] = ": SQUARE DUP * ;";
    // 20 lines give 1280 bytes on disk, where two full blocks of 16 lines would give 2048.
    EXPECT_EQ(readAll(path), blockImage(expected));
    EXPECT_FALSE(win.blocks->Document.IsModified());
    EXPECT_FALSE(win.enabled("BlockEdSaveFileAct"));
    EXPECT_EQ(win.panels(),
              (QStringList{"Line:", "3", "20", "Block:", "1", "2", "Block Line:", "3", "File Name:", path}));
    EXPECT_TRUE(win.errors.isEmpty()) << win.errors.join('\n').toStdString();
}

TEST(BlockManagerWindow, CopiesAndPastesLinesThroughTheClipboard)
{
    Window win;
    win.showPage();
    win.openBlockFile("five.blk", numbered(5));
    win.key(Qt::Key_Down);
    // Down moves to row 1 and Shift+Down extends the selection to row 2.
    win.key(Qt::Key_Down, Qt::ShiftModifier); // rows 1..2 selected
    win.key(Qt::Key_C, Qt::ControlModifier);
    // Each copied line ends with CR LF, the last one included.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "L1\r\nL2\r\n");
    win.key(Qt::Key_End, Qt::ControlModifier);
    // The paste action is enabled only once the window sees the clipboard change, which may arrive
    // as a later event.
    ASSERT_TRUE(waitUntil([&] { return win.enabled("BlockEditPasteLinesAct"); }));
    win.key(Qt::Key_V, Qt::ControlModifier); // above the last line
    // The two copied lines go in before L4, at indexes 4 and 5.
    EXPECT_EQ(win.blocks->Document.BlockEditData, (QStringList{"L0", "L1", "L2", "L3", "L1", "L2", "L4"}));
    win.key(Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(win.blocks->Document.BlockEditData, numbered(5));
    win.key(Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A selects every row and Ctrl+X cuts them all, leaving an empty document whose count
    // panel falls back to "--".
    win.key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(win.blocks->Document.LineCount(), 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "L0\r\nL1\r\nL2\r\nL3\r\nL4\r\n");
    EXPECT_EQ(win.panel("BlockLineCount"), "--");
}

TEST(BlockManagerWindow, AsksBeforeDiscardingEditsAndTheCloseWaitsForTheAnswer)
{
    Window win;
    win.showPage();
    const QString path = win.openBlockFile("ask.blk", numbered(3));
    // Insert adds an empty line above row 0, so each call adds one line: 3 becomes 4, later 4
    // becomes 5; the ASSERT returns only from the lambda.
    auto modify = [&] {
        win.key(Qt::Key_Insert);
        ASSERT_TRUE(win.blocks->Document.IsModified());
    };

    modify();
    {
        MessageBoxAnswerer cancel(QMessageBox::Cancel);
        win.run("BlockEditClearAct");
        EXPECT_EQ(cancel.texts(), QStringList{"Block editor contents have changed, save changes?"});
    }
    // With Cancel the clear is abandoned: the four lines and the modified flag stay.
    EXPECT_EQ(win.blocks->Document.LineCount(), 4);
    EXPECT_TRUE(win.blocks->Document.IsModified());

    {
        MessageBoxAnswerer no(QMessageBox::No);
        win.run("BlockEditClearAct");
        EXPECT_EQ(no.count(), 1);
    }
    EXPECT_EQ(win.blocks->Document.LineCount(), 0);
    EXPECT_EQ(win.panel("BlockFileName"), "(none)");
    // The file still holds the three original lines, 192 bytes.
    EXPECT_EQ(readAll(path), blockImage(numbered(3))); // No: nothing written

    win.openBlockFile("ask.blk", numbered(3));
    modify();
    {
        MessageBoxAnswerer yes(QMessageBox::Yes);
        // ChooseOpenFile still returns ask.blk, so the file is saved with its new first line and
        // then opened again.
        win.run("BlockEditOpenFileAct"); // reopening: Yes saves first
        EXPECT_EQ(yes.count(), 1);
    }
    EXPECT_EQ(readAll(path), blockImage({"", "L0", "L1", "L2"}));
    EXPECT_EQ(win.blocks->Document.LineCount(), 4);
    EXPECT_FALSE(win.blocks->Document.IsModified());

    // The window's close: Cancel keeps it open with the edits, No lets it close.
    modify();
    {
        MessageBoxAnswerer cancel(QMessageBox::Cancel);
        win.w->close();
        EXPECT_EQ(cancel.count(), 1);
    }
    EXPECT_TRUE(win.w->isVisible());
    // The close was refused, so the window has not finished closing and the fifth line is still
    // there.
    EXPECT_FALSE(win.w->CloseCompleted());
    EXPECT_EQ(win.blocks->Document.LineCount(), 5);
    {
        MessageBoxAnswerer no(QMessageBox::No);
        win.w->close();
        EXPECT_EQ(no.count(), 1);
    }
    EXPECT_TRUE(win.w->CloseCompleted());
    // No discards the fifth line; the file keeps the four lines saved earlier.
    EXPECT_EQ(readAll(path), blockImage({"", "L0", "L1", "L2"}));
}

TEST(BlockManagerWindow, TheCloseAsksTheBlockEditorBeforeTheCodeEditorAndYesSaves)
{
    Window win(true);
    win.showPage();
    const QString path = win.openBlockFile("close.blk", numbered(2));
    win.key(Qt::Key_Insert);
    // Only one question is answered in this close, and Yes writes the block file with its inserted
    // empty line.
    MessageBoxAnswerer yes(QMessageBox::Yes);
    win.w->close();
    EXPECT_EQ(yes.count(), 1);
    EXPECT_TRUE(win.w->CloseCompleted());
    EXPECT_EQ(readAll(path), blockImage({"", "L0", "L1"}));
}

TEST(BlockManagerWindow, AFailedSaveShowsAnErrorAndKeepsTheOldFileAndTheEdits)
{
    Window win;
    win.showPage();
    const QString path = win.openBlockFile("keep.blk", numbered(4));
    const QByteArray old = readAll(path);
    // 4 + 36 = 44 lines, each 64 bytes: 2816 bytes, well past the 1024-byte limit set below.
    for (int i = 0; i < 36; ++i)
        win.key(Qt::Key_Insert); // 44 lines: 2816 bytes
    // SaveFileAct is called directly rather than through the action, so its bool result can be
    // checked.
    const bool saved = kestra::test::withFileSizeLimit(1024, [&] { return win.blocks->SaveFileAct(); });
    EXPECT_FALSE(saved);
    ASSERT_EQ(win.errors.size(), 1);
    EXPECT_TRUE(win.errors.at(0).contains(path)) << win.errors.at(0).toStdString();
    EXPECT_EQ(readAll(path), old);
    EXPECT_TRUE(win.blocks->Document.IsModified());
    EXPECT_TRUE(win.enabled("BlockEdSaveFileAct"));
    // Only keep.blk remains in the folder: the failed save leaves no partial or extra file behind.
    EXPECT_EQ(QDir(win.dir.path()).entryList(QDir::Files), QStringList{"keep.blk"});

    // A line over 64 characters: refused as a block file with the fixed text, saved as text.
    win.blocks->Document.PasteLines(QString(65, 'x') + " yyyy", 0);
    win.errors.clear();
    EXPECT_FALSE(win.blocks->SaveFileAct());
    EXPECT_EQ(win.errors,
              QStringList{"Unable to save as a block file, the block editor contains one or more text "
                          "lines that are longer then the allowed 64 characters per line."});
    EXPECT_EQ(readAll(path), old);
    // Saving under a .txt name writes text lines ending in CR LF, so the long line appears whole
    // at the start.
    win.blocks->ChooseSaveFile = [&] { return win.dir.filePath("keep.txt"); };
    EXPECT_TRUE(win.blocks->SaveFileAsAct());
    EXPECT_TRUE(readAll(win.dir.filePath("keep.txt")).startsWith(QByteArray(65, 'x') + " yyyy\r\n"));
}

TEST(BlockManagerWindow, DrawsBlocksInBandsLongLinesRedAndTheSelectionGrey)
{
    Window win;
    win.showPage();
    QStringList lines = numbered(20);
    lines[3] = QString(65, 'r') + " red"; // its only space at 66: stays one line
    const QString path = win.dir.filePath("bands.txt");
    // A text file with CR LF line ends; the equality check below proves the lines arrive
    // unchanged.
    writeFile(path, lines.join("\r\n").toLatin1());
    win.blocks->ChooseOpenFile = [path] { return path; };
    win.run("BlockEditOpenFileAct");
    ASSERT_EQ(win.blocks->Document.BlockEditData, lines);
    TBlockGrid* grid = win.blocks->Grid();
    grid->scrollToTop();
    // Events are pumped so the grid repaints after the scroll before its pixels are grabbed.
    kestra::test::pump(50);
    const QImage image = grid->viewport()->grab().toImage();
    auto colourAt = [&](int row) {
        const QRect cell = grid->visualRect(grid->Model()->index(row, 1));
        // Sampled 3 px inside the right edge of the text cell, where short lines leave only the
        // background colour.
        return QColor(image.pixel(cell.right() - 3, cell.center().y()));
    };
    auto numberColourAt = [&](int row) {
        const QRect cell = grid->visualRect(grid->Model()->index(row, 0));
        return QColor(image.pixel(cell.left() + 1, cell.center().y()));
    };
    // Rows up to 17 must be painted inside the viewport for the pixel checks to read real cells.
    ASSERT_GE(grid->viewport()->height(), grid->visualRect(grid->Model()->index(17, 1)).bottom());
    EXPECT_EQ(colourAt(0), BlockGridColours::Selected); // the current line
    EXPECT_EQ(colourAt(1), BlockGridColours::EvenBlock);
    EXPECT_EQ(colourAt(3), BlockGridColours::TooLong);
    // Rows 0 to 15 form the first block and row 16 starts the second, so the band colour changes
    // between 15 and 16.
    EXPECT_EQ(colourAt(15), BlockGridColours::EvenBlock);
    EXPECT_EQ(colourAt(16), BlockGridColours::OddBlock);
    EXPECT_EQ(numberColourAt(0), BlockGridColours::EvenBlock);
    EXPECT_EQ(numberColourAt(17), BlockGridColours::OddBlock);
    // 64 characters fit into the text column.
    const QFontMetrics fm(grid->font());
    // The text column must be wide enough for 64 of a wide letter, so a full block line is never
    // clipped.
    EXPECT_GE(grid->columnWidth(1), fm.horizontalAdvance(QString(64, 'W')));
}

TEST(BlockManagerWindow, TakesTheCodeEditorsSourceWhenThePageOpensAndWhenOptionsApply)
{
    Window win(true);
    win.code->source = ": SQUARE ( n -- n*n ) DUP * ;\r\n\\ comment\r\n5 SQUARE .\r\n";
    win.code->fileName = win.dir.filePath("demo.forth");
    win.w->Options.EditSyncBlockEditor = true;
    win.w->Options.EditorCaptionBlocks = 1;
    win.w->Options.EditCompileStartsLine = false;
    win.showPage();
    // The block file takes the source's full path with ".blk" appended.
    const QString blk = win.dir.filePath("demo.forth.blk");
    // The converted text fits one block of 16 lines: a caption line first (EditorCaptionBlocks is
    // 1), then the code with its stack comment and its backslash comment line removed, joined into
    // one line.
    ASSERT_EQ(win.blocks->Document.LineCount(), 16);
    EXPECT_EQ(win.blocks->Document.BlockEditData.mid(0, 2),
              (QStringList{".( demo.forth )", ": SQUARE DUP * ; 5 SQUARE ."}));
    EXPECT_EQ(win.blocks->Document.BlockEditCurrentFileName, blk);
    EXPECT_EQ(win.panel("BlockFileName"), blk);
    EXPECT_FALSE(win.blocks->Document.IsModified());

    // Options applied while the page is current: converted again with the new options, even with
    // the sync option off; a modified document is asked about first.
    win.w->Options.EditSyncBlockEditor = false;
    win.w->Options.EditorCaptionBlocks = 0;
    // Insert marks the document modified, so ApplyOptions must ask before converting again.
    win.key(Qt::Key_Insert);
    {
        MessageBoxAnswerer cancel(QMessageBox::Cancel);
        win.w->ApplyOptions();
        EXPECT_EQ(cancel.count(), 1);
    }
    EXPECT_EQ(win.blocks->Document.BlockEditData.at(0), "");
    {
        MessageBoxAnswerer no(QMessageBox::No);
        win.w->ApplyOptions();
    }
    // With No the document is converted again with EditorCaptionBlocks 0, so no caption line comes
    // first.
    EXPECT_EQ(win.blocks->Document.BlockEditData.at(0), ": SQUARE DUP * ; 5 SQUARE .");

    // Page shown again with the option off: the document stays as it is.
    win.key(Qt::Key_Insert);
    // Page 0 is shown first so that showPage switches back to the Block Manager page.
    win.w->PageControl->setCurrentIndex(0);
    win.showPage();
    EXPECT_EQ(win.blocks->Document.BlockEditData.at(0), "");

    // An empty code editor gives nothing to convert.
    win.code->source.clear();
    win.w->Options.EditSyncBlockEditor = true;
    win.w->PageControl->setCurrentIndex(0);
    win.showPage();
    // An empty source leaves the document as it was, with the inserted empty line still at index
    // 0.
    EXPECT_EQ(win.blocks->Document.BlockEditData.at(0), "");
}

TEST(BlockManagerWindow, WithoutACodeEditorTheSyncDoesNothing)
{
    Window win;
    win.w->Options.EditSyncBlockEditor = true;
    win.showPage();
    win.w->ApplyOptions();
    // With the sync option on but no code editor, neither showing the page nor applying the
    // options fills the document or names a file.
    EXPECT_EQ(win.blocks->Document.LineCount(), 0);
    EXPECT_EQ(win.panel("BlockFileName"), "(none)");
}

TEST(BlockManagerWindow, Screenshots)
{
    const QString shots = qEnvironmentVariable("KESTRA_SHOTS_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "KESTRA_SHOTS_DIR not set";
    QDir().mkpath(shots);
    Window win;
    win.w->resize(1000, 760);
    win.showPage();
    QStringList lines;
    for (int i = 0; i < 36; ++i)
        lines << QStringLiteral(": WORD%1 ( n -- n ) DUP %1 + SWAP DROP ;").arg(i);
    lines[0] = ".( screens.forth )";
    lines[5] = QString(70, 'X');
    // A line over 64 characters whose only space is at index 66, so it stays one too-long row in
    // the picture, as in the colour test.
    lines[5][66] = ' ';
    const QString path = win.dir.filePath("screens.forth");
    writeFile(path, lines.join("\r\n").toLatin1());
    win.blocks->ChooseOpenFile = [path] { return path; };
    win.run("BlockEditOpenFileAct");
    win.key(Qt::Key_Down);
    kestra::test::pump(300);
    ASSERT_TRUE(win.w->grab().save(QDir(shots).filePath("block-manager-page.png")));
    // Scrolled down: the end of the first block, the second (pale green) and the third.
    win.blocks->SetCurrentRow(35);
    kestra::test::pump(300);
    ASSERT_TRUE(win.w->grab().save(QDir(shots).filePath("block-manager-blocks-2-3.png")));
    QStatusBar* status = win.w->findChild<QWidget*>("BlockManagerPage")->findChild<QStatusBar*>();
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(status->grab().save(QDir(shots).filePath("block-manager-status.png")));

    // The timer fires inside the dialog's modal loop, grabs its picture and rejects it, so run()
    // returns without inserting a block.
    QTimer::singleShot(100, [&] {
        TInsertBlockWhereDlg* dlg = win.blocks->InsertBlockWhereDlg();
        waitUntil([&] { return dlg->isVisible(); }, 5000);
        kestra::test::pump(200);
        dlg->grab().save(QDir(shots).filePath("insert-empty-block.png"));
        dlg->reject();
    });
    win.run("BlockEditInsertBlockAct");
}
