// The terminal options, their settings file and folders, and applying them to the terminal.
#include "config/ConfigUnit.h"
#include "config/ConfigFolders.h"
#include "platform/FileProblems.h"

#include "OptionsFixture.h"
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
    // A file that cannot be opened gives a marker text, so it can never equal expected content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Parent folders are created first. An ASSERT failure inside this void helper returns only
    // from the helper, and the calling test still records the failure.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList storedLines(const TConfigTermOptions& options)
{
    // The options are turned into the lines they would be saved as, so two sets of options can be
    // compared by their saved form.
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
        // Removing both program folders before each test means no settings file from an earlier
        // test can be found.
        QDir(test::configHome() + "/Orvalin").removeRecursively();
        QDir(test::sharedDataHome() + "/Orvalin").removeRecursively();
    }
};

// These are the exact bytes a first start saves. Three tests compare against them: the first save,
// the defaults file in the source tree, and the default column of the key table.
const char kDefaultFile[] =
    "[COM PORT]\r\nPortName=\r\nBaudRate=3\r\nParity=0\r\nDataBits=2\r\nStopBits=0\r\n"
    "RxFlow=0\r\nTxFlow=0\r\nXonChar=0\r\nXoffChar=0\r\nTxDtrState=0\r\nRxRTSState=0\r\n"
    "TxUseCtsFlow=0\r\nTxUseDsrFlow=0\r\nTxDsrSensitivity=0\r\n"
    "[TCP PORT]\r\nHostAddress=\r\nHostPort=\r\n"
    "[DISPLAY]\r\nFontFace=Lucidia Console\r\nFontSize=10\r\nTextColor=65535\r\n"
    "BGColor=8388608\r\nDisplayColumns=80\r\nDisplayRows=100\r\nDisplayTabSize=8\r\n"
    "PasteTextLineDelayMS=100\r\nAbortPasteOnForthError=1\r\nBackspaceErases=1\r\n"
    "RedrawAfterBgColorChange=1\r\nCrIsNewLine=0\r\nAllowedCtrlCodes=33554430\r\n"
    "EnterKeyMode=0\r\nLocalEcho=0\r\nParseBytesAsUtf8=0\r\nPasteWaitForAnswer=1\r\n"
    "PasteAnswerLimitMS=2000\r\n"
    "[EDITOR]\r\nEditorTabSize=8\r\nEditorBgColor=15793151\r\n"
    "EditorUseSyntaxHighlighting=1\r\nEditorBaseWordColor=8388608\r\n"
    "EditorCompiledWordColor=8388736\r\nEditorNumericColor=255\r\n"
    "EditorStringColor=16711680\r\nEditorCommentColor=32768\r\nEditorSymbolColor=0\r\n"
    "EditFontFace=\r\nEditFontSize=0\r\nEditCompileStartsLine=0\r\n"
    "EditWordWrapBlockFile=0\r\nEditSyncBlockEditor=0\r\nEditSyncCodeEditorSaves=0\r\n"
    "EditorCaptionBlocks=0\r\nEditorMaxNumericBase=16\r\nEditorDefaultFileExtn=.forth\r\n"
    "EditorForthSyntax=0\r\n"
    "[STYLE]\r\nStyleName=\r\n"
    "[FTP]\r\nFtpDefaultPassword=tivokane\r\n"
    "[SESSION]\r\nScrollbackLines=10000\r\nReconnectSerial=1\r\nReconnectTcp=0\r\nLogFile=\r\n"
    "LogFormat=0\r\nLogSent=0\r\nLogTimestamps=0\r\n";

} // namespace

