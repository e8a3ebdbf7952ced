#include "Placeholders.h"

#include "tools/TerminalTools.h"
#include "blocks/BlockManager.h"
#include "editor/CodeEditorModule.h"

#include <QLabel>

namespace kestra {

// Each row keeps its name, caption, hint and menu, tool bar and pop-up places, but gets an enable
// rule that always answers false and no Run, so the command shows in its places and never runs.
TCommandTable StubCommands(TCommandTable rows)
{
    for (TCommandRow& r : rows) {
        r.Enabled = [] { return false; };
        r.Run = nullptr;
    }
    return rows;
}

namespace {

TCommandTable codeEditorCommands()
{
    // The real module is built only to read its command rows; it is a local and ends when the
    // function returns.
    TCodeEditorModule editor;
    return StubCommands(editor.Commands());
}

TPageRow codeEditorPage() { return TCodeEditorModule().Page(); }

TCommandTable blockManagerCommands()
{
    TBlockManagerModule blocks;
    return StubCommands(blocks.Commands());
}

TPageRow blockManagerPage()
{
    return TBlockManagerModule().Page();
}

TCommandTable blockTransferCommands()
{
    return StubCommands({
        {.Name = "UploadBlockTransferAct",
         .Caption = "&Upload Block File",
         .Hint = "Upload a block file or binary COG image to the forth system",
         .Menu = {"&Comunication", 320}},
        {.Name = "DownloadBlockTrabsferAct",
         .Caption = "D&ownload Block File",
         .Hint = "Download forth blocks to a binary COG image or, forth block file",
         .Menu = {"&Comunication", 330}},
    });
}

TCommandTable ftpCommands()
{
    return StubCommands({
        {.Name = "FtpBrowseAct",
         .Caption = "&FTP Browse",
         .Hint = "Browse FTP servers",
         .Menu = {"&Comunication", 310}},
    });
}

TCommandTable terminalToolsCommands()
{
    TTerminalToolsModule tools;
    return StubCommands(tools.Commands());
}

// Holds the rows given at construction and hands out copies of them on each call.
class TPlaceholder : public TFeatureModule {
public:
    TPlaceholder(const char* name, TCommandTable commands, TPageRow page = {})
        : fName(name), fCommands(std::move(commands)), fPage(std::move(page))
    {
    }
    const char* Name() const override { return fName; }
    TCommandTable Commands() override { return fCommands; }
    TPageRow Page() const override { return fPage; }
    // The label has no parent, so the caller takes it over; being disabled draws the caption
    // greyed out.
    QWidget* CreatePageContent() override
    {
        auto* label = new QLabel(QString::fromLatin1(fPage.Caption));
        label->setAlignment(Qt::AlignCenter);
        label->setEnabled(false);
        return label;
    }

private:
    const char* fName;
    TCommandTable fCommands;
    TPageRow fPage;
};

// Page is null for a feature that has no page of its own.
struct TPlaceholderRow {
    const char* Name;
    TCommandTable (*Commands)();
    TPageRow (*Page)();
};

// The order here is the order of PlaceholderNames, and so the order in which the window appends
// the placeholders it needs.
const TPlaceholderRow kPlaceholders[] = {
    {"TerminalTools", terminalToolsCommands, nullptr},
    {"CodeEditor", codeEditorCommands, codeEditorPage},
    {"BlockManager", blockManagerCommands, blockManagerPage},
    {"BlockTransfer", blockTransferCommands, nullptr},
    {"Ftp", ftpCommands, nullptr},
};

} // namespace

QStringList PlaceholderNames()
{
    QStringList names;
    for (const TPlaceholderRow& p : kPlaceholders)
        names << QString::fromLatin1(p.Name);
    return names;
}

// The name must match exactly, case included; an unknown name gives null. The row functions run on
// every call, so each placeholder gets rows of its own.
std::unique_ptr<TFeatureModule> MakePlaceholder(const QString& name)
{
    for (const TPlaceholderRow& p : kPlaceholders)
        if (name == QLatin1String(p.Name))
            return std::make_unique<TPlaceholder>(p.Name, p.Commands(), p.Page ? p.Page() : TPageRow{});
    return nullptr;
}

} // namespace kestra
