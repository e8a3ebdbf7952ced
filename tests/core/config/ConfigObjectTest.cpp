/*
 * Tests the in-memory settings store: TNrKeyValueSections holds TNrKeyValueList sections, and each
 * section holds TNrKeyValuePair entries. The tests cover how text lines become sections and keys,
 * lookups that ignore case, the typed readers and writers, comparison, byte encodings, streams and
 * files. Most tests load input with LoadFromStrings or LoadFromBytes and compare the whole result
 * through dump. That one comparison checks the order of sections and keys, the spelling kept from
 * the first write, and which lines were dropped. The file tests work in temporary folders and use
 * a file-size limit to make a save fail part-way through.
 */
#include "config/ConfigObject.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestra;

namespace {

// The store as "[S]" / "k=v" lines, to compare whole results at once.
QStringList dump(const TNrKeyValueSections& store)
{
    QStringList lines;
    // Filling a freshly made list means the result holds only the store's own lines, whatever
    // SaveToStrings does with earlier contents.
    store.SaveToStrings(lines);
    return lines;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives a marker text rather than an empty array, so a missing
    // file can never match expected content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

TEST(ConfigObject, ReadingRules)
{
    // Each case holds a description printed on failure, the input lines and the exact dump
    // expected. For example, "[A]", "x=1", "[a]", "X=2" becomes "[A]", "x=2": the second header
    // and key fold onto the first ones, and only the value is replaced.
    struct Case {
        const char* what;
        QStringList lines;
        QStringList expected;
    } cases[] = {
        {"sections and keys fold case; a repeated header continues, a repeated key overwrites",
         {"[A]", "x=1", "[a]", "X=2"},
         {"[A]", "x=2"}},
        {"only the first = splits; key and value are trimmed",
         {"[S]", "  key = some value = more  "},
         {"[S]", "key=some value = more"}},
        {"a line starting with = is a key; so is a line without =; a trailing = gives an empty value",
         {"[S]", "=x", "plain", "k="},
         {"[S]", "=x=", "plain=", "k="}},
        {"lines before the first header and under an empty header before it are dropped",
         {"orphan=1", "[]", "also=2", "[S]", "kept=3"},
         {"[S]", "kept=3"}},
        {"an empty header keeps the current section", {"[S]", "a=1", "[ ]", "b=2"}, {"[S]", "a=1", "b=2"}},
        {"spaces around and inside the brackets are not part of the name",
         {"   [  My Section  ]   ", "k=v"},
         {"[My Section]", "k=v"}},
        {"control characters are trimmed like spaces; blank lines are skipped",
         {"\t[S]\x01", "", "  \t ", "\x1fk\t=\tv\x7f"},
         {"[S]", "k=v\x7f"}},
        {"a header alone creates nothing", {"[Empty]", "[S]", "k=v", "[Tail]"}, {"[S]", "k=v"}},
        {"order and names as first written are kept",
         {"[Zeta]", "b=1", "A=2", "[alpha]", "Q=3", "[ZETA]", "B=4", "c=5"},
         {"[Zeta]", "b=4", "A=2", "c=5", "[alpha]", "Q=3"}},
        {"unicode names fold with the full upper-case mapping",
         {"[Straße]", "Größe=1", "[STRASSE]", "GRÖSSE=2"},
         {"[Straße]", "Größe=2"}},
        {"brackets that do not close make a pair line", {"[S]", "[x=1", "y]=2"}, {"[S]", "[x=1", "y]=2"}},
    };
    // Every case gets a new store, so sections left by one case cannot change the dump of the
    // next.
    for (const auto& c : cases) {
        TNrKeyValueSections store;
        store.LoadFromStrings(c.lines);
        EXPECT_EQ(dump(store), c.expected) << c.what;
    }
}

TEST(ConfigObject, SectionAndKeyOperations)
{
    TNrKeyValueSections store;
    store.fSetKeyValue("One", "Key", "v1");
    // Empty section or key names are refused, so these two writes create nothing. Count() and the
    // empty Value() results below confirm this.
    store.fSetKeyValue("", "Key", "lost");
    store.fSetKeyValue("One", "", "lost");
    store.SetValue("ONE", "key", "v2");
    store.AddSection("Two");
    // Adding a section whose name differs only in case, or whose name is empty, adds nothing,
    // which leaves exactly two sections.
    store.AddSection("two");
    store.AddSection("");
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Sections(0)->Name(), "One");
    EXPECT_EQ(store.Sections(0)->Keys(0), "Key");
    EXPECT_EQ(store.Value("one", "KEY"), "v2");
    EXPECT_EQ(store.Value("", "Key"), "");
    EXPECT_EQ(store.Value("One", ""), "");
    EXPECT_EQ(store.Value("Three", "Key"), "");
    EXPECT_EQ(store.IndexOf("TWO"), 1);
    EXPECT_EQ(store.IndexOf(""), -1);
    EXPECT_TRUE(store.KeyExists("one", "key"));
    EXPECT_FALSE(store.KeyExists("two", "key"));
    // Index 2 is one past the last section, and an index out of range gives nullptr rather than
    // failing.
    EXPECT_EQ(store.Sections(2), nullptr);

    TNrKeyValueList* one = store.Sections(0);
    one->SetValue("Second", "s");
    one->SetValue("Third", "t");
    // The keys are now Key, Second and Third, so "third" matches index 2 however it is cased.
    EXPECT_EQ(one->KeyIndex("third"), 2);
    EXPECT_EQ(one->Keys(5), "");
    EXPECT_EQ(one->Values(-1), "");
    EXPECT_EQ(one->Pairs(3), nullptr);
    one->DeleteKey("SECOND");
    // Index 7 is out of range and removes nothing. Removing Second alone moves Third from 2 down
    // to 1.
    one->Delete(7);
    EXPECT_EQ(one->KeyIndex("third"), 1) << "the index follows a deletion";

    // The list starts with a stale entry to show that GetSectionNames replaces the list rather
    // than appending to it.
    QStringList names{"stale"};
    store.GetSectionNames(names);
    EXPECT_EQ(names, (QStringList{"One", "Two"}));
    store.GetKeyNames("one", names);
    EXPECT_EQ(names, (QStringList{"Key", "Third"}));
    store.GetKeyValues("one", names);
    EXPECT_EQ(names, (QStringList{"v2", "t"}));
    // An unknown section empties the list instead of leaving the earlier values.
    store.GetKeyNames("missing", names);
    EXPECT_TRUE(names.isEmpty());

    // After One is removed, Two moves to index 0. Delete(5) is out of range and leaves the count
    // at 1.
    store.DeleteSection("ONE");
    store.Delete(5);
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(store.IndexOf("two"), 0);
}

TEST(ConfigObject, PairTextAndNames)
{
    TNrKeyValuePair pair;
    // Only the first "=" splits the text, and both sides are trimmed. SearchName is the upper-case
    // form of the name, and Text rebuilds the text with no spaces around the "=".
    pair.SetText("  Name = a=b ");
    EXPECT_EQ(pair.KeyName(), "Name");
    EXPECT_EQ(pair.SearchName(), "NAME");
    EXPECT_EQ(pair.KeyValue(), "a=b");
    EXPECT_EQ(pair.Text(), "Name=a=b");
    pair.SetKeyName("");
    EXPECT_EQ(pair.KeyName(), "Name") << "an empty name is ignored";
}

TEST(ConfigObject, EmptySectionSavesAsHeaderAndDisappearsOnLoad)
{
    TNrKeyValueSections store;
    // A section with no keys is still saved as a bare header. Loading drops such a header, so a
    // save and reload does not give back this section.
    store.AddSection("Empty");
    store.WriteString("Full", "k", "v");
    EXPECT_EQ(dump(store), (QStringList{"[Empty]", "[Full]", "k=v"}));

    TNrKeyValueSections again;
    again.LoadFromStrings(dump(store));
    EXPECT_EQ(again.IndexOf("Empty"), -1);
    EXPECT_EQ(dump(again), (QStringList{"[Full]", "k=v"}));
}

TEST(ConfigObject, TypedReaders)
{
    TNrKeyValueSections store;
    // The values cover the cases the typed readers must tell apart: numbers, non-numeric text, an
    // empty value, a number too big for 32 bits, a negative number and a number with leading
    // spaces.
    store.LoadFromStrings({"[T]", "two=2", "one=1", "zero=0", "text=yes", "empty=", "big=99999999999",
                           "neg=-17", "spaced=  42"});
    // With these inputs, only "1" reads as true, and "2" and "0" both read as false. Non-numeric
    // text, an empty value and a missing key all give the caller's default.
    struct BoolCase {
        const char* key;
        bool def;
        bool expected;
    } bools[] = {
        {"one", false, true},   {"two", true, false},    {"zero", true, false}, {"text", true, true},
        {"text", false, false}, {"missing", true, true}, {"empty", true, true},
    };
    for (const auto& c : bools)
        EXPECT_EQ(store.ReadBool("T", c.key, c.def), c.expected) << c.key << " default " << c.def;

    EXPECT_EQ(store.ReadString("T", "empty", "default"), "") << "present but empty is not the default";
    EXPECT_EQ(store.ReadString("T", "missing", "default"), "default");
    EXPECT_EQ(store.ReadInteger("T", "neg", 5), -17);
    EXPECT_EQ(store.ReadInteger("T", "text", 5), 5);
    // 99999999999 does not fit in 32 bits, so ReadInteger falls back to its default while
    // ReadInt64 reads the full value.
    EXPECT_EQ(store.ReadInteger("T", "big", 5), 5) << "out of the 32-bit range";
    EXPECT_EQ(store.ReadInt64("T", "big", 5), 99999999999LL);
    EXPECT_EQ(store.ReadInteger("T", "empty", 5), 5);
    EXPECT_EQ(store.ReadText("T", "missing", "as\tis"), "as\tis") << "the default is not unescaped";

    // The writers store plain text. The integer is written in decimal, the bool as "1", and the
    // newline in the text as a backslash and "n", which ReadText turns back into a newline.
    store.WriteInteger("W", "i", INT32_MIN);
    store.WriteInt64("W", "l", INT64_MAX);
    store.WriteBool("W", "b", true);
    store.WriteText("W", "t", "two\nlines");
    EXPECT_EQ(store.Value("W", "i"), "-2147483648");
    EXPECT_EQ(store.ReadInteger("W", "i", 0), INT32_MIN);
    EXPECT_EQ(store.ReadInt64("W", "l", 0), INT64_MAX);
    EXPECT_EQ(store.Value("W", "b"), "1");
    EXPECT_EQ(store.Value("W", "t"), "two\\nlines");
    EXPECT_EQ(store.ReadText("W", "t", ""), "two\nlines");

    // A six-character secret is stored as an 80-character value. Reading it with the same key text
    // gives the secret back, and a missing key gives an empty string.
    store.WriteCrypt("W", "c", "secret", "some key text");
    EXPECT_EQ(store.Value("W", "c").size(), 80);
    EXPECT_EQ(store.ReadCrypt("W", "c", "some key text"), "secret");
    EXPECT_EQ(store.ReadCrypt("W", "missing", "some key text"), "");
}

TEST(ConfigObject, FloatsUseTheUsersDecimalSeparator)
{
    // The default locale is saved and restored before the expectations run, so no other test sees
    // the changed locale.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TNrKeyValueSections store;
    store.WriteFloat("F", "x", 1234.5);
    const QString written = store.Value("F", "x");
    const double back = store.ReadFloat("F", "x", 0);
    store.WriteString("F", "bad", "1.2.3x");
    // "1.2.3x" cannot be read as a number in this locale, so ReadFloat returns its default of 7.5.
    const double bad = store.ReadFloat("F", "bad", 7.5);
    QLocale::setDefault(saved);

    EXPECT_EQ(written, "1234,5");
    EXPECT_EQ(back, 1234.5);
    EXPECT_EQ(bad, 7.5);
}

TEST(ConfigObject, AssignAndCompare)
{
    TNrKeyValueSections a;
    a.LoadFromStrings({"[S]", "k=v", "other=1", "[T]", "x=y"});
    a.AddSection("NoKeys");

    TNrKeyValueSections b;
    b.WriteString("old", "gone", "1");
    // Assign replaces b's contents: the "old" section disappears. The empty NoKeys section from a
    // is not copied, because the dump of b does not contain it.
    b.Assign(a);
    EXPECT_EQ(dump(b), (QStringList{"[S]", "k=v", "other=1", "[T]", "x=y"}));
    EXPECT_TRUE(b.CompareTo(&a)) << "a section without keys is not needed in the other store";
    EXPECT_FALSE(a.CompareTo(&b)) << "but this one has it and the other lacks it";
    EXPECT_FALSE(a.CompareTo(nullptr));

    // An extra section in b does not change how the first sections compare. Writing "K" under "s"
    // again finds the existing key, and the value is the same.
    b.WriteString("extra", "z", "1");
    b.WriteString("s", "K", "v");
    EXPECT_TRUE(b.Sections(0)->CompareTo(a.Sections(0)));
    b.WriteString("S", "k", "V");
    EXPECT_FALSE(b.Sections(0)->CompareTo(a.Sections(0))) << "values compare case-sensitively";

    TNrKeyValueList lhs("L");
    TNrKeyValueList rhs("R");
    lhs.SetValue("blank", "");
    EXPECT_TRUE(lhs.CompareTo(&rhs)) << "an absent key counts as an empty value";
    rhs.SetValue("only-here", "1");
    // Comparison checks only this list's keys against the other list, so a key that exists only in
    // rhs does not make the two differ.
    EXPECT_TRUE(lhs.CompareTo(&rhs));
    EXPECT_FALSE(lhs.CompareTo(nullptr));
}

TEST(ConfigObject, BytesOnDiskAndBack)
{
    TNrKeyValueSections store;
    store.WriteString("COM PORT", "PortName", "COM4");
    store.WriteString("Text", "Euro", QString::fromUtf8("5 € café"));
    // The expected bytes show CR LF after every line and one byte for each non-ASCII character, so
    // the text is saved in a single-byte encoding rather than UTF-8.
    const QByteArray bytes = store.SaveToBytes();
    EXPECT_EQ(bytes, QByteArray("[COM PORT]\r\nPortName=COM4\r\n[Text]\r\nEuro=5 \x80 caf\xe9\r\n"));

    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ASSERT_TRUE(store.SaveToStream(&buffer));
    // The buffer must be rewound to its start after the save, or the load would read from its end
    // and find nothing.
    buffer.seek(0);
    TNrKeyValueSections back;
    ASSERT_TRUE(back.LoadFromStream(&buffer));
    EXPECT_EQ(dump(back), dump(store));
    EXPECT_FALSE(back.LoadFromStream(nullptr));
    EXPECT_FALSE(store.SaveToStream(nullptr));

    // Loading picks the encoding from a byte-order mark when one is present. Without a mark, the
    // bytes are read one character each, so UTF-8 input becomes two characters per accented
    // letter. The lengths 16 and 12 are given because the NUL bytes would otherwise cut the
    // literals short.
    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList expected;
    } cases[] = {
        {"UTF-8 with a byte-order mark",
         QByteArray("\xEF\xBB\xBF[S]\nname=caf\xC3\xA9 \xE2\x82\xAC \xCE\xA9"),
         {"[S]", QString::fromUtf8("name=café € Ω")}},
        {"UTF-16 LE with a byte-order mark",
         QByteArray("\xFF\xFE[\0S\0]\0\n\0k\0=\0\xA9\x03", 16),
         {"[S]", QString::fromUtf8("k=Ω")}},
        {"8-bit without a mark",
         QByteArray("[S]\r\nname=caf\xC3\xA9"),
         {"[S]", QString::fromUtf8("name=cafÃ©")}},
        {"CR, LF and CR LF line ends", QByteArray("[S]\ra=1\nb=2\r\nc=3"), {"[S]", "a=1", "b=2", "c=3"}},
        {"a NUL ends the text", QByteArray("[S]\na=1\0\nb=2", 12), {"[S]", "a=1"}},
        {"nothing at all", QByteArray(), {}},
    };
    for (const auto& c : cases) {
        TNrKeyValueSections s;
        // A stale section is written first. Every expected dump lacks it, even the one for empty
        // input, which shows that LoadFromBytes replaces the whole store.
        s.WriteString("stale", "x", "1");
        s.LoadFromBytes(c.bytes);
        EXPECT_EQ(dump(s), c.expected) << c.what;
    }
}

