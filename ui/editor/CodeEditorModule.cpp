/*
 * Runs the code editor page: a QScintilla editor with the Forth lexer, a find panel above it, a
 * modeless replace dialog, a paired-words dialog, a completion list and the Editor menu's
 * commands. File and dialog steps go through the ChooseOpenFile, ChooseSaveFile, RunPairsDialog
 * and Beep hooks, which the constructor sets to the real dialogs and beep. Modified means the
 * editor's own flag or fExtraModified, which records changes outside the text. Typing restarts a
 * one-shot local-words timer, and a repeating timer refreshes the line, column and modified
 * panels.
 */
#include "CodeEditorModule.h"

#include "CompletionList.h"
#include "EditPairsDlg.h"
#include "EditorAccessibility.h"
#include "FindReplace.h"
#include "ForthLexer.h"

#include "blocks/TextToBlock.h"
#include "config/ConfigFolders.h"
#include "config/ConfigUnit.h"
#include "editor/CodeDocument.h"
#include "editor/LocalWords.h"
#include "platform/TextFile.h"
#include "shell/DialogPlacement.h"
#include "shell/Unit1.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kestra {

namespace {

constexpr char kMenu[] = "&Editor";
constexpr char kToolBar[] = "Code Editor Top";

// Only spaces and tabs are dropped from the end: "ab \t " gives "ab", and a line of blanks gives
// an empty string.
QString trimRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && (s[n - 1] == u' ' || s[n - 1] == u'\t'))
        --n;
    return s.left(n);
}

QString filtersOpen()
{
    return QStringLiteral("Forth Text File (*.forth *.f);;Text File (*.txt);;Any File (*)");
}

QString filtersSave()
{
    return QStringLiteral("Forth Text File (*.forth *.f);;Text File (*.txt)");
}

} // namespace

// Null when the window has no module of that name or when it is of another type.
TCodeEditorModule* CodeEditorModule(const TKestraTerminal& window)
{
    return dynamic_cast<TCodeEditorModule*>(window.Module(QString::fromLatin1(TCodeEditorModule::kName)));
}

TCodeEditorModule::TCodeEditorModule()
{
    // Single-shot and restarted on each text change, so the scan runs kLocalWordsDelayMs after the
    // last change rather than on every keystroke.
    LocalWordsTimer.setSingleShot(true);
    LocalWordsTimer.setInterval(kLocalWordsDelayMs);
    connect(&LocalWordsTimer, &QTimer::timeout, this, [this] { UpdateLocalWords(); });
    // Repeating, and started in Create, so the cursor panels follow the caret without any signal
    // from the editor.
    StatusTimer.setInterval(kStatusIntervalMs);
    connect(&StatusTimer, &QTimer::timeout, this, [this] { RefreshStatus(); });
    CompletionTimer.setSingleShot(true);
    CompletionTimer.setInterval(kCompletionTriggerMs);
    connect(&CompletionTimer, &QTimer::timeout, this, [this] { ShowCompletion(); });
    // Anything replacing these hooks must keep their results: an empty path for cancel, and true
    // for OK.
    Beep = [] { QApplication::beep(); };
    ChooseOpenFile = [this] { return openDialog(); };
    ChooseSaveFile = [this](const QString& preset) { return saveDialog(preset); };
    RunPairsDialog = [this](TEditPairsForm& form) {
        PlaceDialog(&form, &Window());
        return form.exec() == QDialog::Accepted;
    };
}

TCodeEditorModule::~TCodeEditorModule() = default;

void TCodeEditorModule::Create()
{
    fEditor = new QsciScintilla;
    fEditor->setObjectName(QStringLiteral("CodeEditor"));
    fEditor->setUtf8(true);
    // New line ends are a bare LF, matching the '\n' joins in SetDocumentBytes.
    fEditor->setEolMode(QsciScintilla::EolUnix);
    fLexer = new TForthLexer(fEditor);
    fEditor->setLexer(fLexer);
    // Courier New 10 is only the start; ApplyOptions overrides the face and size when the options
    // give them.
    fFont = QFont(QStringLiteral("Courier New"), 10);
    fFont.setStyleHint(QFont::Monospace);
    // Fixed settings: tabs become spaces, auto indent on, line numbers in the gutter.
    fEditor->setIndentationsUseTabs(false);
    fEditor->setTabWidth(8);
    fEditor->setAutoIndent(true);
    fEditor->setMarginType(0, QsciScintilla::NumberMargin);
    fEditor->setMarginLineNumbers(0, true);
    fEditor->setMarginWidth(0, QStringLiteral("000000"));
    fEditor->setMarginWidth(1, 0);
    // QScintilla's own completion is off; the TCompletionList driven from eventFilter takes its
    // place.
    fEditor->setAutoCompletionSource(QsciScintilla::AcsNone);
    // The filter sees the editor's key and focus events before the editor does.
    fEditor->installEventFilter(this);
    AttachEditorAccessibility(fEditor, [this] { textChanged(); });

    fFindPanel = new TFindPanel;
    fFindPanel->hide();
    fFindPanel->OnFind = [this] { FindFromPanel(); };
    fFindPanel->OnClose = [this] { HideFindPanel(); };

    // The replace dialog is parented to the window and shown modelessly. Its buttons call Search,
    // ReplaceNext and ReplaceAll with its current field values each time.
    fReplaceDialog = new TReplaceDialog(&Window());
    fReplaceDialog->OnFindNext = [this] {
        Search(fReplaceDialog->FindEdit->text(), fReplaceDialog->MatchCase->isChecked(),
               fReplaceDialog->WholeWord->isChecked(), false);
    };
    fReplaceDialog->OnReplace = [this] {
        ReplaceNext(fReplaceDialog->FindEdit->text(), fReplaceDialog->ReplaceEdit->text(),
                    fReplaceDialog->MatchCase->isChecked(), fReplaceDialog->WholeWord->isChecked());
    };
    fReplaceDialog->OnReplaceAll = [this] {
        ReplaceAll(fReplaceDialog->FindEdit->text(), fReplaceDialog->ReplaceEdit->text(),
                   fReplaceDialog->MatchCase->isChecked(), fReplaceDialog->WholeWord->isChecked());
    };
    // Closing the replace dialog hands activation back to the main window.
    fReplaceDialog->OnClosed = [this] { Window().activateWindow(); };

    fPairsForm = new TEditPairsForm(&Window());
    fCompletion = new TCompletionList(&Window());
    StatusTimer.start();
}

