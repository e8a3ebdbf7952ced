#include "Placeholders.h"

#include "TerminalTools.h"
#include "editor/CodeEditorModule.h"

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
    TCodeEditorModule editor;
    return StubCommands(editor.Commands());
}

TPageRow codeEditorPage() { return TCodeEditorModule().Page(); }

TCommandTable blockManagerCommands()
{
    return StubCommands({
        {.Name = "BlockEditClearAct",
         .Caption = "New",
         .Menu = {"&Block", 110},
         .ToolBar = {"Block Manager Top", 110}},
        {.Name = "BlockEditOpenFileAct",
         .Caption = "Open File",
         .Menu = {"&Block", 120},
         .ToolBar = {"Block Manager Top", 120}},
        {.Name = "BlockEdSaveFileAct",
         .Caption = "Save File",
         .Menu = {"&Block", 130},
         .ToolBar = {"Block Manager Top", 130}},
        {.Name = "BlockEditSaveFileAsAct", .Caption = "Save File As", .Menu = {"&Block", 140}},
        {.Name = "BlockEditUploadFileAct",
         .Caption = "Upload Blocks",
         .Menu = {"&Block", 210},
         .ToolBar = {"Block Manager Top", 210}},
        {.Name = "BlockEditSelectBlockAct",
         .Caption = "Select Block",
         .Menu = {"&Block", 310},
         .ToolBar = {"Block Manager Left", 110}},
        {.Name = "BlockEditCopyBlockAct",
         .Caption = "Copy Block",
         .Menu = {"&Block", 320},
         .ToolBar = {"Block Manager Left", 120}},
        {.Name = "BlockEditCutBlockAct",
         .Caption = "Cut Block",
         .Menu = {"&Block", 330},
         .ToolBar = {"Block Manager Left", 130}},
        {.Name = "BlockEditInsertBlockAct",
         .Caption = "Insert Block",
         .Menu = {"&Block", 340},
         .ToolBar = {"Block Manager Left", 140}},
        {.Name = "BlockEditDeleteBlockAct",
         .Caption = "Delete Block",
         .Menu = {"&Block", 350},
         .ToolBar = {"Block Manager Left", 150}},
        {.Name = "BlockEditUndoAct", .Caption = "Undo", .Menu = {"&Block", 410}},
        {.Name = "BlockEditCopyLinesAct",
         .Caption = "Copy Lines",
         .Menu = {"&Line", 110},
         .ToolBar = {"Block Manager Right", 110}},
        {.Name = "BlockEditCutLinesAct",
         .Caption = "Cut Lines",
         .Menu = {"&Line", 120},
         .ToolBar = {"Block Manager Right", 120}},
        {.Name = "BlockEditPasteLinesAct",
         .Caption = "Paste Lines",
         .Menu = {"&Line", 130},
         .ToolBar = {"Block Manager Right", 130}},
        {.Name = "DeleteLineAct",
         .Caption = "Delete Line",
         .Menu = {"&Line", 140},
         .ToolBar = {"Block Manager Right", 140}},
        {.Name = "BlockEditSelecyAllAct", .Caption = "Select All", .Menu = {"&Line", 150}},
        {.Name = "BlockEditInsertBlankAboveAct", .Caption = "Insert Above", .Menu = {"&Line", 160}},
        {.Name = "BlockEditInsertBlankBelowAct", .Caption = "Insert Below", .Menu = {"&Line", 170}},
    });
}

TPageRow blockManagerPage()
{
    return {.Name = "BlockManagerPage",
            .Caption = "Block Manager",
            .At = 20,
            .ToolBars = {{"Block Manager Top", Qt::TopToolBarArea},
                         {"Block Manager Left", Qt::LeftToolBarArea},
                         {"Block Manager Right", Qt::RightToolBarArea}},
            .StatusBar = "BlockStatus",
            .StatusPanels = {{"BlockFileName", "(none)", 0, 1}}};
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
