// The terminal options, their settings file and folders, and applying them to the terminal.
#include "config/ConfigUnit.h"
#include "config/ApplyOptions.h"
#include "config/ConfigFolders.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestra;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList storedLines(const TConfigTermOptions& options)
{
    TNrKeyValueSections store;
    options.storeOptions(store);
    QStringList lines;
    store.SaveToStrings(lines);
    return lines;
}

// Every test starts as a first start: no settings of the user, none in the installation.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(test::configHome() + "/Orvalin").removeRecursively();
        QDir(test::sharedDataHome() + "/Orvalin").removeRecursively();
    }
};

const char kDefaultFile[] =
    "[COM PORT]\r\nPortName=\r\nBaudRate=3\r\nParity=0\r\nDataBits=2\r\nStopBits=0\r\n"
    "RxFlow=0\r\nTxFlow=0\r\nXonChar=0\r\nXoffChar=0\r\nTxDtrState=0\r\nRxRTSState=0\r\n"
    "TxUseCtsFlow=0\r\nTxUseDsrFlow=0\r\nTxDsrSensitivity=0\r\n"
    "[TCP PORT]\r\nHostAddress=\r\nHostPort=\r\n"
    "[DISPLAY]\r\nFontFace=Lucidia Console\r\nFontSize=10\r\nTextColor=65535\r\n"
    "BGColor=8388608\r\nDisplayColumns=80\r\nDisplayRows=100\r\nDisplayTabSize=8\r\n"
    "PasteTextLineDelayMS=100\r\nAbortPasteOnForthError=1\r\nBackspaceErases=1\r\n"
    "RedrawAfterBgColorChange=1\r\nCrIsNewLine=0\r\nAllowedCtrlCodes=33554430\r\n"
    "EnterKeyMode=0\r\nLocalEcho=0\r\nParseBytesAsUtf8=0\r\n"
    "[EDITOR]\r\nEditorTabSize=8\r\nEditorBgColor=15793151\r\n"
    "EditorUseSyntaxHighlighting=1\r\nEditorBaseWordColor=8388608\r\n"
    "EditorCompiledWordColor=8388736\r\nEditorNumericColor=255\r\n"
    "EditorStringColor=16711680\r\nEditorCommentColor=32768\r\nEditorSymbolColor=0\r\n"
    "EditFontFace=\r\nEditFontSize=0\r\nEditCompileStartsLine=0\r\n"
    "EditWordWrapBlockFile=0\r\nEditSyncBlockEditor=0\r\nEditSyncCodeEditorSaves=0\r\n"
    "EditorCaptionBlocks=0\r\nEditorMaxNumericBase=16\r\nEditorDefaultFileExtn=.forth\r\n"
    "EditorForthSyntax=0\r\n"
    "[STYLE]\r\nStyleName=\r\n";

} // namespace

TEST_F(Settings, FirstStartKeepsTheDefaultsAndShutDownWritesThem)
{
    TConfigTermOptions options;
    EXPECT_FALSE(loadSettingsFile(options)) << "no file anywhere: nothing to apply";
    EXPECT_EQ(options.ComPortOptions.BaudRate(), Com_br1200);
    EXPECT_EQ(options.ComPortOptions.Parity(), Com_pNone);
    EXPECT_EQ(options.ComPortOptions.DataBits(), Com_dbEight);
    EXPECT_EQ(options.ComPortOptions.StopBits(), Com_sbOne);
    EXPECT_EQ(options.ComPortOptions.SoftwareFlow().XonChar(), 0);
    EXPECT_EQ(options.ComPortOptions.HardwareFlow().TxDtrState(), Com_dtrDisabled);

    ASSERT_TRUE(saveSettingsFile(options));
    EXPECT_EQ(readFile(test::configHome() + "/Orvalin/Config/Orvalin.config"), QByteArray(kDefaultFile));

    TConfigTermOptions again;
    again.FontSize = 99;
    ASSERT_TRUE(loadSettingsFile(again));
    EXPECT_EQ(storedLines(again), storedLines(options));
}

// The installation ships its defaults as a settings file, so that a first start applies them
// (the grid takes its default rows and columns at once); it must hold exactly the built-in defaults.
TEST_F(Settings, ShippedDefaultsFileHoldsTheBuiltInDefaults)
{
    EXPECT_EQ(readFile(test::sourcePath("data/Orvalin/Defaults/Orvalin.config")), QByteArray(kDefaultFile));
}