TEST_F(Settings, FirstStartKeepsTheDefaultsAndShutDownWritesThem)
{
    TConfigTermOptions options;
    // With no file in either folder, the load returns false and the options keep their built-in
    // values, which the checks below confirm.
    EXPECT_FALSE(loadSettingsFile(options)) << "no file anywhere: nothing to apply";
    EXPECT_EQ(options.ComPortOptions.BaudRate(), Com_br1200);
    EXPECT_EQ(options.ComPortOptions.Parity(), Com_pNone);
    EXPECT_EQ(options.ComPortOptions.DataBits(), Com_dbEight);
    EXPECT_EQ(options.ComPortOptions.StopBits(), Com_sbOne);
    EXPECT_EQ(options.ComPortOptions.SoftwareFlow().XonChar(), 0);
    EXPECT_EQ(options.ComPortOptions.HardwareFlow().TxDtrState(), Com_dtrDisabled);

    ASSERT_TRUE(saveSettingsFile(options));
    // The save goes to the "Config" folder under the config home, and its bytes must equal
    // kDefaultFile exactly.
    EXPECT_EQ(readFile(test::configHome() + "/Orvalin/Config/Orvalin.config"), QByteArray(kDefaultFile));

    TConfigTermOptions again;
    // FontSize starts away from its default, so the comparison below only passes if the load
    // overwrites it.
    again.FontSize = 99;
    ASSERT_TRUE(loadSettingsFile(again));
    EXPECT_EQ(storedLines(again), storedLines(options));
}

// The installation ships its defaults as a settings file, so that a first start applies them
// (the grid takes its default rows and columns at once); it must hold exactly the built-in defaults.
TEST_F(Settings, ShippedDefaultsFileHoldsTheBuiltInDefaults)
{
    // The file is read from the source tree, so a change to the built-in defaults must be repeated
    // in the shipped file.
    EXPECT_EQ(readFile(test::sourcePath("data/Orvalin/Defaults/Orvalin.config")), QByteArray(kDefaultFile));
}

TEST_F(Settings, EveryOptionSurvivesARestart)
{
    const TConfigTermOptions o = test::everyOptionChanged();
    ASSERT_TRUE(saveSettingsFile(o));

    TConfigTermOptions back;
    ASSERT_TRUE(loadSettingsFile(back));
    EXPECT_EQ(storedLines(back), storedLines(o));
    EXPECT_NE(storedLines(back), storedLines(TConfigTermOptions())) << "every key away from its default";
    EXPECT_TRUE(back.LocalEcho);
    EXPECT_EQ(back.ComPortOptions.BaudRate(), Com_br115200);
    EXPECT_EQ(back.ComPortOptions.HardwareFlow().RxRTSState(), Com_rtsToggle);
    EXPECT_EQ(back.ComPortOptions.SoftwareFlow().XoffChar(), 13);

    // Colours keep all their 32 bits, clNone included.
    TConfigTermOptions colours;
    // 0xFFFFFFFF does not fit in a signed 32-bit integer. The store-and-load round trip below must
    // still give back all 32 bits unchanged.
    colours.TextColor = 0x1FFFFFFF;
    colours.BGColor = 0xFFFFFFFF;
    TNrKeyValueSections store;
    colours.storeOptions(store);
    TConfigTermOptions coloursBack;
    coloursBack.loadOptions(store);
    EXPECT_EQ(coloursBack.TextColor, 0x1FFFFFFFu);
    EXPECT_EQ(coloursBack.BGColor, 0xFFFFFFFFu);
}

// The key table's default column is the file a first start writes: the serial rows (whose
// defaults are the fresh serial options') included.
TEST_F(Settings, KeyTableDefaultsAreTheDefaultFile)
{
    TNrKeyValueSections store;
    // Text rows write their defaultText, and all other rows write defaultValue as a signed 32-bit
    // integer. Since the result must equal kDefaultFile byte for byte, the table's row order must
    // match the file's order of sections and keys.
    for (const TOptionKey& row : optionKeys()) {
        const QString section = QString::fromLatin1(row.section);
        if (row.text)
            store.WriteString(section, row.key, QString::fromLatin1(row.defaultText));
        else
            store.WriteInteger(section, row.key, static_cast<int32_t>(row.defaultValue));
    }
    EXPECT_EQ(store.SaveToBytes(), QByteArray(kDefaultFile));
}