TPageRow TCodeEditorModule::Page() const
{
    return {.Name = "CodeEditorPage",
            .Caption = "Code Editor",
            .At = 10,
            .ToolBars = {{kToolBar, Qt::TopToolBarArea}},
            .StatusBar = "Status",
            .StatusPanels = {{"EditorLineLabel", "Line", 40},
                             {"EditorLine", "1", 40},
                             {"EditorColumnLabel", "Col", 40},
                             {"EditorColumn", "1", 40},
                             {"EditorModifiedLabel", "Modified", 40},
                             {"EditorModified", "", 40},
                             {"EditorFileName", "(none)", 40, 1}}};
}

QWidget* TCodeEditorModule::CreatePageContent()
{
    fPage = new QWidget;
    auto* l = new QVBoxLayout(fPage);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(fFindPanel);
    // Stretch 1 gives the editor all the height the find panel leaves.
    l->addWidget(fEditor, 1);
    return fPage;
}

TCommandTable TCodeEditorModule::Commands()
{
    // These rules are built once and shared by rows. editing needs this page to be current and the
    // editor writable; editingFocused also needs keyboard focus in the editor.
    const auto lines = [this] { return HasLines(); };
    const auto editing = [this] { return pageActive() && writable(); };
    const auto editingFocused = [this] { return pageActive() && writable() && focused(); };
    // New needs text or unsaved changes, and Save needs both. The FTP rows stay disabled until
    // LoadFromFtp and SaveToFtp are set. Undo needs only the editing rule, while Redo, Cut, Copy,
    // Paste, Select All and Replace also need focus.
    return {
        {.Name = "EditorNewAct",
         .Caption = "New File",
         .Icon = QStyle::SP_FileIcon,
         .Menu = {kMenu, 110},
         .ToolBar = {kToolBar, 110},
         .Enabled = [this] { return HasLines() || IsModified(); },
         .Run = [this] { EditorNew(); }},
        {.Name = "EditorOpenFileAct",
         .Caption = "Open File",
         .Icon = QStyle::SP_DialogOpenButton,
         .Menu = {kMenu, 120},
         .ToolBar = {kToolBar, 120},
         .Run = [this] { EditorOpen(); }},
        {.Name = "EditorSaveFileAct",
         .Caption = "Save File",
         .Icon = QStyle::SP_DialogSaveButton,
         .ShortCut = "Ctrl+S",
         .Menu = {kMenu, 130},
         .ToolBar = {kToolBar, 130},
         .Enabled = [this] { return HasLines() && IsModified(); },
         .Run = [this] { EditorSave(); }},
        {.Name = "EditorSaveAsFileAct",
         .Caption = "Save File As",
         .Menu = {kMenu, 140},
         .Enabled = lines,
         .Run = [this] { EditorSaveAs(); }},
        // Opening and saving over FTP belong to the FTP feature, which takes these rows over.
        {.Name = "EditorLoadFromFtpAct",
         .Caption = "FTP Open File",
         .Menu = {kMenu, 150},
         .Enabled = [this] { return bool(LoadFromFtp); },
         .Run = [this] { LoadFromFtp(); }},
        {.Name = "EditorSaveToFtpAct",
         .Caption = "Save To Ftp",
         .Menu = {kMenu, 160},
         .Enabled = [this] { return SaveToFtp && HasLines(); },
         .Run = [this] { SaveToFtp(); }},
        {.Name = "EditorUndoAct",
         .Caption = "Undo",
         .Icon = QStyle::SP_ArrowBack,
         .Menu = {kMenu, 210},
         .ToolBar = {kToolBar, 210},
         .Enabled = [this, editing] { return editing() && fEditor->isUndoAvailable(); },
         .Run = [this] { fEditor->undo(); }},
        {.Name = "EditorRedoAct",
         .Caption = "Redo",
         .Icon = QStyle::SP_ArrowForward,
         .Menu = {kMenu, 220},
         .ToolBar = {kToolBar, 220},
         .Enabled = [this, editingFocused] { return editingFocused() && fEditor->isRedoAvailable(); },
         .Run = [this] { fEditor->redo(); }},
        {.Name = "EditorCutAct",
         .Caption = "Cut",
         .ShortCut = "Ctrl+X",
         .Menu = {kMenu, 230},
         .Enabled = [this, editingFocused] { return editingFocused() && fEditor->hasSelectedText(); },
         .Run = [this] { fEditor->cut(); }},
        {.Name = "EditorCopyAct",
         .Caption = "Copy",
         .ShortCut = "Ctrl+C",
         .Menu = {kMenu, 240},
         .Enabled = [this, editingFocused] { return editingFocused() && fEditor->hasSelectedText(); },
         .Run = [this] { fEditor->copy(); }},
        {.Name = "EditorPasteAct",
         .Caption = "Paste",
         .ShortCut = "Shift+Ins",
         .Menu = {kMenu, 250},
         .Enabled =
             [editingFocused] {
                 // The clipboard is read at each check, so Paste follows what other programs put
                 // there; null or non-text data keeps it off.
                 const QMimeData* m = QApplication::clipboard()->mimeData();
                 return editingFocused() && m && m->hasText();
             },
         .Run = [this] { fEditor->paste(); }},
        {.Name = "EditorSelectAllAct",
         .Caption = "Select All",
         .ShortCut = "Ctrl+A",
         .Menu = {kMenu, 260},
         .Enabled = [this, editingFocused] { return editingFocused() && HasLines(); },
         .Run = [this] { fEditor->selectAll(); }},
        {.Name = "EditIndentLinesAct",
         .Caption = "Indent",
         .ShortCut = "F7",
         .Menu = {kMenu, 310},
         .Enabled = [this, editing] { return editing() && HasLines(); },
         .Run = [this] { IndentLines(false); }},
        {.Name = "EditOutdentLinesAct",
         .Caption = "Outdent",
         .ShortCut = "F8",
         .Menu = {kMenu, 320},
         .Enabled = [this, editing] { return editing() && HasLines(); },
         .Run = [this] { IndentLines(true); }},
        {.Name = "AutoIndentAct",
         .Caption = "Auto Indent",
         .Menu = {kMenu, 330},
         .Enabled =
             [this] {
                 // Auto Indent's Enabled rule finishes its set-up as soon as the action exists,
                 // because a row cannot mark an action checkable; the rule itself always returns
                 // true.
                 setUpActions();
                 return true;
             },
         .Run =
             [this] {
                 setUpActions();
                 // Triggering a checkable action has already toggled its check, so the editor
                 // takes the new state.
                 fEditor->setAutoIndent(Window().Action(QStringLiteral("AutoIndentAct"))->isChecked());
             }},
        {.Name = "EditorFindAct",
         .Caption = "Find",
         .ShortCut = "Ctrl+F",
         .Menu = {kMenu, 410},
         .Enabled = [this, editing] { return editing() && HasLines(); },
         .Run = [this] { ShowFindPanel(); }},
        {.Name = "EditorReplaceAct",
         .Caption = "Find and Replace",
         .ShortCut = "Ctrl+H",
         .Menu = {kMenu, 420},
         .Enabled = [this, editingFocused] { return editingFocused() && HasLines(); },
         .Run = [this] { ShowReplaceDialog(); }},
        {.Name = "EditorEditPairedWordsAct",
         .Caption = "Paired Words",
         .Menu = {kMenu, 510},
         .Enabled = lines,
         .Run = [this] { EditPairedWords(); }},
        {.Name = "EditorTransToBlockEditAct",
         .Caption = "Transform To Block Editor",
         .Menu = {kMenu, 520},
         .Enabled = lines,
         .Run = [this] { TransformToBlockEditor(); }},
        {.Name = "UpdateLocalWordsAct",
         .Caption = "Update Lacal Words",
         .Menu = {kMenu, 530},
         .Run = [this] { UpdateLocalWords(); }},
    };
}