TEST_F(Settings, EveryOptionSurvivesARestart)
{
    TConfigTermOptions o;
    o.FontFace = "DejaVu Sans Mono";
    o.FontSize = 13;
    o.TextColor = 0x1FFFFFFF;
    o.BGColor = 0xFFFFFFFF;
    o.DisplayColumns = 132;
    o.DisplayRows = 50;
    o.DisplayTabSize = 4;
    o.PasteTextLineDelayMS = 250;
    o.AbortPasteOnForthError = false;
    o.BackspaceErases = false;
    o.RedrawAfterBgColorChange = false;
    o.CrIsNewLine = true;
    o.AllowedCtrlCodes = 0x7FFFFFF;
    o.EnterKeyMode = ekm_CRLF;
    o.LocalEcho = true;
    o.ParseBytesAsUtf8 = true;
    o.EditorTabSize = 3;
    o.EditFontFace = "Monospace";
    o.EditFontSize = 11;
    o.EditCompileStartsLine = o.EditWordWrapBlockFile = o.EditSyncBlockEditor = o.EditSyncCodeEditorSaves =
        true;
    o.EditorCaptionBlocks = 2;
    o.EditorUseSyntaxHighlighting = false;
    o.EditorBgColor = 1;
    o.EditorBaseWordColor = 2;
    o.EditorCompiledWordColor = 3;
    o.EditorNumericColor = 4;
    o.EditorStringColor = 5;
    o.EditorCommentColor = 6;
    o.EditorSymbolColor = 7;
    o.EditorMaxNumericBase = 36;
    o.EditorDefaultFileExtn = ".f";
    o.EditorForthSyntax = 1;
    o.ComPortName = "/dev/ttyUSB0";
    o.ComPortOptions.SetBaudRate(Com_br115200);
    o.ComPortOptions.SetParity(Com_pMark);
    o.ComPortOptions.SetDataBits(Com_dbSeven);
    o.ComPortOptions.SetStopBits(Com_sbTwo);
    o.ComPortOptions.SoftwareFlow().SetRxFlow(true);
    o.ComPortOptions.SoftwareFlow().SetTxFlow(true);
    o.ComPortOptions.SoftwareFlow().SetXonChar(17);
    o.ComPortOptions.SoftwareFlow().SetXoffChar(19);
    o.ComPortOptions.HardwareFlow().SetTxDtrState(Com_dtrHandshake);
    o.ComPortOptions.HardwareFlow().SetRxRTSState(Com_rtsToggle);
    o.ComPortOptions.HardwareFlow().SetTxUseCtsFlow(true);
    o.ComPortOptions.HardwareFlow().SetTxUseDsrFlow(true);
    o.ComPortOptions.HardwareFlow().SetTxDsrSensitivity(true);
    o.TcpHostAddress = "127.0.0.1";
    o.TcpHostPort = "2323";
    o.StyleName = "Fusion";
    ASSERT_TRUE(saveSettingsFile(o));

    TConfigTermOptions back;
    ASSERT_TRUE(loadSettingsFile(back));
    EXPECT_EQ(storedLines(back), storedLines(o));
    EXPECT_TRUE(back.LocalEcho);
    EXPECT_EQ(back.BGColor, 0xFFFFFFFFu);
    EXPECT_EQ(back.ComPortOptions.BaudRate(), Com_br115200);
    EXPECT_EQ(back.ComPortOptions.HardwareFlow().RxRTSState(), Com_rtsToggle);
    EXPECT_EQ(back.ComPortOptions.SoftwareFlow().XoffChar(), 19);
}

