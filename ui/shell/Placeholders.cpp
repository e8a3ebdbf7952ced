#include "Placeholders.h"

#include "TerminalTools.h"
#include "blocks/BlockManager.h"

#include <QLabel>

namespace kestra {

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
    return StubCommands({
        {.Name = "EditorNewAct",
         .Caption = "New File",
         .Menu = {"&Editor", 110},
         .ToolBar = {"Code Editor Top", 110}},
        {.Name = "EditorOpenFileAct",
         .Caption = "Open File",
         .Menu = {"&Editor", 120},
         .ToolBar = {"Code Editor Top", 120}},
        {.Name = "EditorSaveFileAct",
         .Caption = "Save File",
         .Menu = {"&Editor", 130},
         .ToolBar = {"Code Editor Top", 130}},
        {.Name = "EditorSaveAsFileAct", .Caption = "Save File As", .Menu = {"&Editor", 140}},
        {.Name = "EditorLoadFromFtpAct", .Caption = "FTP Open File", .Menu = {"&Editor", 150}},
        {.Name = "EditorSaveToFtpAct", .Caption = "Save To Ftp", .Menu = {"&Editor", 160}},
        {.Name = "EditorUndoAct",
         .Caption = "Undo",
         .Menu = {"&Editor", 210},
         .ToolBar = {"Code Editor Top", 210}},
        {.Name = "EditorRedoAct",
         .Caption = "Redo",
         .Menu = {"&Editor", 220},
         .ToolBar = {"Code Editor Top", 220}},
        {.Name = "EditorCutAct", .Caption = "Cut", .Menu = {"&Editor", 230}},
        {.Name = "EditorCopyAct", .Caption = "Copy", .Menu = {"&Editor", 240}},
        {.Name = "EditorPasteAct", .Caption = "Paste", .Menu = {"&Editor", 250}},
        {.Name = "EditorSelectAllAct", .Caption = "Select All", .Menu = {"&Editor", 260}},
        {.Name = "EditIndentLinesAct", .Caption = "Indent", .Menu = {"&Editor", 310}},
        {.Name = "EditOutdentLinesAct", .Caption = "Outdent", .Menu = {"&Editor", 320}},
        {.Name = "AutoIndentAct", .Caption = "Auto Indent", .Menu = {"&Editor", 330}},
        {.Name = "EditorFindAct", .Caption = "Find", .Menu = {"&Editor", 410}},
        {.Name = "EditorReplaceAct", .Caption = "Find and Replace", .Menu = {"&Editor", 420}},
        {.Name = "EditorEditPairedWordsAct", .Caption = "Paired Words", .Menu = {"&Editor", 510}},
        {.Name = "EditorTransToBlockEditAct",
         .Caption = "Transform To Block Editor",
         .Menu = {"&Editor", 520}},
        {.Name = "UpdateLocalWordsAct", .Caption = "Update Lacal Words", .Menu = {"&Editor", 530}},
    });
}

TPageRow codeEditorPage()
{
    return {.Name = "CodeEditorPage",
            .Caption = "Code Editor",
            .At = 10,
            .ToolBars = {{"Code Editor Top", Qt::TopToolBarArea}},
            .StatusBar = "Status",
            .StatusPanels = {{"EditorLineLabel", "Line", 40},
                             {"EditorLine", "1", 40},
                             {"EditorColumnLabel", "Col", 40},
                             {"EditorColumn", "1", 40},
                             {"EditorModifiedLabel", "Modified", 40},
                             {"EditorModified", "", 40},
                             {"EditorFileName", "", 40, 1}}};
}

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

class TPlaceholder : public TFeatureModule {
public:
    TPlaceholder(const char* name, TCommandTable commands, TPageRow page = {})
        : fName(name), fCommands(std::move(commands)), fPage(std::move(page))
    {
    }
    const char* Name() const override { return fName; }
    TCommandTable Commands() override { return fCommands; }
    TPageRow Page() const override { return fPage; }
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

struct TPlaceholderRow {
    const char* Name;
    TCommandTable (*Commands)();
    TPageRow (*Page)();
};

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

std::unique_ptr<TFeatureModule> MakePlaceholder(const QString& name)
{
    for (const TPlaceholderRow& p : kPlaceholders)
        if (name == QLatin1String(p.Name))
            return std::make_unique<TPlaceholder>(p.Name, p.Commands(), p.Page ? p.Page() : TPageRow{});
    return nullptr;
}

} // namespace kestra