// What a row cannot say: Auto Indent is a check item (on at start) and Paste has a second key.
void TCodeEditorModule::setUpActions()
{
    // Runs once. Until both actions exist, it returns without setting fActionsSetUp, so a later
    // caller tries again.
    if (fActionsSetUp)
        return;
    QAction* autoIndent = Window().FindAction(QStringLiteral("AutoIndentAct"));
    QAction* paste = Window().FindAction(QStringLiteral("EditorPasteAct"));
    if (!autoIndent || !paste)
        return;
    fActionsSetUp = true;
    autoIndent->setCheckable(true);
    // The check starts from the editor's own setting, which Create turns on.
    autoIndent->setChecked(fEditor->autoIndent());
    paste->setShortcuts({QKeySequence(QStringLiteral("Shift+Ins")), QKeySequence(QStringLiteral("Ctrl+V"))});
}

void TCodeEditorModule::LoadSettings()
{
    setUpActions();
    LoadWordList();
}

void TCodeEditorModule::ApplyOptions(const TConfigTermOptions& options)
{
    setUpActions();
    // Starting from fFont keeps the previous face or size when an option is empty or zero: an
    // empty EditFontFace with EditFontSize 14 keeps the face and sets 14 points.
    QFont font = fFont;
    if (!options.EditFontFace.isEmpty())
        font.setFamily(options.EditFontFace);
    if (options.EditFontSize > 0)
        font.setPointSize(options.EditFontSize);
    fFont = font;
    fEditor->setFont(font);
    fEditor->setMarginsFont(font);
    fEditor->setTabWidth(options.EditorTabSize);
    fLexer->ApplyOptions(options, font);
    const TEditorColours face = editorColours(options);
    // With standard colours, the gutter and caret take the application palette; otherwise they
    // take the option's colours.
    const QPalette pal = QApplication::palette();
    fEditor->setMarginsBackgroundColor(face.useStandardColours ? pal.color(QPalette::Window)
                                                               : ColorFromOption(face.gutterBackground));
    fEditor->setMarginsForegroundColor(face.useStandardColours ? pal.color(QPalette::WindowText)
                                                               : ColorFromOption(face.gutterText));
    fEditor->setCaretForegroundColor(face.useStandardColours ? pal.color(QPalette::Text)
                                                             : ColorFromOption(face.text));
    fCompletion->setFont(font);
    // The word list is reloaded because EditorForthSyntax, which names the list file, may have
    // changed.
    LoadWordList();
}

