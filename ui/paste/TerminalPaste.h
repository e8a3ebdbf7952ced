// Paste into the terminal, as a feature module of the main window: "Paste" (the clipboard's
// text), "Paste File" (".blk" files as block lines, others as text lines) and "Abort Paste". The
// lines go out one per tick of the paste timer through the window's transmit path, each waiting
// for the board's answer to the one before (an option); the window always has this module and
// hands it the line ends the board sends (PasteSender->BoardLineEnd). Its status panel,
// "PasteProgress", shows the line being sent and how the paste ended.
#pragma once

#include "shell/FeatureModule.h"
#include "terminal/PasteSender.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kestra {

class TTerminalPasteModule : public TFeatureModule {
public:
    const char* Name() const override { return "TerminalPaste"; }
    void Create() override;
    TCommandTable Commands() override;
    // "PasteProgress" on the Terminal page's status bar: the running paste's line and how the
    // last one ended.
    std::vector<TStatusPanelRow> TerminalStatusPanels() const override;
    // A paste running when the connection ends stops there.
    void ConnectionChanged() override;

    // EnterAfterLastLine: the last line is complete and goes with its Enter sequence too.
    void StartPaste(const QStringList* lines, bool EnterAfterLastLine = false);
    // Reads a file as "Paste File" does: ".blk" files as block lines, others as text lines.
    // endsWithLineBreak: the text file's last line ended with a line break (a complete line).
    static bool ReadPasteFile(const QString& path, QStringList& lines, QString* error,
                              bool* endsWithLineBreak = nullptr);
    void PasteFile(const QString& path);

    TPasteSender* PasteSender = nullptr;
    // The "Paste File" chooser; returns the first file chosen or an empty string. Tests replace it.
    std::function<QString()> ChoosePasteFile;
    // The chooser's title and its filters, the first one (Forth sources, text and block files
    // together) selected at first.
    static constexpr char kChooserTitle[] = "Paste File";
    static QStringList ChooserFilters();

private:
    bool canPaste() const;
    void pasteFileCommand();
};

} // namespace kestra