TEST_F(Settings, OutOfRangeAndMissingValuesLeaveOrMapTheChoice)
{
    TConfigTermOptions o;
    o.ComPortOptions.SetBaudRate(Com_br9600);
    o.ComPortOptions.SetParity(Com_pOdd);
    o.ComPortOptions.SetDataBits(Com_dbSeven);
    o.ComPortOptions.SetStopBits(Com_sbTwo);
    o.ComPortOptions.HardwareFlow().SetTxDtrState(Com_dtrEnabled);
    o.ComPortOptions.HardwareFlow().SetRxRTSState(Com_rtsHandshake);
    o.FontSize = 12;
    o.StyleName = "Glow";

    TNrKeyValueSections store;
    store.LoadFromStrings({"[com port]", "BaudRate=99", "Parity=4", "DataBits=3", "StopBits=3",
                           "TxDtrState=3", "RxRTSState=4", "XonChar=273", "[Display]", "FontSize=big",
                           "EnterKeyMode=258", "DisplayRows=", "AllowedCtrlCodes=-1"});
    o.loadOptions(store);

    EXPECT_EQ(o.ComPortOptions.BaudRate(), Com_br9600) << "a position above 16 leaves the choice";
    EXPECT_EQ(o.ComPortOptions.Parity(), Com_pOdd);
    EXPECT_EQ(o.ComPortOptions.DataBits(), Com_dbSeven);
    EXPECT_EQ(o.ComPortOptions.StopBits(), Com_sbOne) << "selects one stop bit";
    EXPECT_EQ(o.ComPortOptions.HardwareFlow().TxDtrState(), Com_dtrDisabled);
    EXPECT_EQ(o.ComPortOptions.HardwareFlow().RxRTSState(), Com_rtsDisabled);
    EXPECT_EQ(o.ComPortOptions.SoftwareFlow().XonChar(), 17) << "a character code keeps 8 bits";
    EXPECT_EQ(o.FontSize, 12) << "an unreadable value keeps the option";
    EXPECT_EQ(o.DisplayRows, 100);
    EXPECT_EQ(static_cast<int>(o.EnterKeyMode), 2) << "kept as read, in 8 bits";
    EXPECT_EQ(o.AllowedCtrlCodes, 0xFFFFFFFFu);
    EXPECT_EQ(o.StyleName, "Glow") << "a missing key keeps the option";

    store.LoadFromStrings({"[COM PORT]", "BaudRate=-1", "Parity=-2"});
    o.loadOptions(store);
    EXPECT_EQ(o.ComPortOptions.BaudRate(), Com_br9600);
    EXPECT_EQ(o.ComPortOptions.Parity(), Com_pOdd);
}

TEST_F(Settings, DefaultsFolderServesOnlyUntilTheUserHasAFile)
{
    const QString defaults = test::sharedDataHome() + "/Orvalin/Defaults/Orvalin.config";
    writeFile(defaults, "[DISPLAY]\r\nFontSize=14\r\nLocalEcho=1\r\n");

    TConfigTermOptions first;
    QString from;
    ASSERT_TRUE(loadSettingsFile(first, &from));
    EXPECT_EQ(from, defaults);
    EXPECT_EQ(first.FontSize, 14);
    EXPECT_TRUE(first.LocalEcho);
    EXPECT_EQ(first.DisplayRows, 100);

    first.FontSize = 16;
    ASSERT_TRUE(saveSettingsFile(first));
    writeFile(defaults, "[DISPLAY]\r\nFontSize=20\r\n");

    TConfigTermOptions second;
    ASSERT_TRUE(loadSettingsFile(second, &from));
    EXPECT_EQ(from, settingsFilePath());
    EXPECT_EQ(second.FontSize, 16);
    EXPECT_TRUE(second.LocalEcho);
}

TEST_F(Settings, FoldersAreCreatedWhenLookedUp)
{
    const QString config = configFolder();
    EXPECT_EQ(config, test::configHome() + "/Orvalin/Config/");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(config).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "it will hold the FTP sites";

    EXPECT_EQ(keyMapFolder(), test::configHome() + "/Orvalin/Key Maps/");
    EXPECT_EQ(sharedDataFolder(), test::sharedDataHome() + "/Orvalin/");
    EXPECT_EQ(defaultsFolder(), test::sharedDataHome() + "/Orvalin/Defaults/");
    for (const QString& f : {keyMapFolder(), sharedDataFolder(), defaultsFolder()})
        EXPECT_TRUE(QFileInfo(f).isDir()) << f.toStdString();

    EXPECT_EQ(settingsFilePath(), config + "Orvalin.config");
    EXPECT_EQ(layoutFilePath(), config + "Orvalin.layout");
    EXPECT_EQ(defaultLayoutFilePath(), config + "Orvalin.Default.layout");
    EXPECT_EQ(historyFilePath(), config + "Orvalin.History.txt");
    EXPECT_EQ(ftpSitesFilePath(), config + "Orvalin.Ftp.sites");
}

TEST_F(Settings, FolderBasesWithoutTheirVariables)
{
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray home = qgetenv("HOME");
    const QByteArray shared = qgetenv("KESTRA_SHARED_DATA");
    QTemporaryDir dir;
    writeFile(dir.filePath("file"), "not a folder");

    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(dir.path()));
    qunsetenv("KESTRA_SHARED_DATA");
    const QString fromHome = configFolder();
    const QString fromProgram = sharedDataFolder();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("file/below")));
    const QString blocked = configFolder();
    const QString blockedFile = settingsFilePath();
    qputenv("XDG_CONFIG_HOME", xdg);
    qputenv("HOME", home);
    qputenv("KESTRA_SHARED_DATA", shared);

    EXPECT_EQ(fromHome, dir.path() + "/.config/Orvalin/Config/");
    EXPECT_EQ(fromProgram, QDir::cleanPath(test::binPath("") + "/../share") + "/Orvalin/");
    EXPECT_EQ(blocked, "") << "a folder that cannot be made";
    EXPECT_EQ(blockedFile, "Orvalin.config") << "a file of the current directory then";
}