void TCodeEditorModule::PageShown()
{
    setUpActions();
    fEditor->setFocus();
}

// ---- the document -------------------------------------------------------------------------------

bool TCodeEditorModule::HasLines() const
{
    // Any text at all counts, even a lone newline.
    return fEditor && fEditor->length() > 0;
}

bool TCodeEditorModule::IsModified() const
{
    // fExtraModified holds changes outside the text; the editor's flag covers the text itself.
    return fExtraModified || (fEditor && fEditor->isModified());
}

void TCodeEditorModule::SetModified(bool modified)
{
    // Marking modified only raises fExtraModified and leaves the editor's flag untouched. Clearing
    // resets both, which is how a save or load makes IsModified false.
    if (modified) {
        fExtraModified = true;
    } else {
        fExtraModified = false;
        fEditor->setModified(false);
    }
}

QStringList TCodeEditorModule::Lines() const
{
    return splitLines(fEditor->text());
}

QByteArray TCodeEditorModule::DocumentBytes() const
{
    // Trailing blanks are stripped from each line before encoding, so saved files and the
    // local-word scan never see them; the editor's text keeps them.
    QStringList lines = Lines();
    for (QString& l : lines)
        l = trimRight(l);
    return CodeEditorFileBytes(lines);
}

void TCodeEditorModule::SetDocumentBytes(const QByteArray& bytes)
{
    // The decoded lines are rejoined with '\n' to match the editor's Unix line ends.
    const QStringList lines = splitLines(decodeText(bytes));
    fEditor->setText(lines.join(u'\n'));
    fEditor->setCursorPosition(0, 0);
    // A load counts as unmodified. Local words are scanned at once, and any pending timer is
    // cancelled rather than waiting for the typing delay.
    SetModified(false);
    LocalWordsTimer.stop();
    UpdateLocalWords();
}

void TCodeEditorModule::LoadDocumentFromBytes(const QByteArray& bytes, const QString& displayName,
                                              const QString& ftpSiteKey, const QString& ftpInitialPath)
{
    // The display name takes the place of a path. The FTP site key and initial path are kept so
    // the file-name panel and a later save can name the remote place.
    SetDocumentBytes(bytes);
    CodeEditCurrentFileName = displayName;
    CodeEditCurrentIsFtpFile = true;
    CodeEditCurrentFtpSiteKey = ftpSiteKey;
    CodeEditCurrentFtpInitialPath = ftpInitialPath;
    ShowCodeEditorFileName();
}

bool TCodeEditorModule::LoadDocumentFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // On failure nothing changes: the previous text, file name and paired words stay.
        showWriteError(
            QStringLiteral("Cannot open \"%1\": %2").arg(QDir::toNativeSeparators(path), f.errorString()));
        return false;
    }
    const QByteArray bytes = f.readAll();
    // When the file's paired words cannot be read, the list is left empty rather than keeping the
    // previous file's list.
    CodeEditPairedWordsList.clear();
    QStringList pairs;
    if (ReadPairedWords(path, &pairs))
        CodeEditPairedWordsList = pairs;
    CodeEditCurrentFileName = path;
    CodeEditCurrentIsFtpFile = false;
    CodeEditCurrentFtpSiteKey.clear();
    CodeEditCurrentFtpInitialPath.clear();
    // Paired words are set before the text because SetDocumentBytes rescans local words using
    // CodeEditPairedWordsList.
    SetDocumentBytes(bytes);
    ShowCodeEditorFileName();
    return true;
}

// ---- file actions -------------------------------------------------------------------------------