// A number from the file is brought into the range its dialog control allows; a choice outside
// its list keeps the option. Each case loads one key over options that are all in range and away
// from their defaults, so "kept" and "defaulted" tell apart.
TEST_F(Settings, LoadingKeepsNumbersInTheirDialogRanges)
{
    // Each case's expected value shows the range used. For example, FontSize -3 becomes 8 and 40
    // becomes 22, so the allowed range is 8 to 22. AllowedCtrlCodes 134217729 is 0x8000001, and
    // keeping only bits 0 to 26 leaves 1. A value of ekm_CRLF for EnterKeyMode means the value
    // from everyOptionChanged was kept.
    struct Case {
        const char* section;
        const char* key;
        const char* stored;
        int64_t expected;
    } cases[] = {
        {"DISPLAY", "FontSize", "-3", 8},
        {"DISPLAY", "FontSize", "40", 22},
        {"DISPLAY", "PasteTextLineDelayMS", "-1", 0},
        {"DISPLAY", "PasteTextLineDelayMS", "5000", 1000},
        {"DISPLAY", "EnterKeyMode", "3", ekm_CRLF},   // kept
        {"DISPLAY", "EnterKeyMode", "255", ekm_CRLF}, // kept
        {"DISPLAY", "EnterKeyMode", "1", ekm_LF},
        {"DISPLAY", "AllowedCtrlCodes", "-1", 0x7FFFFFF},
        {"DISPLAY", "AllowedCtrlCodes", "134217729", 1}, // bit 27 has no code
        {"DISPLAY", "DisplayColumns", "0", 32},
        {"DISPLAY", "DisplayRows", "100000", 200},
        {"DISPLAY", "DisplayTabSize", "-8", 1},
        {"EDITOR", "EditorTabSize", "99", 16},
        {"EDITOR", "EditFontSize", "0", 0}, // the editor's own size
        {"EDITOR", "EditFontSize", "-4", 8},
        {"EDITOR", "EditorMaxNumericBase", "36", 32},
        {"EDITOR", "EditorCaptionBlocks", "6", 2},  // kept
        {"EDITOR", "EditorForthSyntax", "-1", 1},   // kept
        {"COM PORT", "XonChar", "273", 11},         // kept, not cut to 8 bits
        {"DISPLAY", "TextColor", "-1", 0xFFFFFFFF}, // colours are not ranges
    };
    for (const Case& c : cases) {
        // The table row gives both the check that the key exists and the get used to read the
        // option back. ASSERT_NE stops the test if a section and key pair is not in the table.
        const TOptionKey* row = findOptionKey(c.section, c.key);
        ASSERT_NE(row, nullptr) << c.key;
        // Each case starts from new options that are all away from their defaults, so no case
        // depends on what an earlier case loaded.
        TConfigTermOptions o = test::everyOptionChanged();
        TNrKeyValueSections store;
        store.LoadFromStrings(
            {QStringLiteral("[%1]").arg(c.section), QStringLiteral("%1=%2").arg(c.key, c.stored)});
        o.loadOptions(store);
        EXPECT_EQ(row->get(o), c.expected) << c.key << "=" << c.stored;
    }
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
    // The lowercase "com port" and mixed-case "Display" headers still match their sections.
    // StopBits=3, TxDtrState=3 and RxRTSState=4 are mapped to a fixed choice, while Parity=4 and
    // DataBits=3 leave the current choice.
    store.LoadFromStrings({"[com port]", "BaudRate=99", "Parity=4", "DataBits=3", "StopBits=3",
                           "TxDtrState=3", "RxRTSState=4", "[Display]", "FontSize=big", "DisplayRows="});
    o.loadOptions(store);

    EXPECT_EQ(o.ComPortOptions.BaudRate(), Com_br9600) << "a position above 16 leaves the choice";
    EXPECT_EQ(o.ComPortOptions.Parity(), Com_pOdd);
    EXPECT_EQ(o.ComPortOptions.DataBits(), Com_dbSeven);
    EXPECT_EQ(o.ComPortOptions.StopBits(), Com_sbOne) << "selects one stop bit";
    EXPECT_EQ(o.ComPortOptions.HardwareFlow().TxDtrState(), Com_dtrDisabled);
    EXPECT_EQ(o.ComPortOptions.HardwareFlow().RxRTSState(), Com_rtsDisabled);
    EXPECT_EQ(o.FontSize, 12) << "an unreadable value keeps the option";
    // An empty DisplayRows value is not a number, so rows keep their default of 100.
    EXPECT_EQ(o.DisplayRows, 100);
    EXPECT_EQ(o.StyleName, "Glow") << "a missing key keeps the option";

    // Negative positions are treated like positions above the list: both baud rate and parity keep
    // the choice from the first load.
    store.LoadFromStrings({"[COM PORT]", "BaudRate=-1", "Parity=-2"});
    o.loadOptions(store);
    EXPECT_EQ(o.ComPortOptions.BaudRate(), Com_br9600);
    EXPECT_EQ(o.ComPortOptions.Parity(), Com_pOdd);
}

