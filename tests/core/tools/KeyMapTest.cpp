/*
 * Tests the key map: the caret codec that turns typed text into the characters a key sends and
 * into the canonical form that is stored, the rule that picks a map state from the modifier keys,
 * the table of mappable keys with its labels and section names, and TTermKeyMap. TTermKeyMap keeps
 * its mappings as key=value settings in one section per state, answers MappKey and IsKeyMapped
 * from them, and loads and saves .kmap files. LoadStartupMap reads the per-user file when it
 * exists and the defaults file otherwise, but always names the per-user path as the file to save
 * to. The last tests check the shipped default map.
 */
#include "terminal/MapKeys.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestra;

namespace {
// Each number becomes one UTF-16 code unit, so control characters can be written by their codes.
QString chars(std::initializer_list<int> codes)
{
    QString s;
    for (int c : codes)
        s += QChar(char16_t(c));
    return s;
}
} // namespace

TEST(KeyMapCodec, TypedTextGivesCanonicalFormAndTheCharactersSent)
{
    // typed is what the user enters, stored is what CanonicalKeyMapString keeps and sent is what
    // DecodeKeyMapString yields; for example "^a" is stored as "^A" and sends code 1, "^^" sends a
    // single caret, and a caret at the end is dropped.
    struct Case {
        QString typed;
        QString stored;
        QString sent;
    } cases[] = {
        {"^[[A", "^[[A", chars({27, 91, 65})},
        {"abc^", "abc", "abc"},
        {"^^x", "^^x", "^x"},
        {"^a", "^A", chars({1})},
        {"^1", "", ""},
        {"WORDS^M", "WORDS^M", "WORDS\r"},
        {"^@^\\^]", "^@^\\^]", chars({0, 28, 29})},
        {"a^zb", "a^Zb", chars({'a', 26, 'b'})},
        {"^_x^ ", "x", "x"}, // a caret before anything but a letter, @ [ \ ] or ^ is dropped with it
        {"^", "", ""},
        {"^^^", "^^", "^"},
        {"", "", ""},
        {QString::fromUtf8("é€^"), QString::fromUtf8("é€"), QString::fromUtf8("é€")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(DecodeKeyMapString(c.typed), c.sent);
        EXPECT_EQ(CanonicalKeyMapString(c.typed), c.stored);
        // the stored form decodes to the same characters and is its own canonical form
        EXPECT_EQ(DecodeKeyMapString(c.stored), c.sent);
        EXPECT_EQ(CanonicalKeyMapString(c.stored), c.stored);
    }
}

TEST(KeyMapCodec, EncodesEveryControlCharacterAsCaretPair)
{
    EXPECT_EQ(EncodeKeyMapString(chars({0, 1, 13, 27, 29, '^', 'q'})), "^@^A^M^[^]^^q");
    // every control character that decoding can produce comes back through the stored form
    for (int c = 0; c < 30; ++c)
        EXPECT_EQ(DecodeKeyMapString(EncodeKeyMapString(chars({c}))), chars({c})) << c;
}

TEST(KeyMapKeys, ShiftStateRule)
{
    // Only Shift alone or Ctrl alone selects its own state; Alt, Meta or any mix of modifiers
    // falls back to kms_Normal.
    struct Case {
        TKeyShiftState shift;
        TKeyMapState state;
    } cases[] = {
        {0, kms_Normal},
        {ssShift, kms_Shift},
        {ssCtrl, kms_Ctrl},
        {ssAlt, kms_Normal},
        {ssShift | ssCtrl, kms_Normal},
        {ssShift | ssAlt, kms_Normal},
        {ssCtrl | ssAlt, kms_Normal},
        {ssMeta, kms_Normal},
        {ssShift | ssMeta, kms_Normal},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyMapStateOf(c.shift), c.state) << c.shift;
}

TEST(KeyMapKeys, TableLabelsAndSections)
{
    // The index is the key's position in the mappable key table: code 112 is at index 11 and code
    // 123 at 22, which the label check below shows as F12.
    EXPECT_EQ(MappableKeyIndex(38), 0);
    EXPECT_EQ(MappableKeyIndex(8), 8);
    EXPECT_EQ(MappableKeyIndex(112), 11);
    EXPECT_EQ(MappableKeyIndex(123), 22);
    for (int code : {13, 65, 48, 124, 9, 27}) // Enter, letters, digits, F13, Tab, Esc
        EXPECT_EQ(MappableKeyIndex(code), -1) << code;
    EXPECT_EQ(KeyMapLabel(kms_Normal, 0), "Up Arrow");
    EXPECT_EQ(KeyMapLabel(kms_Shift, 0), "Shift-Up Arrow");
    EXPECT_EQ(KeyMapLabel(kms_Ctrl, 22), "Ctrl-F12");
    // The section name is "State_" followed by the modifier name, with nothing after the
    // underscore for the normal state.
    EXPECT_EQ(KeyMapSectionName(kms_Normal), "State_");
    EXPECT_EQ(KeyMapSectionName(kms_Shift), "State_Shift");
    EXPECT_EQ(KeyMapSectionName(kms_Ctrl), "State_Ctrl");
}

TEST(KeyMapStore, MappKeyLooksUpTheStateOfTheModifiers)
{
    TTermKeyMap map;
    const int up = 38, f1 = 112, f5 = 116;
    // SetMapping returns the canonical form it stored, so a lowercase "^m" comes back as "^M".
    EXPECT_EQ(map.SetMapping(kms_Normal, MappableKeyIndex(up), "^[[A"), "^[[A");
    EXPECT_EQ(map.SetMapping(kms_Shift, MappableKeyIndex(f5), "WORDS^m"), "WORDS^M");
    map.SetMapping(kms_Normal, MappableKeyIndex(f1), "HELP^M");
    map.SetMapping(kms_Ctrl, MappableKeyIndex(f1), "^1"); // stores nothing: unmapped

    EXPECT_EQ(map.MappKey(up, 0), chars({27, '[', 'A'}));
    // Shift with Ctrl falls back to the normal state, so the unmodified Up mapping answers; Alt
    // does the same for F1 below.
    EXPECT_EQ(map.MappKey(up, ssShift | ssCtrl), chars({27, '[', 'A'}));
    EXPECT_EQ(map.MappKey(f1, ssAlt), "HELP\r");
    EXPECT_EQ(map.MappKey(f5, ssShift), "WORDS\r");
    EXPECT_EQ(map.MappKey(f5, 0), "");
    EXPECT_EQ(map.MappKey(f1, ssCtrl), "");
    EXPECT_FALSE(map.IsKeyMapped(f1, ssCtrl));
    EXPECT_TRUE(map.IsKeyMapped(f5, ssShift));
    EXPECT_FALSE(map.IsKeyMapped(f5, ssCtrl));
    EXPECT_EQ(map.MappKey(65, 0), ""); // letters are never mapped
    EXPECT_FALSE(map.IsKeyMapped(13, 0));

    // a value that decodes to nothing is present but maps nothing
    map.Settings.WriteString("State_", "Down Arrow", "^1");
    EXPECT_EQ(map.MappKey(40, 0), "");
    // updating with an empty text unmaps
    map.SetMapping(kms_Shift, MappableKeyIndex(f5), "");
    EXPECT_FALSE(map.IsKeyMapped(f5, ssShift));
}

TEST(KeyMapStore, KmapFileFormatAndStartupFallback)
{
    QTemporaryDir dir;
    const QString user = dir.filePath("Key Maps"), defaults = dir.filePath("Defaults");
    QDir().mkpath(user);
    QDir().mkpath(defaults);
    {
        QFile f(defaults + "/default.kmap");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file uses CRLF line ends and a lowercase section and key name.
        f.write("[State_Shift]\r\nF5=WORDS^M\r\n[state_]\r\nhome=^A\r\n");
    }

    TTermKeyMap map;
    // The user directory has no default.kmap yet, so the mappings come from the defaults
    // directory.
    map.LoadStartupMap(user, defaults);
    EXPECT_EQ(map.SettingsFileName, QDir(user).filePath("default.kmap"));
    EXPECT_EQ(map.MappKey(116, ssShift), "WORDS\r");
    EXPECT_EQ(map.MappKey(36, 0), chars({1})); // section and key names ignore case
    // Loading from the defaults does not create the per-user file.
    EXPECT_FALSE(QFile::exists(map.SettingsFileName));

    // closing the dialog writes the per-user file, which then takes over
    map.SetMapping(kms_Ctrl, MappableKeyIndex(38), "UP^M");
    // The file is written to the per-user path, and it holds the loaded F5 mapping too, so the
    // second map still finds F5 after reading it.
    ASSERT_TRUE(map.SaveSettingsFile());
    TTermKeyMap again;
    again.LoadStartupMap(user, defaults);
    EXPECT_EQ(again.MappKey(38, ssCtrl), "UP\r");
    EXPECT_EQ(again.MappKey(116, ssShift), "WORDS\r");

    // loading a file replaces the whole map
    const QString other = dir.filePath("other.kmap");
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Lines ending in LF alone are read as well.
        f.write("[State_Ctrl]\nF12=BYE^M\n");
    }
    ASSERT_TRUE(again.LoadFromFile(other));
    EXPECT_EQ(again.MappKey(123, ssCtrl), "BYE\r");
    // The Ctrl-Up mapping made earlier is gone, because loading replaces every section.
    EXPECT_FALSE(again.IsKeyMapped(38, ssCtrl));

    // no file anywhere: nothing is mapped
    TTermKeyMap empty;
    empty.LoadStartupMap(dir.filePath("none"), dir.filePath("none2"));
    for (const auto& k : MappableKeys)
        EXPECT_FALSE(empty.IsKeyMapped(k.KeyCode, 0));
}