bool TCodeEditorModule::ConfirmDiscardCodeEdits()
{
    if (!IsModified())
        return true;
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(),
                    QString::fromLatin1(kDiscardQuestion),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &Window());
    PlaceDialog(&box, &Window());
    // No discards the edits, and Cancel or closing the box keeps them. Yes saves and discards only
    // if the save cleared the modified state, so a cancelled save dialog acts like Cancel.
    switch (box.exec()) {
    case QMessageBox::No:
        return true;
    case QMessageBox::Yes:
        EditorSave();
        return !IsModified();
    default:
        return false;
    }
}

bool TCodeEditorModule::ClearCodeEditor()
{
    if (!ConfirmDiscardCodeEdits())
        return false;
    fEditor->clear();
    SetModified(false);
    CodeEditPairedWordsList.clear();
    // Local words are emptied at once, without going through the rescan timer.
    fLexer->Highlighter().SetLocalWords({});
    CodeEditCurrentFileName.clear();
    CodeEditCurrentIsFtpFile = false;
    ShowCodeEditorFileName();
    return true;
}

void TCodeEditorModule::EditorNew()
{
    // ClearCodeEditor leaves the FTP site and path alone, so only New forgets them here;
    // EditorOpen reaches LoadDocumentFile, which clears them as well.
    if (ClearCodeEditor()) {
        CodeEditCurrentFtpSiteKey.clear();
        CodeEditCurrentFtpInitialPath.clear();
        ShowCodeEditorFileName();
    }
}

QString TCodeEditorModule::openDialog()
{
    QFileDialog dlg(&Window(), QStringLiteral("Open Block or Text  File"));
    dlg.setNameFilters(filtersOpen().split(QStringLiteral(";;")));
    dlg.setFileMode(QFileDialog::ExistingFile);
    // The default suffix is the option without its first character: ".forth" gives "forth".
    dlg.setDefaultSuffix(Window().Options.EditorDefaultFileExtn.mid(1));
    // Cancel, or no selected file, gives an empty string, which callers treat as no choice.
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                             : QString();
}

QString TCodeEditorModule::saveDialog(const QString& preset)
{
    QFileDialog dlg(&Window(), QStringLiteral("Save To Forth Text File"));
    dlg.setNameFilters(filtersSave().split(QStringLiteral(";;")));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(Window().Options.EditorDefaultFileExtn.mid(1));
    if (!preset.isEmpty())
        dlg.selectFile(preset);
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                             : QString();
}

void TCodeEditorModule::EditorOpen()
{
    const QString path = ChooseOpenFile();
    if (path.isEmpty())
        return;
    // The path is chosen first, so cancelling the file dialog never asks about discarding;
    // answering Cancel to the discard question then drops the chosen file.
    if (!ClearCodeEditor())
        return;
    LoadDocumentFile(path);
}

void TCodeEditorModule::EditorSave()
{
    // An FTP document saves back over FTP while that hook is set. Without it, the file is saved
    // locally under a name asked for, with the remote file name as the preset.
    if (CodeEditCurrentIsFtpFile && SaveToFtp) {
        SaveToFtp();
        return;
    }
    QString name = CodeEditCurrentIsFtpFile ? QString() : CodeEditCurrentFileName;
    if (name.isEmpty()) {
        name = ChooseSaveFile(CodeEditCurrentIsFtpFile ? QFileInfo(CodeEditCurrentFileName).fileName()
                                                       : QString());
        // Only a name chosen in the dialog is remembered for Save As; saving under the current
        // name is not.
        if (!name.isEmpty())
            fLastSaveDialogName = name;
    }
    if (!name.isEmpty())
        WriteCodeEditorFile(name, true);
}

void TCodeEditorModule::EditorSaveAs()
{
    QString preset = fLastSaveDialogName;
    // Save As presets the last dialog name. For a first save or an FTP document, it presets the
    // current file's name without folders.
    if (preset.isEmpty() || CodeEditCurrentIsFtpFile)
        preset = QFileInfo(CodeEditCurrentFileName).fileName();
    const QString name = ChooseSaveFile(preset);
    if (name.isEmpty())
        return;
    fLastSaveDialogName = name;
    WriteCodeEditorFile(name, true);
}

void TCodeEditorModule::showWriteError(const QString& message)
{
    TKestraTerminal::ShowException(message, &Window());
}

bool TCodeEditorModule::WriteCodeEditorFile(const QString& name, bool clearModified)
{
    if (name.isEmpty())
        return false;
    // The same stripped bytes go to the file and, when syncing, to the block conversion.
    const QByteArray bytes = DocumentBytes();
    QString error;
    if (!WriteDocumentFile(name, bytes, &error)) {
        showWriteError(error);
        return false;
    }
    // Only after a successful write does the document take the new name and lose its FTP state.
    CodeEditCurrentFileName = name;
    CodeEditCurrentIsFtpFile = false;
    ShowCodeEditorFileName();
    if (clearModified)
        SetModified(false);
    const TConfigTermOptions& options = Window().Options;
    // With EditSyncCodeEditorSaves, the text is also converted to blocks and written to the
    // companion block file. A failure there or in the paired-words file is reported, but the save
    // still returns true.
    if (options.EditSyncCodeEditorSaves) {
        const QByteArray blocks =
            ConvertTextToBlocks(TextToBlockCaptionName(name, options.EditorCaptionBlocks), bytes,
                                TextToBlockFlags(options), CodeEditPairedWordsList);
        if (!WriteDocumentFile(BlockCompanionFileName(name), blocks, &error))
            showWriteError(error);
    }
    if (!WritePairedWords(name, CodeEditPairedWordsList, &error))
        showWriteError(error);
    return true;
}