TEST_F(Settings, DefaultsFolderServesOnlyUntilTheUserHasAFile)
{
    const QString defaults = test::sharedDataHome() + "/Orvalin/Defaults/Orvalin.config";
    // The defaults file sets only two keys. Every other option keeps its built-in value, as
    // DisplayRows shows.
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
    // After the user has a file, a changed defaults file is ignored. LocalEcho stays on because
    // the user's save wrote the value loaded from the defaults.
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
    // Looking up the folder creates it, and its mode of 0700 is checked with stat.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "it will hold the FTP sites";

    EXPECT_EQ(keyMapFolder(), test::configHome() + "/Orvalin/Key Maps/");
    EXPECT_EQ(sharedDataFolder(), test::sharedDataHome() + "/Orvalin/");
    EXPECT_EQ(defaultsFolder(), test::sharedDataHome() + "/Orvalin/Defaults/");
    for (const QString& f : {keyMapFolder(), sharedDataFolder(), defaultsFolder()})
        EXPECT_TRUE(QFileInfo(f).isDir()) << f.toStdString();

    // Each program file path is the config folder followed by a fixed file name.
    EXPECT_EQ(settingsFilePath(), config + "Orvalin.config");
    EXPECT_EQ(layoutFilePath(), config + "Orvalin.layout");
    EXPECT_EQ(defaultLayoutFilePath(), config + "Orvalin.Default.layout");
    EXPECT_EQ(historyFilePath(), config + "Orvalin.History.txt");
    EXPECT_EQ(ftpSitesFilePath(), config + "Orvalin.Ftp.sites");
}

TEST_F(Settings, FolderBasesWithoutTheirVariables)
{
    // The environment is saved first and restored before any expectation runs, so a failed check
    // cannot leave changed variables for later tests.
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray home = qgetenv("HOME");
    const QByteArray shared = qgetenv("KESTRA_SHARED_DATA");
    QTemporaryDir dir;
    writeFile(dir.filePath("file"), "not a folder");

    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(dir.path()));
    qunsetenv("KESTRA_SHARED_DATA");
    // With no XDG_CONFIG_HOME, the config folder is made under HOME's ".config". With no
    // KESTRA_SHARED_DATA, the shared folder is the "share" folder next to the program's bin
    // folder.
    const QString fromHome = configFolder();
    const QString fromProgram = sharedDataFolder();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("file/below")));
    // XDG_CONFIG_HOME points below a plain file, so the folder cannot be created. Both the folder
    // and the settings path come back empty.
    const QString blocked = configFolder();
    const QString blockedFile = settingsFilePath();
    qputenv("XDG_CONFIG_HOME", xdg);
    qputenv("HOME", home);
    qputenv("KESTRA_SHARED_DATA", shared);

    EXPECT_EQ(fromHome, dir.path() + "/.config/Orvalin/Config/");
    EXPECT_EQ(fromProgram, QDir::cleanPath(test::binPath("") + "/../share") + "/Orvalin/");
    EXPECT_EQ(blocked, "") << "a folder that cannot be made";
    EXPECT_EQ(blockedFile, "") << "never a file of the current directory";
}