TEST_F(Settings, LayoutAndHistoryFiles)
{
    QTemporaryDir dir;
    const QString program = dir.filePath("kestra-terminal");
    writeFile(program, "program");
    const QString layout = layoutFilePath();
    EXPECT_FALSE(layoutIsNewerThanProgram(layout, program)) << "no layout yet";

    writeFile(layout, "layout");
    QFile p(program);
    ASSERT_TRUE(p.open(QIODevice::ReadWrite));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(p.setFileTime(now.addSecs(-3600), QFileDevice::FileModificationTime));
    EXPECT_TRUE(layoutIsNewerThanProgram(layout, program));
    ASSERT_TRUE(p.setFileTime(now.addSecs(3600), QFileDevice::FileModificationTime));
    EXPECT_FALSE(layoutIsNewerThanProgram(layout, program)) << "a newer program brings its own menus";
    EXPECT_TRUE(layoutIsNewerThanProgram(layout, dir.filePath("missing")))
        << "an unreadable time counts as 0";

    ASSERT_TRUE(saveHistoryFile({"1 2 + .", QString::fromUtf8("words café"), ""}));
    EXPECT_EQ(readFile(historyFilePath()), QByteArray("1 2 + .\r\nwords caf\xe9\r\n\r\n"));
    QStringList back;
    ASSERT_TRUE(loadHistoryFile(&back));
    EXPECT_EQ(back, (QStringList{"1 2 + .", QString::fromUtf8("words café"), ""}));
}

TEST(ApplyOptions, TerminalAndInterpreterTakeTheirOptions)
{
    TConfigTermOptions o;
    o.BGColor = 0x102030;
    o.TextColor = 0x405060;
    o.FontFace = "Mono";
    o.FontSize = 15;
    o.DisplayColumns = 132;
    o.DisplayRows = 40;
    o.DisplayTabSize = 4;
    o.ParseBytesAsUtf8 = true;
    o.RedrawAfterBgColorChange = false;
    o.AllowedCtrlCodes = 0x3;
    o.BackspaceErases = false;
    o.CrIsNewLine = true;
    o.AbortPasteOnForthError = false;

    TSimpleTerminal terminal;
    TTerminalRxOptions rx;
    applyOptions(o, terminal, rx);
    EXPECT_EQ(terminal.Color(), 0x102030u);
    EXPECT_EQ(terminal.CurrentBgColor(), 0x102030u) << "changed while the redraw rule was still on";
    EXPECT_EQ(terminal.FontColor(), 0x405060u);
    EXPECT_EQ(terminal.FontName(), "Mono");
    EXPECT_EQ(terminal.FontSize(), 15);
    EXPECT_EQ(terminal.Columns(), 132);
    EXPECT_EQ(terminal.Rows(), 40);
    EXPECT_FALSE(terminal.RedrawAfterBgColorChange());
    EXPECT_EQ(terminal.HorzTabSpacing(), 4);
    EXPECT_TRUE(terminal.HorzTabStop(4));
    EXPECT_FALSE(terminal.HorzTabStop(6));
    EXPECT_TRUE(terminal.Utf8());

    EXPECT_EQ(rx.AllowedCtrlCodes, 0x3u);
    EXPECT_FALSE(rx.BackspaceErases);
    EXPECT_TRUE(rx.CrIsNewLine);
    EXPECT_FALSE(rx.AbortPasteOnForthError);
    EXPECT_EQ(rx.TextColor, 0x405060u);
    EXPECT_EQ(rx.BGColor, 0x102030u);

    o.BGColor = 0x000001;
    applyTerminalOptions(o, terminal);
    EXPECT_EQ(terminal.CurrentBgColor(), 0x102030u) << "with the redraw rule off the pen keeps its colour";

    const TEditorColours coloured = editorColours(TConfigTermOptions());
    EXPECT_FALSE(coloured.useStandardColours);
    EXPECT_EQ(coloured.background, 0xF0FBFFu);
    EXPECT_EQ(coloured.gutterBackground, 0xF0FBFFu);
    EXPECT_EQ(coloured.text, 0x8000u);
    EXPECT_EQ(coloured.gutterText, 0x8000u);
    o.EditorUseSyntaxHighlighting = false;
    EXPECT_TRUE(editorColours(o).useStandardColours);
}