void TCodeEditorModule::ShowCodeEditorFileName()
{
    QString text = QStringLiteral("(none)");
    // An FTP file shows as site key, initial path, '/' and name: key "site", path "/src" and name
    // "a.f" show "site/src/a.f".
    if (CodeEditCurrentIsFtpFile)
        text = CodeEditCurrentFtpSiteKey + CodeEditCurrentFtpInitialPath + QLatin1Char('/') +
               CodeEditCurrentFileName;
    else if (!CodeEditCurrentFileName.isEmpty())
        text = CodeEditCurrentFileName;
    Window().StatusPanel(QStringLiteral("EditorFileName"))->setText(text);
}

void TCodeEditorModule::RefreshStatus()
{
    if (!fEditor)
        return;
    int line = 0, index = 0;
    fEditor->getCursorPosition(&line, &index);
    // The cursor position counts from 0; the panels show line and column counted from 1.
    Window().StatusPanel(QStringLiteral("EditorLine"))->setText(QString::number(line + 1));
    Window().StatusPanel(QStringLiteral("EditorColumn"))->setText(QString::number(index + 1));
    Window()
        .StatusPanel(QStringLiteral("EditorModified"))
        ->setText(IsModified() ? QStringLiteral("*") : QString());
}

// ---- word lists ---------------------------------------------------------------------------------

void TCodeEditorModule::LoadWordList()
{
    // The list file is named by the Forth syntax option and looked for in the shared data folder.
    const QString path =
        QDir(sharedDataFolder()).filePath(WordListFileName(Window().Options.EditorForthSyntax));
    // When the file is missing, completion and keyword highlighting both get empty lists.
    WordList = QFileInfo::exists(path) ? LoadWordListFile(path) : TForthWordList{};
    fCompletion->SetWords(WordList.InsertList, WordList.DisplayList);
    fLexer->Highlighter().SetKeyWords(WordList.InsertList);
}

void TCodeEditorModule::UpdateLocalWords()
{
    // The conversion drops the comments and keeps CHAR with its argument.
    const QByteArray converted =
        ConvertTextToBlocks(QString(), DocumentBytes(), TTextToBlockFlags{}, CodeEditPairedWordsList);
    const QStringList words = ScanLocalWords(converted);
    // Repainting is only worth it when the set changed.
    if (QSet<QString>(words.begin(), words.end()) != fLexer->Highlighter().LocalWords())
        fLexer->Highlighter().SetLocalWords(words);
}

void TCodeEditorModule::textChanged()
{
    // Restarting the single-shot timer postpones the rescan until typing pauses.
    LocalWordsTimer.start();
}

void TCodeEditorModule::TransformToBlockEditor()
{
    // Without a BlockManager module offering the transform, the command does nothing.
    auto* target = dynamic_cast<TBlockEditorTarget*>(Window().Module(QStringLiteral("BlockManager")));
    if (!target)
        return;
    target->TransformFromSource(SourceBytes(), BlockFileNameForSource(CodeEditCurrentFileName),
                                CodeEditPairedWordsList);
}

void TCodeEditorModule::EditPairedWords()
{
    fPairsForm->SetWords(CodeEditPairedWordsList);
    if (!RunPairsDialog(*fPairsForm))
        return;
    const QStringList edited = fPairsForm->Words();
    // Cancel or an unchanged list leaves the document as it was. A changed list marks it modified
    // only when there is text, so an empty document is not flagged for pairs alone.
    if (!TEditPairsForm::ListChanged(CodeEditPairedWordsList, edited))
        return;
    CodeEditPairedWordsList = edited;
    if (HasLines())
        SetModified(true);
}

// ---- find and replace ---------------------------------------------------------------------------

bool TCodeEditorModule::pageActive() const
{
    // The page counts as active when the current tab is fPage or contains it.
    return fPage && Window().PageControl && Window().PageControl->currentWidget() &&
           Window().PageControl->currentWidget()->isAncestorOf(fPage);
}

bool TCodeEditorModule::focused() const
{
    return fEditor && fEditor->hasFocus();
}

bool TCodeEditorModule::writable() const
{
    return fEditor && !fEditor->isReadOnly();
}

void TCodeEditorModule::ShowFindPanel()
{
    fFindPanel->show();
    fFindPanel->FindEdit->setFocus();
    fFindPanel->FindEdit->selectAll();
}

void TCodeEditorModule::HideFindPanel()
{
    fFindPanel->hide();
    fEditor->setFocus();
}

void TCodeEditorModule::ShowReplaceDialog()
{
    // A one-line selection becomes the search text; a selection spanning lines is not used.
    if (fEditor->hasSelectedText() && !fEditor->selectedText().contains(u'\n'))
        fReplaceDialog->FindEdit->setText(fEditor->selectedText());
    PlaceDialog(fReplaceDialog, &Window());
    fReplaceDialog->show();
    fReplaceDialog->raise();
    fReplaceDialog->activateWindow();
}