TEST(KeyMapStore, SavedFileHasTheStoreFormat)
{
    QTemporaryDir dir;
    TTermKeyMap map;
    map.SetMapping(kms_Shift, MappableKeyIndex(116), "WORDS^M");
    const QString path = dir.filePath("x.kmap");
    ASSERT_TRUE(map.SaveToFile(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One section header, then the key name and its stored form, with CRLF line ends.
    EXPECT_EQ(f.readAll(), QByteArray("[State_Shift]\r\nF5=WORDS^M\r\n"));
}

TEST(KeyMapStore, ShippedDefaultMapNamesOnlyKnownKeysInCanonicalForm)
{
    TNrKeyValueSections s;
    // The raw file is read as plain sections, so the check sees the exact section names, key names
    // and values that are shipped.
    ASSERT_TRUE(s.LoadFromFile(QStringLiteral(KESTRA_DATA_DIR "/Defaults/default.kmap")));
    ASSERT_GT(s.Count(), 0);
    for (int i = 0; i < s.Count(); ++i) {
        const TNrKeyValueList* section = s.Sections(i);
        const QString name = section->Name();
        EXPECT_TRUE(name == KeyMapSectionName(kms_Normal) || name == KeyMapSectionName(kms_Shift) ||
                    name == KeyMapSectionName(kms_Ctrl))
            << name.toStdString();
        for (int k = 0; k < section->Count(); ++k) {
            bool known = false;
            for (const auto& key : MappableKeys)
                known = known || section->Keys(k) == QLatin1String(key.Name);
            EXPECT_TRUE(known) << section->Keys(k).toStdString();
            EXPECT_EQ(CanonicalKeyMapString(section->Values(k)), section->Values(k));
        }
    }
    TTermKeyMap map;
    QTemporaryDir dir;
    map.LoadStartupMap(dir.filePath("user"), QStringLiteral(KESTRA_DATA_DIR "/Defaults"));
    // With an empty user directory, unmodified F1 comes from the shipped map.
    EXPECT_EQ(map.MappKey(112, 0), "WORDS\r");
}

// The shipped map is for a Forth prompt: the navigation and editing keys stay unmapped (a board
// answers an escape sequence with "[A ?"), and the function keys type common words with Enter.
TEST(KeyMapStore, ShippedDefaultMapSuitsAForthPrompt)
{
    TTermKeyMap map;
    QTemporaryDir dir;
    map.LoadStartupMap(dir.filePath("user"), QStringLiteral(KESTRA_DATA_DIR "/Defaults"));
    const TKeyShiftState states[] = {0, ssShift, ssCtrl};
    int mapped = 0;
    for (const TKeyShiftState state : states)
        for (const auto& key : MappableKeys) {
            const QString sent = map.MappKey(key.KeyCode, state);
            // Codes from 112 up are the function keys in the table; every other key must send
            // nothing in all three states.
            const bool functionKey = key.KeyCode >= 112;
            if (!functionKey) {
                EXPECT_TRUE(sent.isEmpty()) << key.Name << " in state " << int(state);
                continue;
            }
            if (sent.isEmpty())
                continue;
            ++mapped;
            // A mapped function key ends with Enter (code 13), and everything before it is code 32
            // or above.
            EXPECT_TRUE(sent.endsWith(QChar(13))) << key.Name;
            for (QChar c : sent.chopped(1))
                EXPECT_GE(c.unicode(), 32) << key.Name << ": only printable words before the Enter";
        }
    // At least four function-key mappings across the three states; F2 (code 113) sends ".S" and
    // Enter.
    EXPECT_GE(mapped, 4);
    EXPECT_EQ(map.MappKey(113, 0), ".S\r");
}
