// Paste into the terminal, as a feature module of the main window: "Paste" (the clipboard's
// text), "Paste File" (".blk" files as block lines, others as text lines) and "Abort Paste". The
// lines go out one per tick of the paste timer through the window's transmit path; the window
// always has this module.
#pragma once

#include "FeatureModule.h"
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

    void StartPaste(const QStringList* lines);
    // Reads a file as "Paste File" does: ".blk" files as block lines, others as text lines.
    static bool ReadPasteFile(const QString& path, QStringList& lines, QString* error);
    void PasteFile(const QString& path);

    TPasteSender* PasteSender = nullptr;
    // The "Paste File" chooser; returns the first file chosen or an empty string. Tests replace it.
    std::function<QString()> ChoosePasteFile;

private:
    bool canPaste() const;
    void pasteFileCommand();
};

} // namespace kestra
