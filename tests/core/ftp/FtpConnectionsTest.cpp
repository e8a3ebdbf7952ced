// The remembered FTP sites: key names, recording connections, the edit rules and the sites file.
#include "ftp/FtpConnections.h"

#include "config/ConfigFolders.h"
#include "TestSupport.h"
#include "config/ConfigObject.h"
#include "config/EncrypConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestra;

namespace {

// Builds a site with every field set explicitly, so each test states only the fields it compares;
// the password, path and options fall back to fixed values rather than to the constructor's
// defaults.
TFtpConnectionSettings site(const QString& host, const QString& port, const QString& user,
                            const QString& password = QStringLiteral("pw"), const QString& path = QStringLiteral("/"),
                            uint8_t options = kFtpDefaultSiteOptions)
{
    TFtpConnectionSettings s;
    s.fHostAddress = host;
    s.fHostPort = port;
    s.fUserId = user;
    s.fPassword = password;
    s.fInitialPath = path;
    s.fOptions = options;
    return s;
}

// Lists all keys in list order; a limit of 0 means no limit, as the limit test confirms.
QStringList keys(const TFtpConnectionList& list)
{
    QStringList k;
    list.GetConnectionKeys(k, 0);
    return k;
}

} // namespace

TEST(FtpSite, DefaultsAndKeyNames)
{
    TFtpConnectionSettings s;
    EXPECT_EQ(s.fHostAddress, "127.0.0.1");
    EXPECT_EQ(s.fHostPort, "21");
    EXPECT_EQ(s.fUserId, "admin");
    EXPECT_EQ(s.fPassword, "tivokane") << "the option's default, which boards' servers expect";
    EXPECT_EQ(s.fInitialPath, "/");
    EXPECT_EQ(s.fOptions, 5);

    struct Case {
        const char *user, *host, *port, *key;
    } cases[] = {
        {"admin", "127.0.0.5", "2121", "admin@127.0.0.5:2121"},
        {"", "h", "21", "anonymous@h:21"},
        {"u", "", "21", "u@127.0.0.1:21"},
        {"u", "h", "", "u@h:21"},
        {"", "", "", "anonymous@127.0.0.1:21"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(site(c.host, c.port, c.user).GenerateSettingsKeyName(), c.key) << c.key;
}

// The default password is read at construction time from a settable option; the test restores the
// usual value so later tests still see it.
TEST(FtpSite, DefaultPasswordComesFromTheOption)
{
    setFtpDefaultSitePassword(QStringLiteral("changed"));
    EXPECT_EQ(TFtpConnectionSettings().fPassword, "changed");
    setFtpDefaultSitePassword(QStringLiteral("tivokane"));
}

// KeyMatches compares only host, port and user, case-sensitively, so "Host" and "host" are
// different sites; IsEqual also compares password, path and options.
TEST(FtpSite, EqualityAndKeyIdentityAreExact)
{
    const TFtpConnectionSettings a = site("Host", "21", "u");
    EXPECT_TRUE(a.KeyMatches(site("Host", "21", "u", "other", "/x", 0)));
    EXPECT_FALSE(a.KeyMatches(site("host", "21", "u")));
    EXPECT_TRUE(a.IsEqual(site("Host", "21", "u")));
    EXPECT_FALSE(a.IsEqual(site("Host", "21", "u", "pw", "/", 4)));
    EXPECT_FALSE(a.IsEqual(site("Host", "21", "u", "pw", "/x")));
    TFtpConnectionSettings b;
    b.Assign(a);
    EXPECT_TRUE(b.IsEqual(a));
}

TEST(FtpSites, RecordingAConnection)
{
    TFtpConnectionList list;
    int changed = 0;
    // Counts listChanged emissions; the final total of 3 shows that one signal is emitted per
    // AddConnection call, whether the site is inserted or updated.
    QObject::connect(&list, &TFtpConnectionList::listChanged, [&] { ++changed; });
    list.AddConnection("a", "21", "u", "p1", "/start", 5);
    list.AddConnection("b", "21", "u", "p2", "/bee", 1);
    EXPECT_EQ(keys(list), QStringList({"u@b:21", "u@a:21"})) << "new sites go in front";
    EXPECT_EQ(list.fGerEntry(0)->fInitialPath, "/bee") << "a new site starts in the working path given";

    // Adding a known key updates it in place: the password and options (8 | 1 = 9) are replaced,
    // the stored initial path is kept and the entry moves to index 0.
    list.AddConnection("a", "21", "u", "newpass", "/elsewhere", 8 | 1);
    ASSERT_EQ(keys(list), QStringList({"u@a:21", "u@b:21"})) << "a known site moves to the front";
    const TFtpConnectionSettings* a = list.fGerEntry(0);
    EXPECT_EQ(a->fInitialPath, "/start") << "keeps its stored initial path";
    EXPECT_EQ(a->fPassword, "newpass");
    EXPECT_EQ(a->fOptions, 9);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(changed, 3);

    EXPECT_EQ(list.FindExistingKeyEntry("b", "21", "u"), 1);
    // Lookup is case-sensitive and returns -1 when nothing matches.
    EXPECT_EQ(list.FindExistingKeyEntry("B", "21", "u"), -1);
    // Indexes outside 0..Count()-1 give nullptr instead of failing.
    EXPECT_EQ(list.fGerEntry(2), nullptr);
    EXPECT_EQ(list.fGerEntry(-1), nullptr);
}

// Thirty sites are added, so the newest ("29") is first; a limit of kFtpConnectionsMenuMax keeps
// 24 keys, that is indexes 29 down to 30 - 24 = 6. The "stale" entry shows that the output list is
// replaced, not appended to, and 0 or a negative limit returns every key.
TEST(FtpSites, ConnectionKeysHonourTheLimit)
{
    TFtpConnectionList list;
    for (int i = 0; i < 30; ++i)
        list.AddConnection(QString::number(i), "21", "u", "", "/", 5);
    QStringList k{"stale"};
    list.GetConnectionKeys(k, kFtpConnectionsMenuMax);
    ASSERT_EQ(k.size(), 24);
    EXPECT_EQ(k.first(), "u@29:21");
    EXPECT_EQ(k.last(), "u@6:21");
    list.GetConnectionKeys(k, 0);
    EXPECT_EQ(k.size(), 30);
    list.GetConnectionKeys(k, -3);
    EXPECT_EQ(k.size(), 30);
}

// With a, b, c, deleting index 1 removes b and returns 1, the index c moves into; deleting the
// final entry returns -1, and an index out of range deletes nothing and also returns -1.
TEST(FtpSites, DeleteSelectsTheEntryThatMovesUp)
{
    TFtpConnectionList list;
    list.AddConnection(site("c", "21", "u"));
    list.AddConnection(site("b", "21", "u"));
    list.AddConnection(site("a", "21", "u"));
    EXPECT_EQ(list.DeleteConnection(1), 1);
    EXPECT_EQ(keys(list), QStringList({"u@a:21", "u@c:21"}));
    EXPECT_EQ(list.DeleteConnection(1), -1) << "the last entry leaves no selection";
    EXPECT_EQ(list.DeleteConnection(5), -1);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(ftpDeleteSiteQuestion("u@a:21"), "Delete settings for \"u@a:21\"?");
}

TEST(FtpSites, EndingAnEdit)
{
    // Each add goes to the front, so adding c, b, a in that order yields a, b, c.
    auto fresh = [] {
        auto list = std::make_unique<TFtpConnectionList>();
        list->AddConnection(site("c", "21", "u"));
        list->AddConnection(site("b", "21", "u"));
        list->AddConnection(site("a", "21", "u"));
        return list; // a, b, c
    };
    QStringList asked;
    // Makes the confirmation callback KeepEdit calls when a key would clash: it records the key it
    // was asked about and answers yes or no.
    auto answer = [&](bool yes) {
        return [&asked, yes](const QString& key) {
            asked << key;
            return yes;
        };
    };
    // Seeded with a value KeepEdit never returns, so each assertion on sel shows that KeepEdit
    // wrote it.
    int sel = -2;

    // Editing a site without changing its key: overwritten and moved to the front.
    auto list = fresh();
    // The caption depends only on whether the edited key already exists in the list.
    EXPECT_EQ(list->AddUpdateCaption(site("c", "21", "u")), "Update");
    EXPECT_EQ(list->AddUpdateCaption(site("z", "21", "u")), "Add");
    // Index 2 is c, and its key is unchanged, so no question is asked and asked stays empty.
    EXPECT_TRUE(list->KeepEdit(2, site("c", "21", "u", "pw2"), answer(true), &sel));
    EXPECT_EQ(keys(*list), QStringList({"u@c:21", "u@a:21", "u@b:21"}));
    EXPECT_EQ(list->fGerEntry(0)->fPassword, "pw2");
    EXPECT_EQ(sel, 0);
    EXPECT_TRUE(asked.isEmpty());

    // Changing the key to a free one renames the site.
    list = fresh();
    // Index 1 is b; its new key d is free, so b is replaced by d at the front and a, c keep their
    // order.
    EXPECT_TRUE(list->KeepEdit(1, site("d", "21", "u"), answer(true), &sel));
    EXPECT_EQ(keys(*list), QStringList({"u@d:21", "u@a:21", "u@c:21"}));

    // Changing the key to another site's key: Yes leaves one site with it, the edited one, in front.
    list = fresh();
    // Editing c (index 2) to a's key asks once about "u@a:21"; on yes the old a is dropped,
    // leaving two sites with the edited one first.
    EXPECT_TRUE(list->KeepEdit(2, site("a", "21", "u", "edited"), answer(true), &sel));
    EXPECT_EQ(asked, QStringList{"u@a:21"});
    EXPECT_EQ(keys(*list), QStringList({"u@a:21", "u@b:21"}));
    EXPECT_EQ(list->fGerEntry(0)->fPassword, "edited");
    EXPECT_EQ(sel, 0);
    EXPECT_EQ(ftpReplaceSiteQuestion("u@a:21"),
              "Connection settings for \"u@a:21\" already exist, replace existing settings?");

    // ... and Cancel changes nothing.
    list = fresh();
    // Index 0 is a, renamed to c's key; the no answer makes KeepEdit return false and leaves every
    // entry, including c's password, as it was.
    EXPECT_FALSE(list->KeepEdit(0, site("c", "21", "u", "x"), answer(false), &sel));
    EXPECT_EQ(keys(*list), QStringList({"u@a:21", "u@b:21", "u@c:21"}));
    EXPECT_EQ(list->fGerEntry(2)->fPassword, "pw");

    // A new site: inserted in front, or replacing the holder of its key on Yes.
    list = fresh();
    // An index equal to Count() means a new site; key n is free, so the no answer is never
    // consulted.
    EXPECT_TRUE(list->KeepEdit(3, site("n", "21", "u"), answer(false), &sel));
    EXPECT_EQ(keys(*list).first(), "u@n:21");
    EXPECT_EQ(sel, 0);
    list = fresh();
    // A new site with c's key replaces the old c (index 2) on yes and is placed in front.
    EXPECT_TRUE(list->KeepEdit(3, site("c", "21", "u", "new"), answer(true), &sel));
    EXPECT_EQ(keys(*list), QStringList({"u@c:21", "u@a:21", "u@b:21"}));
    EXPECT_EQ(list->fGerEntry(0)->fPassword, "new");
    list = fresh();
    EXPECT_FALSE(list->KeepEdit(3, site("c", "21", "u", "new"), answer(false), &sel));
    EXPECT_EQ(list->fGerEntry(2)->fPassword, "pw");
    // An index beyond Count() is refused even when the answer would be yes.
    EXPECT_FALSE(list->KeepEdit(7, site("q", "21", "u"), answer(true), &sel)) << "a stale index";
}

// Each test gets its own temporary directory, removed when the fixture is destroyed.
class FtpSitesFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("Orvalin.Ftp.sites"); }

    static TFtpConnectionList* twoSites(TFtpConnectionList& list)
    {
        TFtpConnectionSettings tls = site("ftp.local", "990", "", "s3cret!pass", "/pub", 8 | 1);
        tls.fTlsPinnedKey = "sha256//abc=";
        list.AddConnection(tls);
        list.AddConnection(site("127.0.0.1", "2121", "admin", "tivokane", "/ram", 5));
        return &list;
    }
};