bool TCodeEditorModule::FindFromPanel()
{
    return Search(fFindPanel->FindEdit->text(), fFindPanel->MatchCase->isChecked(),
                  fFindPanel->WholeWords->isChecked(), fFindPanel->Backwards->isChecked());
}

// After a successful search the match is selected; searching again must go past it rather than
// find it (or, backwards, find it) a second time.
void TCodeEditorModule::collapseMatch(const QString& text, bool matchCase, bool backwards)
{
    // Nothing is done after a failed search, with no selection, or when the selection is not the
    // searched text; such a selection is then searched within.
    if (fCodeEditLastSearchResult <= 0 || !fEditor->hasSelectedText())
        return;
    const QString selected = fEditor->selectedText();
    if (selected.compare(text, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive) != 0)
        return;
    int l1, i1, l2, i2;
    fEditor->getSelection(&l1, &i1, &l2, &i2);
    if (!backwards) {
        // Forwards, the caret goes to the match's end, which also drops the selection.
        fEditor->setCursorPosition(l2, i2);
        return;
    }
    // Backwards, the caret goes one character before the match's start, so the match is not found
    // again; SCI_POSITIONBEFORE steps over a whole UTF-8 character.
    long pos = fEditor->positionFromLineIndex(l1, i1);
    if (pos > 0)
        pos = fEditor->SendScintilla(QsciScintilla::SCI_POSITIONBEFORE, pos);
    int line, index;
    fEditor->lineIndexFromPosition(int(pos), &line, &index);
    fEditor->setCursorPosition(line, index);
}

bool TCodeEditorModule::Search(const QString& text, bool matchCase, bool wholeWords, bool backwards)
{
    if (text.isEmpty())
        return false;
    collapseMatch(text, matchCase, backwards);
    bool found;
    // A remaining selection limits the search to itself; otherwise it runs from the caret without
    // wrapping, so reaching the end reports not found and beeps.
    if (fEditor->hasSelectedText())
        found = fEditor->findFirstInSelection(text, false, matchCase, wholeWords, !backwards);
    else
        found = fEditor->findFirst(text, false, matchCase, wholeWords, false, !backwards);
    // Here the result is 1 or 0; ReplaceAll stores its count. collapseMatch acts only when the
    // value is positive.
    fCodeEditLastSearchResult = found ? 1 : 0;
    fCodeEditLastSearchStr = text;
    if (!found && Beep)
        Beep();
    return found;
}

