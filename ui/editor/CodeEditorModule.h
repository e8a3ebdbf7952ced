// The Code Editor page as a feature module of the main window ("CodeEditor"): one Forth source
// document in a QScintilla editor coloured by TForthLexer, with its file life cycle (New, Open,
// Save, Save As and the question about unsaved changes), the ".pairs" and ".blk" companions,
// word completion from the dialect's word list, the document's own words, the find panel and
// the replace dialog, Indent / Outdent by one column, the status bar, and the hand-over to the
// Block Manager ("Transform To Block Editor").
//
// Principles of operation
// - The document is the editor's text; its file form is code page 1252 with CR LF after every
//   line and trailing spaces trimmed (DocumentBytes). Every file the page writes goes through an
//   atomic replace; a failed write shows the file and the reason and leaves the document modified.
// - The local-words scan runs 1700 ms after the last change (and after opening); the status panels
//   are refreshed every 500 ms.
// - Other features reach the document through the public functions below (the FTP commands load
//   a document from bytes and take the bytes to save), and the Block Manager through
//   TCodeEditorSource.
#pragma once

#include "shell/EditorLinks.h"
#include "shell/FeatureModule.h"

#include "editor/ForthWordList.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class QsciScintilla;

namespace kestra {

class TCompletionList;
class TEditPairsForm;
class TFindPanel;
class TForthLexer;
class TReplaceDialog;

class TCodeEditorModule : public QObject, public TFeatureModule, public TCodeEditorSource {
    Q_OBJECT
public:
    static constexpr char kName[] = "CodeEditor";
    static constexpr char kDiscardQuestion[] = "Code editor contents have changed, save changes?";
    static constexpr int kLocalWordsDelayMs = 1700;
    static constexpr int kStatusIntervalMs = 500;
    static constexpr int kCompletionTriggerMs = 4000;

    TCodeEditorModule();
    ~TCodeEditorModule() override;

    const char* Name() const override { return kName; }
    void Create() override;
    TCommandTable Commands() override;
    TPageRow Page() const override;
    QWidget* CreatePageContent() override;
    void LoadSettings() override;
    void ApplyOptions(const TConfigTermOptions& options) override;
    TCloseTurn CloseTurn() const override { return ct_CodeEditor; }
    bool ConfirmClose() override { return ConfirmDiscardCodeEdits(); }
    void PageShown() override;

    // ---- TCodeEditorSource ----
    bool HasSource() const override { return HasLines(); }
    QByteArray SourceBytes() const override { return DocumentBytes(); }
    QString SourceFileName() const override { return CodeEditCurrentFileName; }
    QStringList PairedWords() const override { return CodeEditPairedWordsList; }

    // ---- the document ----
    QsciScintilla* Editor() const { return fEditor; }
    bool HasLines() const;
    bool IsModified() const;
    void SetModified(bool modified);
    QStringList Lines() const;
    // The bytes a save writes: code page 1252, CR LF after every line, trailing spaces trimmed.
    QByteArray DocumentBytes() const;
    // Replaces the text (bytes decoded by their byte-order mark, else code page 1252), unmodified,
    // and runs the local-words scan. The name and the FTP fields are the caller's.
    void SetDocumentBytes(const QByteArray& bytes);
    // An FTP document: the text from bytes under the remote name, shown in the file panel as
    // "<site key><initial path>/<name>". Used by "FTP Open File" after ConfirmDiscardCodeEdits.
    void LoadDocumentFromBytes(const QByteArray& bytes, const QString& displayName, const QString& ftpSiteKey,
                               const QString& ftpInitialPath);
    // Opens a local file (its ".pairs" companion too); false (message shown) when unreadable.
    bool LoadDocumentFile(const QString& path);

    // ---- the actions ----
    bool ConfirmDiscardCodeEdits();
    bool ClearCodeEditor();
    void EditorNew();
    void EditorOpen();
    void EditorSave();
    void EditorSaveAs();
    // Writes the document (and its companions) under name; false when the source could not be
    // written (the message has been shown).
    bool WriteCodeEditorFile(const QString& name, bool clearModified);
    void ShowCodeEditorFileName();
    void LoadWordList();
    void UpdateLocalWords();
    void TransformToBlockEditor();
    void EditPairedWords();
    void ShowFindPanel();
    void HideFindPanel();
    void ShowReplaceDialog();
    // The find panel's search (its text and check boxes); true when something was found.
    bool FindFromPanel();
    bool Search(const QString& text, bool matchCase, bool wholeWords, bool backwards);
    bool ReplaceNext(const QString& text, const QString& replacement, bool matchCase, bool wholeWords);
    int ReplaceAll(const QString& text, const QString& replacement, bool matchCase, bool wholeWords);
    void IndentLines(bool outdent);
    void ShowCompletion();
    void RefreshStatus();

    // ---- document fields ----
    QString CodeEditCurrentFileName;
    bool CodeEditCurrentIsFtpFile = false;
    QString CodeEditCurrentFtpSiteKey;     // the FTP site's key name
    QString CodeEditCurrentFtpInitialPath; // the FTP site's initial path
    QStringList CodeEditPairedWordsList;
    int32_t fCodeEditLastSearchResult = 0;
    QString fCodeEditLastSearchStr;

    TForthLexer* Lexer() const { return fLexer; }
    TForthWordList WordList;
    TCompletionList* Completion() const { return fCompletion; }
    TFindPanel* FindPanel() const { return fFindPanel; }
    TReplaceDialog* ReplaceDialog() const { return fReplaceDialog; }
    TEditPairsForm* PairsForm() const { return fPairsForm; }
    QTimer LocalWordsTimer;
    QTimer StatusTimer;
    QTimer CompletionTimer;

    // ---- replaceable by tests and other features ----
    // The open / save dialogs; return the chosen path or an empty string.
    std::function<QString()> ChooseOpenFile;
    std::function<QString(const QString& presetName)> ChooseSaveFile;
    // A search without a match.
    std::function<void()> Beep;
    // "Save To Ftp" for an FTP document (set by the FTP feature); without it an FTP document is
    // saved through Save As.
    std::function<void()> SaveToFtp;
    // "FTP Open File" (set by the FTP feature; the command is disabled without it).
    std::function<void()> LoadFromFtp;
    // The Paired Words dialog run modally; true for Ok.
    std::function<bool(TEditPairsForm&)> RunPairsDialog;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool pageActive() const;
    bool focused() const;
    bool writable() const;
    void setUpActions();
    void textChanged();
    void completeWord();
    QString wordBeforeCaret() const;
    void showWriteError(const QString& message);
    QString openDialog();
    QString saveDialog(const QString& preset);
    void collapseMatch(const QString& text, bool matchCase, bool backwards);

    QWidget* fPage = nullptr;
    QsciScintilla* fEditor = nullptr;
    TForthLexer* fLexer = nullptr;
    TFindPanel* fFindPanel = nullptr;
    TReplaceDialog* fReplaceDialog = nullptr;
    TEditPairsForm* fPairsForm = nullptr;
    TCompletionList* fCompletion = nullptr;
    bool fExtraModified = false; // modified by something the editor's own flag cannot show
    bool fActionsSetUp = false;
    QString fLastSaveDialogName;
    QFont fFont;
};

// The window's code editor module, or null when it has none.
TCodeEditorModule* CodeEditorModule(const TKestraTerminal& window);

} // namespace kestra