TEST(ConfigObject, FilesRoundTripWithOrderAndNames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.config");
    TNrKeyValueSections store;
    store.LoadFromStrings({"[Zulu]", "Beta=2", "alpha=1", "[Alpha]", "MiXed=Case Value"});
    // The mixed-case names are saved and loaded back as written, and the order of sections and
    // keys stays as first written.
    ASSERT_TRUE(store.SaveToFile(path));

    TNrKeyValueSections back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(dump(back), (QStringList{"[Zulu]", "Beta=2", "alpha=1", "[Alpha]", "MiXed=Case Value"}));

    back.WriteString("kept", "k", "v");
    EXPECT_FALSE(back.LoadFromFile(dir.filePath("missing.config")));
    EXPECT_FALSE(back.LoadFromFile(dir.path())) << "a folder is not a settings file";
    EXPECT_TRUE(back.KeyExists("kept", "k")) << "a failed load leaves the store as it was";

    // The second argument sets the new file's permission bits, which stat then checks.
    ASSERT_TRUE(store.SaveToFile(dir.filePath("secret.sites"), 0600));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("secret.sites")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ConfigObject, FailedSaveKeepsTheOldFileByteForByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Orvalin.config");
    const QByteArray precious("[DISPLAY]\r\nFontSize=12\r\n");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(precious);
    }
    TNrKeyValueSections store;
    // A hundred keys make the file far longer than the 64-byte limit set below, so the save must
    // fail part-way through.
    for (int i = 0; i < 100; ++i)
        store.WriteInteger("DISPLAY", QString("Key%1").arg(i), i);

    // A file size limit makes the write fail half-way, as a full disk would.
    const bool ok = test::withFileSizeLimit(64, [&] { return store.SaveToFile(path); });

    EXPECT_FALSE(ok);
    // The old file keeps its exact bytes after a save that failed part-way. So the save cannot
    // have written over it in place, and the folder listing shows no other file was left behind.
    EXPECT_EQ(readFile(path), precious);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Orvalin.config"});

    // A path whose folder does not exist makes the save fail with a false result.
    EXPECT_FALSE(store.SaveToFile(dir.filePath("no/such/folder/x.config")));
}