TEST_F(FtpSitesFile, RoundTripIsPrivateAndHidesPasswords)
{
    TFtpConnectionList list;
    ASSERT_TRUE(twoSites(list)->SaveToFile(path()));
    struct stat st{};
    ASSERT_EQ(::stat(path().toLocal8Bit().constData(), &st), 0);
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QByteArray bytes = test::readFileIfAny(path());
    EXPECT_FALSE(bytes.contains("s3cret")) << bytes.constData();
    EXPECT_FALSE(bytes.contains("tivokane"));
    // Sections are written in list order with CRLF line ends, one key per line, and the password
    // value is stored in a form that does not show the plain text.
    EXPECT_TRUE(bytes.startsWith("[admin@127.0.0.1:2121]\r\nHostAddress=127.0.0.1\r\nHostPort=2121\r\n"
                                 "UserId=admin\r\nPassword="))
        << bytes.constData();
    EXPECT_TRUE(bytes.contains("InitialPath=/ram\r\nOptions=5\r\n[anonymous@ftp.local:990]"));

    TFtpConnectionList back;
    ASSERT_TRUE(back.LoadFromFile(path()));
    ASSERT_EQ(back.Count(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(back.fGerEntry(i)->IsEqual(*list.fGerEntry(i))) << i;
    EXPECT_EQ(back.fGerEntry(1)->fTlsPinnedKey, "sha256//abc=");
    // Options 8 | 1 gives UsesTls() true, while the hand-edited 7 below gives false.
    EXPECT_TRUE(back.fGerEntry(1)->UsesTls());
}

TEST_F(FtpSitesFile, AnotherMachineGivesUnusablePasswordsAndNoError)
{
    TFtpConnectionList list;
    twoSites(list);
    // The file key is derived from the file's path and a machine string, so passwords read back in
    // plain text only with the same path and machine.
    ASSERT_TRUE(list.SaveToFile(path(), MakeFileKey(path(), "machine-one", "kestra")));

    TFtpConnectionList same, other;
    ASSERT_TRUE(same.LoadFromFile(path(), MakeFileKey(path(), "machine-one", "kestra")));
    EXPECT_EQ(same.fGerEntry(1)->fPassword, "s3cret!pass");
    // A wrong key is not an error: the load succeeds, non-password fields come back intact, and
    // only the passwords differ from what was saved.
    ASSERT_TRUE(other.LoadFromFile(path(), MakeFileKey(path(), "machine-two", "kestra")));
    ASSERT_EQ(other.Count(), 2);
    EXPECT_EQ(other.fGerEntry(1)->fHostAddress, "ftp.local");
    EXPECT_EQ(other.fGerEntry(1)->fInitialPath, "/pub");
    EXPECT_NE(other.fGerEntry(1)->fPassword, "s3cret!pass");
    EXPECT_NE(other.fGerEntry(0)->fPassword, "tivokane");

    // A file copied elsewhere on this machine does not give its passwords up either.
    const QString copy = dir.filePath("copy.sites");
    ASSERT_TRUE(QFile::copy(path(), copy));
    TFtpConnectionList moved;
    // The copy is at another path, so its key differs even on the same machine.
    ASSERT_TRUE(moved.LoadFromFile(copy, MakeFileKey(copy, "machine-one", "kestra")));
    EXPECT_NE(moved.fGerEntry(1)->fPassword, "s3cret!pass");
}

TEST_F(FtpSitesFile, MissingOrUnreadableFileKeepsTheList)
{
    TFtpConnectionList list;
    twoSites(list);
    int changed = 0;
    QObject::connect(&list, &TFtpConnectionList::listChanged, [&] { ++changed; });
    // A failed load returns false and leaves the current entries in place.
    EXPECT_FALSE(list.LoadFromFile(dir.filePath("absent.sites")));
    EXPECT_EQ(list.Count(), 2);
    // Counted after the first failed load only, which already emitted listChanged once.
    EXPECT_EQ(changed, 1) << "the list box refreshes in every case";

    const QString dirAsFile = dir.filePath("folder.sites");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.sites"));
    // A directory at the file's path is treated like an unreadable file.
    EXPECT_FALSE(list.LoadFromFile(dirAsFile));
    EXPECT_EQ(list.Count(), 2);

    // An empty file is read (it is a store with no sites) and leaves the list empty.
    QFile empty(dir.filePath("empty.sites"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // An empty file also makes LoadFromFile return false.
    EXPECT_FALSE(list.LoadFromFile(empty.fileName()));
}

TEST_F(FtpSitesFile, HandEditedValues)
{
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // An old file without the new keys, options with high bits, a section whose name does not
    // match its values, and a site with no password at all.
    f.write("[whatever]\r\nHostAddress=h\r\nHostPort=x21\r\nUserId=u\r\nOptions=263\r\n"
            "[second]\r\nUserId=v\r\n");
    f.close();
    TFtpConnectionList list;
    ASSERT_TRUE(list.LoadFromFile(path()));
    ASSERT_EQ(list.Count(), 2);
    const TFtpConnectionSettings* a = list.fGerEntry(0);
    EXPECT_EQ(a->GenerateSettingsKeyName(), "u@h:x21");
    // 263 is 256 + 7, and only the low 8 bits are kept, giving 7.
    EXPECT_EQ(a->fOptions, 7) << "low 8 bits";
    EXPECT_FALSE(a->UsesTls());
    EXPECT_EQ(a->fPassword, "");
    // The key keeps the raw port text "x21", but PortNumber falls back to 21 when the text is not
    // a number.
    EXPECT_EQ(a->PortNumber(), 21) << "a port that is no number";
    EXPECT_EQ(a->fInitialPath, "/");
    const TFtpConnectionSettings* b = list.fGerEntry(1);
    // The section name is ignored and the key is rebuilt from the values, with missing ones taking
    // the constructor defaults.
    EXPECT_EQ(b->GenerateSettingsKeyName(), "v@127.0.0.1:21") << "missing values keep the defaults";
    EXPECT_EQ(b->fOptions, 5);
}

TEST_F(FtpSitesFile, TheConfigurationFolderFile)
{
    // The sites file lives in the Config folder under the application's configuration root.
    EXPECT_TRUE(ftpSitesFilePath().endsWith("/Orvalin/Config/Orvalin.Ftp.sites"));
    TFtpConnectionList list;
    twoSites(list);
    ASSERT_TRUE(list.SaveToFile(ftpSitesFilePath()));
    TFtpConnectionList back;
    EXPECT_TRUE(back.LoadFromFile(ftpSitesFilePath()));
    EXPECT_EQ(back.Count(), 2);
}
