// "Manage Connections" driven as a user drives it, and the browser's rules that need no server:
// server paths, the path history, the order of the listing and the icons.
#include "UiHelpers.h"

#include "FtpSites.h"
#include "Shots.h"
#include "TestSupport.h"

#include "ftp/FtpBrowserRules.h"
#include "ftp/FtpConnections.h"
#include "ftp/FtpConnectionsDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ostream>

// gtest prints a QString through this overload in failure messages, as quoted text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace kestra;
using namespace kestra::test;

// ---- rules without a window --------------------------------------------------------------------

TEST(FtpBrowserRules, PathsHistoryAndOrder)
{
    // A leading slash on the name does not make it absolute, so "/forth" plus "/abs" gives
    // "/forth/abs". An empty name gives an empty path, and an empty base returns the name
    // unchanged.
    struct {
        const char *base, *name, *joined;
    } joins[] = {{"/forth", "test.f", "/forth/test.f"}, {"/forth/", "test.f", "/forth/test.f"},
                 {"/", "test.f", "/test.f"},           {"/forth", "/abs", "/forth/abs"},
                 {"/forth/", "/abs", "/forth/abs"},    {"/forth", "", ""},
                 {"", "a", "a"}};
    for (const auto& j : joins)
        EXPECT_EQ(JoinVirtualPath(j.base, j.name), j.joined) << j.base << " + " << j.name;
    // A trailing slash is dropped from a shown server path, except when the path is the root
    // itself.
    EXPECT_EQ(ShownServerPath("/forth/"), "/forth");
    EXPECT_EQ(ShownServerPath("/"), "/");

    // Pushing the same path twice in a row keeps one entry, and Paths lists the newest first.
    TFtpPathHistory h;
    h.Push("/");
    h.Push("/a");
    h.Push("/a");
    EXPECT_EQ(h.Paths(), QStringList({"/a", "/"}));
    // 80 more pushes leave exactly kMaxEntries entries, and Pop returns the newest one, "/p79".
    for (int i = 0; i < 80; ++i)
        h.Push(QString("/p%1").arg(i));
    EXPECT_EQ(h.Count(), TFtpPathHistory::kMaxEntries);
    EXPECT_EQ(h.Pop(), "/p79");

    // The sort key named dir sorts before big by size, and small sorts after dir by name, in both
    // directions. A key built from false alone sorts before dir by name in both directions.
    const TFtpSortKey dir{true, true, "zdir", 0, 0}, small{true, false, "b", 10, 0}, big{true, false, "a", 99, 0},
        none{false};
    for (bool ascending : {true, false}) {
        EXPECT_LT(CompareFtpRows(dir, big, lsoSize, ascending, false), 0) << ascending;
        EXPECT_GT(CompareFtpRows(small, dir, lsoName, ascending, false), 0) << ascending;
        EXPECT_LT(CompareFtpRows(none, dir, lsoName, ascending, false), 0) << ascending;
    }
    // Descending by size, small (10) comes after big (99).
    EXPECT_GT(CompareFtpRows(small, big, lsoSize, false, false), 0);
    // The last argument decides case: false makes "TEST.F" and "test.f" equal, true makes them
    // differ.
    EXPECT_EQ(CompareFtpRows({true, false, "TEST.F"}, {true, false, "test.f"}, lsoName, true, false), 0);
    EXPECT_NE(CompareFtpRows({true, false, "TEST.F"}, {true, false, "test.f"}, lsoName, true, true), 0);

    // The folder flag wins over the name. The extensions .FORTH and .config give a text document
    // whatever their case, while .bin or no extension gives a plain file.
    EXPECT_EQ(FtpIconKind("x", true), fik_Folder);
    EXPECT_EQ(FtpIconKind("Boot.FORTH", false), fik_TextDocument);
    EXPECT_EQ(FtpIconKind("a.config", false), fik_TextDocument);
    EXPECT_EQ(FtpIconKind("image.bin", false), fik_File);
    EXPECT_EQ(FtpIconKind("f", false), fik_File);
}

// ---- Manage Connections ------------------------------------------------------------------------