bool TCodeEditorModule::ReplaceNext(const QString& text, const QString& replacement, bool matchCase,
                                    bool wholeWords)
{
    if (text.isEmpty())
        return false;
    // A selection that already is the text is replaced directly; otherwise the first match from
    // the caret, or inside the selection, is looked for first.
    const bool onMatch =
        fEditor->hasSelectedText() &&
        fEditor->selectedText().compare(text, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
    bool found = onMatch;
    if (!onMatch) {
        found = fEditor->hasSelectedText()
                    ? fEditor->findFirstInSelection(text, false, matchCase, wholeWords, true)
                    : fEditor->findFirst(text, false, matchCase, wholeWords, false, true);
    }
    if (found) {
        fEditor->replaceSelectedText(replacement);
        // The next match is selected, ready for the next Replace.
        fEditor->findFirst(text, false, matchCase, wholeWords, false, true);
    }
    fCodeEditLastSearchResult = found ? 1 : 0;
    fCodeEditLastSearchStr = text;
    if (!found && Beep)
        Beep();
    return found;
}

int TCodeEditorModule::ReplaceAll(const QString& text, const QString& replacement, bool matchCase,
                                  bool wholeWords)
{
    if (text.isEmpty())
        return 0;
    int count = 0;
    // The whole pass is one undo step.
    fEditor->beginUndoAction();
    bool inSelection = false;
    if (fEditor->hasSelectedText()) {
        const bool onMatch =
            fEditor->selectedText().compare(text, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
        int l1, i1, l2, i2;
        fEditor->getSelection(&l1, &i1, &l2, &i2);
        if (onMatch)
            fEditor->setCursorPosition(l1, i1); // the selected match is the first one replaced
        else
            inSelection = true;
    }
    // The search runs forward without wrapping, so matches before the starting point are left
    // alone.
    bool found = inSelection ? fEditor->findFirstInSelection(text, false, matchCase, wholeWords, true)
                             : fEditor->findFirst(text, false, matchCase, wholeWords, false, true);
    while (found) {
        // replace swaps the found text, and findNext continues with the same settings until no
        // match is left.
        fEditor->replace(replacement);
        ++count;
        found = fEditor->findNext();
    }
    fEditor->endUndoAction();
    fCodeEditLastSearchResult = count;
    fCodeEditLastSearchStr = text;
    if (count == 0 && Beep)
        Beep();
    return count;
}

// ---- indent -------------------------------------------------------------------------------------

void TCodeEditorModule::IndentLines(bool outdent)
{
    int l1, i1, l2, i2;
    if (fEditor->hasSelectedText()) {
        fEditor->getSelection(&l1, &i1, &l2, &i2);
        if (i2 == 0 && l2 > l1)
            --l2; // a selection that ends at a line start does not take that line
    } else {
        fEditor->getCursorPosition(&l1, &i1);
        l2 = l1;
    }
    // Exactly one column, whatever the tab width.
    const int width = fEditor->indentationWidth();
    // The width is set to 1 so indent and unindent move one column, and it is restored afterwards;
    // the loop is one undo step.
    fEditor->setIndentationWidth(1);
    fEditor->beginUndoAction();
    for (int l = l1; l <= l2; ++l) {
        if (outdent)
            fEditor->unindent(l);
        else
            fEditor->indent(l);
    }
    fEditor->endUndoAction();
    fEditor->setIndentationWidth(width);
}

// ---- completion ---------------------------------------------------------------------------------

QString TCodeEditorModule::wordBeforeCaret() const
{
    int line, index;
    fEditor->getCursorPosition(&line, &index);
    const QString text = fEditor->text(line).left(index);
    qsizetype start = text.size();
    // Walks back over identifier characters: with "  over dup" and the caret after "du", the word
    // is "du".
    while (start > 0 && IsIdentChar(text[start - 1]))
        --start;
    return text.mid(start);
}

void TCodeEditorModule::ShowCompletion()
{
    CompletionTimer.stop();
    // Nothing is shown once focus has left the editor, for example when the timer fires late.
    if (!fEditor->hasFocus() && QApplication::focusWidget() != fEditor)
        return;
    // When Filter refuses the prefix, the list stays hidden.
    if (!fCompletion->Filter(wordBeforeCaret()))
        return;
    QWidget& window = Window();
    // The list is three quarters of the window wide and up to 12 rows tall, plus one text height
    // and 8 pixels: at 16-pixel text, 12 rows give 12 × 20 + 16 + 8 = 264 pixels.
    const int width = window.width() * 3 / 4;
    const int rows = qMin(fCompletion->Count(), 12);
    const int rowHeight = QFontMetrics(fCompletion->font()).height() + 4;
    const int height = rows * rowHeight + QFontMetrics(fCompletion->font()).height() + 8;
    const long pos = fEditor->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
    const int x = int(fEditor->SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0UL, pos));
    const int y = int(fEditor->SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0UL, pos));
    const int lineHeight = int(fEditor->SendScintilla(QsciScintilla::SCI_TEXTHEIGHT, 0UL));
    // The list is placed below the caret's line in window coordinates and kept inside the window
    // horizontally; it moves above the line when it would pass the bottom.
    QPoint at = fEditor->viewport()->mapTo(&window, QPoint(x, y + lineHeight));
    at.setX(qBound(0, at.x(), qMax(0, window.width() - width)));
    if (at.y() + height > window.height())
        at.setY(qMax(0, at.y() - height - lineHeight));
    fCompletion->setFixedSize(width, height); // not resizable
    fCompletion->move(at);
    fCompletion->show();
    fCompletion->raise();
}

void TCodeEditorModule::completeWord()
{
    const QString word = fCompletion->CurrentWord();
    fCompletion->hide();
    if (word.isEmpty())
        return;
    const QString prefix = wordBeforeCaret();
    int line, index;
    fEditor->getCursorPosition(&line, &index);
    // The typed prefix is selected and replaced, so "du" completed to "DUP" leaves only "DUP".
    fEditor->setSelection(line, index - int(prefix.size()), line, index);
    fEditor->replaceSelectedText(word);
}

bool TCodeEditorModule::eventFilter(QObject* watched, QEvent* event)
{
    // Events of other objects go to the base filter.
    if (watched != fEditor)
        return QObject::eventFilter(watched, event);
    // Losing focus hides the list and cancels a pending popup; the event still reaches the editor.
    if (event->type() == QEvent::FocusOut) {
        fCompletion->hide();
        CompletionTimer.stop();
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Space opens the list at once and is consumed.
    if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::ControlModifier)) {
        ShowCompletion();
        return true;
    }
    if (fCompletion->isVisible()) {
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            completeWord();
            return true;
        case Qt::Key_Escape:
            fCompletion->hide();
            return true;
        default:
            // Keys the list uses for navigation are consumed; all others fall through.
            if (fCompletion->Navigate(key->key()))
                return true;
        }
        // Any other key goes into the text; the list then narrows to what is typed, and a space
        // (the end of a word) closes it.
        QTimer::singleShot(0, this, [this] {
            // Running after one event-loop turn lets the key reach the editor first, so
            // wordBeforeCaret sees the updated text.
            if (!fCompletion->isVisible())
                return;
            const QString prefix = wordBeforeCaret();
            if (prefix.isEmpty())
                fCompletion->hide();
            else
                fCompletion->Filter(prefix);
        });
        return false;
    }
    // Outside the list, a '.' starts the completion timer and any other key with text cancels it;
    // keys without text, such as arrows, leave it running.
    if (key->text() == QLatin1String("."))
        CompletionTimer.start();
    else if (!key->text().isEmpty())
        CompletionTimer.stop();
    return false;
}

} // namespace kestra