// Every failure to write or read one of the program's files is noted once, with the file and the
// reason; nothing is ever written into the current directory instead.
TEST_F(Settings, FailedSavesAndReadsAreNotedWithFileAndReason)
{
    // Earlier problems are cleared so takeFileProblems returns only this test's notes. The current
    // folder is switched to an empty temporary one to show that no failing save writes there.
    resetFileProblems();
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    const QString cwd = QDir::currentPath();
    QTemporaryDir here, blocker;
    writeFile(blocker.filePath("file"), "not a folder");
    ASSERT_TRUE(QDir::setCurrent(here.path()));

    // The configuration folder cannot be made (its base is a file).
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker.filePath("file")));
    EXPECT_FALSE(saveSettingsFile(TConfigTermOptions()));
    EXPECT_FALSE(saveHistoryFile({"WORDS"}));
    EXPECT_FALSE(saveConfigFile(kLayoutFileName, "layout"));
    // This is the fourth failed save but only the third note: a problem already noted for the same
    // file is not noted again.
    EXPECT_FALSE(saveSettingsFile(TConfigTermOptions())); // the same problem again: told once
    const QString wanted = blocker.filePath("file") + "/Orvalin/Config/";
    EXPECT_EQ(takeFileProblems(),
              (QStringList{"Cannot save \"" + wanted + "Orvalin.config\": its folder cannot be made.",
                           "Cannot save \"" + wanted + "Orvalin.History.txt\": its folder cannot be made.",
                           "Cannot save \"" + wanted + "Orvalin.layout\": its folder cannot be made."}));
    qputenv("XDG_CONFIG_HOME", xdg);
    EXPECT_TRUE(QDir(here.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "nothing written into the current directory";
    ASSERT_TRUE(QDir::setCurrent(cwd));

    // The settings file is a folder: neither read nor written, each said once.
    ASSERT_TRUE(QDir().mkpath(settingsFilePath()));
    TConfigTermOptions o;
    EXPECT_FALSE(loadSettingsFile(o));
    EXPECT_FALSE(saveSettingsFile(o));
    const QStringList folderProblems = takeFileProblems();
    ASSERT_EQ(folderProblems.size(), 2) << folderProblems.join('|').toStdString();
    EXPECT_EQ(folderProblems[0], "Cannot read \"" + settingsFilePath() + "\": it is not a file.");
    EXPECT_TRUE(folderProblems[1].startsWith("Cannot save \"" + settingsFilePath() + "\": "));
    EXPECT_TRUE(folderProblems[1].contains("directory")) << folderProblems[1].toStdString();
    QDir(settingsFilePath()).removeRecursively();

    // A write that fails half-way (a full disk) gives the system's reason.
    EXPECT_FALSE(test::withFileSizeLimit(4, [] { return saveHistoryFile({"a long line of history"}); }));
    const QStringList full = takeFileProblems();
    ASSERT_EQ(full.size(), 1);
    EXPECT_EQ(full[0], "Cannot save \"" + historyFilePath() + "\": File too large.");
    // The notes are cleared again so later tests start with none.
    resetFileProblems();
}

// A settings file its owner could not read or write is saved with the default mode, so that the
// next start reads it again; other modes are kept.
TEST_F(Settings, SavingGivesAnUnreadableFileTheDefaultMode)
{
    const QByteArray path = QFile::encodeName(settingsFilePath());
    // umask sets a new mask and returns the old one, so setting it to 0 and putting the result
    // straight back only reads the current mask. With a mask of 022, for example, the expected
    // default mode 0666 & ~022 is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct Case {
        mode_t before, after;
    };
    // A file its owner cannot both read and write (modes 0000, 0200 and 0400) gets the default
    // mode. Modes 0640 and 0600 are kept as they were.
    for (const Case c : {Case{0000, mode_t(0666 & ~mask)}, Case{0200, mode_t(0666 & ~mask)},
                         Case{0400, mode_t(0666 & ~mask)}, Case{0640, 0640}, Case{0600, 0600}}) {
        writeFile(settingsFilePath(), "[DISPLAY]\r\n");
        ASSERT_EQ(::chmod(path.constData(), c.before), 0);
        ASSERT_TRUE(saveSettingsFile(TConfigTermOptions()));
        struct stat st {};
        ASSERT_EQ(::stat(path.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
    }
}

// Temporary files that a save killed half-way left beside our files go at the next start; other
// files, and temporaries of files that are not ours, stay.
TEST_F(Settings, StaleTemporariesOfOurFilesAreRemoved)
{
    const QString config = configFolder(), keys = keyMapFolder();
    // A stale name is one of the program's file names followed by a dot and exactly six letters or
    // digits. The kept names have five or seven characters, a hyphen, a ".bak" suffix, or a base
    // name that is not the program's. removeStaleTemporaries returns how many files it removed.
    const QStringList stale = {config + "Orvalin.config.a1B2c3", config + "Orvalin.layout.XyZ123",
                               config + "Orvalin.Default.layout.000000", config + "Orvalin.History.txt.QqQqQq",
                               config + "Orvalin.Ftp.sites.abcdef", keys + "default.kmap.Zz9Zz9",
                               keys + "my map.kmap.k3y5ab"};
    const QStringList kept = {config + "Orvalin.config",      config + "Orvalin.config.bak",
                              config + "Orvalin.config.a1B2c", config + "Orvalin.config.a1B2c3d",
                              config + "other.txt.a1B2c3",    config + "Orvalin.config.a1-2c3",
                              keys + "default.kmap",           keys + "notes.txt.abcdef"};
    for (const QString& f : stale + kept)
        writeFile(f, "x");
    EXPECT_EQ(removeStaleTemporaries(), int(stale.size()));
    for (const QString& f : stale)
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    for (const QString& f : kept)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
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
    // Setting the program's time an hour in the past makes the layout newer. An hour in the future
    // makes it older.
    ASSERT_TRUE(p.setFileTime(now.addSecs(-3600), QFileDevice::FileModificationTime));
    EXPECT_TRUE(layoutIsNewerThanProgram(layout, program));
    ASSERT_TRUE(p.setFileTime(now.addSecs(3600), QFileDevice::FileModificationTime));
    EXPECT_FALSE(layoutIsNewerThanProgram(layout, program)) << "a newer program brings its own menus";
    EXPECT_TRUE(layoutIsNewerThanProgram(layout, dir.filePath("missing")))
        << "an unreadable time counts as 0";

    // Each line is saved followed by CR LF, including a final empty line, and the accented letter
    // takes a single byte. The load gives back all three entries, the empty one included.
    ASSERT_TRUE(saveHistoryFile({"1 2 + .", QString::fromUtf8("words café"), ""}));
    EXPECT_EQ(readFile(historyFilePath()), QByteArray("1 2 + .\r\nwords caf\xe9\r\n\r\n"));
    QStringList back;
    ASSERT_TRUE(loadHistoryFile(&back));
    EXPECT_EQ(back, (QStringList{"1 2 + .", QString::fromUtf8("words café"), ""}));
}

TEST(EditorColours, SyntaxColouringOnOrTheStandardColours)
{
    // With default options, the expected colours equal defaults from kDefaultFile: 0xF0FBFF is
    // EditorBgColor 15793151, and 0x8000 is EditorCommentColor 32768. The gutter uses the same two
    // colours as the text area.
    const TEditorColours coloured = editorColours(TConfigTermOptions());
    EXPECT_FALSE(coloured.useStandardColours);
    EXPECT_EQ(coloured.background, 0xF0FBFFu);
    EXPECT_EQ(coloured.gutterBackground, 0xF0FBFFu);
    EXPECT_EQ(coloured.text, 0x8000u);
    EXPECT_EQ(coloured.gutterText, 0x8000u);
    TConfigTermOptions o;
    // Turning syntax highlighting off makes editorColours ask for the standard colours instead.
    o.EditorUseSyntaxHighlighting = false;
    EXPECT_TRUE(editorColours(o).useStandardColours);
}