TEST(ManageConnections, EditToAnotherSitesKeyAndTheCloseQuestion)
{
    TFtpConnectionList sites;
    sites.AddConnection(site("127.0.0.2", "21", "board", "/forth"));
    sites.AddConnection(site("127.0.0.1", "2121", "admin"));
    // The dialog edits the given list in place, so later checks read sites directly.
    TFtpConnectionsDlg dlg(sites);
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    ASSERT_EQ(dlg.C_ConnectionsList->count(), 2);
    // Rows show user@host:port, with admin's site listed first although it was added second.
    EXPECT_EQ(dlg.C_ConnectionsList->item(0)->text(), "admin@127.0.0.1:2121");

    // Browsing: fields read-only, the edit bar hidden.
    QTest::mouseClick(dlg.C_ConnectionsList->viewport(), Qt::LeftButton, {},
                      dlg.C_ConnectionsList->visualItemRect(dlg.C_ConnectionsList->item(1)).center());
    EXPECT_EQ(dlg.C_HostAddressEdit->text(), "127.0.0.2");
    // Selecting a row only shows it: the fields are read-only and the password is masked.
    EXPECT_TRUE(dlg.C_HostAddressEdit->isReadOnly());
    EXPECT_FALSE(dlg.EditToolBar->isVisible());
    EXPECT_EQ(dlg.C_PasswordEdit->echoMode(), QLineEdit::Password);
    saveShot(&dlg, "manage-connections-two-sites", 200);

    // Edit the second site to the first one's key; "Update" and the replace question, Yes.
    dlg.EditAct->trigger();
    EXPECT_TRUE(dlg.EditToolBar->isVisible());
    EXPECT_FALSE(dlg.AddAct->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "127.0.0.1");
    dlg.C_HostPortSpinEdit->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "2121");
    dlg.C_UserEdit->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "admin");
    // Once the fields differ from the shown site, Add is enabled and reads "Update", because an
    // existing entry is being edited.
    EXPECT_TRUE(dlg.AddAct->isEnabled());
    EXPECT_EQ(dlg.AddAct->text(), "Update");
    {
        // The answerer replies Yes to the replace question, and exactly one box must appear.
        MessageBoxAnswerer yes(QMessageBox::Yes);
        dlg.AddAct->trigger();
        ASSERT_EQ(yes.count(), 1);
        EXPECT_EQ(yes.texts()[0],
                  "Connection settings for \"admin@127.0.0.1:2121\" already exist, replace existing settings?");
    }
    // The replace leaves one entry, and it is the edited one, still holding "/forth".
    ASSERT_EQ(sites.Count(), 1);
    EXPECT_EQ(sites.fGerEntry(0)->fInitialPath, "/forth"); // the edited site, not the other one
    EXPECT_FALSE(dlg.IsEditing());
    EXPECT_EQ(dlg.ItemIndex(), 0);

    // A pending change and Escape: Cancel keeps the dialog open with the changes gone.
    dlg.activateWindow(); // back from the question
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    // New followed by a single typed key is a pending change, so Add reads "Add".
    dlg.NewAct->trigger();
    QTest::keyClicks(QApplication::focusWidget(), "x");
    ASSERT_TRUE(dlg.AddAct->isEnabled());
    EXPECT_EQ(dlg.AddAct->text(), "Add");
    {
        // Escape asks about the pending change. Cancel keeps the dialog open, ends editing and
        // adds nothing.
        MessageBoxAnswerer cancel(QMessageBox::Cancel);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_EQ(cancel.count(), 1);
        EXPECT_EQ(cancel.texts()[0], "Save changes to connection information?");
    }
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.IsEditing());
    EXPECT_EQ(sites.Count(), 1);

    // Delete the last (only) entry: no selection, the fields keep showing it.
    {
        // Deleting the only entry leaves no selection (index -1). The fields keep the deleted
        // values and Connect is disabled.
        MessageBoxAnswerer yes(QMessageBox::Yes);
        dlg.DeleteAct->trigger();
        EXPECT_EQ(yes.texts().value(0), "Delete settings for \"admin@127.0.0.1:2121\"?");
    }
    EXPECT_EQ(sites.Count(), 0);
    EXPECT_EQ(dlg.ItemIndex(), -1);
    EXPECT_EQ(dlg.C_HostAddressEdit->text(), "127.0.0.1");
    EXPECT_FALSE(dlg.ConnectAct->isEnabled());
}

TEST(ManageConnections, NewSiteWithTlsAndANonNumericPort)
{
    TFtpConnectionList sites;
    // The port "ftp" is not a number.
    TFtpConnectionSettings odd = site("h", "ftp", "u");
    sites.AddConnection(odd);
    TFtpConnectionsDlg dlg(sites);
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.SetItemIndex(0);
    // Shown with 21, but nothing counts as changed.
    EXPECT_EQ(dlg.C_HostPortSpinEdit->value(), 21);
    EXPECT_TRUE(dlg.UpdatedConnection().IsEqual(dlg.DisplayedConnection()));

    dlg.NewAct->trigger();
    EXPECT_EQ(dlg.C_HostAddressEdit->text(), "127.0.0.1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "ftps.local");
    dlg.C_UseTls->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(dlg.AddAct->isEnabled());
    dlg.AddAct->trigger();
    // The new site becomes entry 0 and is selected, with the default options plus fso_UseTls.
    ASSERT_EQ(sites.Count(), 2);
    EXPECT_EQ(sites.fGerEntry(0)->fHostAddress, "ftps.local");
    EXPECT_EQ(sites.fGerEntry(0)->fOptions, kFtpDefaultSiteOptions | fso_UseTls);
    EXPECT_EQ(dlg.ItemIndex(), 0);
}

