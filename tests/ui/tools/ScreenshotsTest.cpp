// Pictures of the terminal tools' windows for a person to look at. Runs only when
// KESTRA_SHOTS_DIR names a folder (under xvfb-run with QT_QPA_PLATFORM=xcb for real fonts and
// window styles); otherwise it is skipped.
#include "config/ConfigUnitDlg.h"
#include "terminal/MapKeysDlg.h"
#include "terminal/QuickEditDlg.h"
#include "terminal/frmTextViewer.h"

#include "TestSupport.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestra;

namespace {
// Read afresh on each call; an empty value is what makes the test skip.
QString shotsDir()
{
    return qEnvironmentVariable("KESTRA_SHOTS_DIR");
}

// Shows, raises and activates the window, then pumps events for 300 ms so layout and painting
// finish before the grab; the picture is saved as name plus ".png" in the shots folder.
void shoot(QWidget* w, const QString& name)
{
    w->show();
    w->raise();
    w->activateWindow();
    (void)QTest::qWaitForWindowExposed(w);
    kestra::test::pump(300);
    ASSERT_TRUE(w->grab().save(QDir(shotsDir()).filePath(name + ".png")));
}
} // namespace

TEST(Screenshots, TerminalTools)
{
    if (shotsDir().isEmpty())
        GTEST_SKIP() << "KESTRA_SHOTS_DIR not set";
    // Creates the folder and any missing parents, so a save into a new path does not fail.
    QDir().mkpath(shotsDir());

    QTemporaryDir dir;
    // The first path lies inside the temporary folder, which is removed when dir goes out of
    // scope.
    TMapTermKeys keys(nullptr, dir.filePath("user"), QStringLiteral(KESTRA_DATA_DIR "/Defaults"));
    keys.KeyMap().SetMapping(kms_Shift, 15, "WORDS^M");
    keys.KeyMap().SetMapping(kms_Shift, 11, "CR .S^M");
    // Selecting the Shift state and key 15 puts the mapping "WORDS^M" on show.
    keys.SetSelectedState(kms_Shift);
    keys.SetSelectedKey(15);
    shoot(&keys, "keymap-dialog");

    TQuickEditSettingsDlg list;
    list.SetListItems({"1 2 + .", "WORDS", ": SQUARE DUP * ;", "5 SQUARE .", "HEX FF DECIMAL ."});
    list.show();
    list.List()->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
    list.InsertButton()->click();
    QTest::keyClicks(list.EditField(), ": CUBE DUP DUP * * ;");
    shoot(&list, "line-edit-list");

    TTextViewer viewer;
    viewer.UpdateSnapshot(
        {"Kestra32 v1.4  OK", "1 2 + . 3  OK", ": SQUARE DUP * ;  OK", "5 SQUARE . 25  OK", "", "WORDS",
         "SQUARE + - * / . .S DUP DROP SWAP OVER EMIT CR WORDS HEX DECIMAL : ;  OK", "FOO FOO ?"});
    viewer.SearchField()->setText("SQUARE");
    // "SQUARE" first matches in ": SQUARE DUP * ;", so the second FindNext selects it in "5 SQUARE
    // .".
    viewer.FindNext();
    viewer.FindNext();
    shoot(&viewer, "snapshot-found");

    TConfigTerm settings;
    TConfigTermOptions o;
    o.ComPortName = "COM3";
    o.ComPortOptions.SetBaudRate(Com_br115200);
    o.FontFace = "DejaVu Sans Mono";
    settings.SetOptions(o);
    const char* pages[] = {"settings-terminal", "settings-command-codes", "settings-com-port",
                           "settings-editor", "settings-block-file"};
    // The index i selects both the tab and its file name, so the loop's 5 must match the five
    // names in pages.
    for (int i = 0; i < 5; ++i) {
        settings.Pages->setCurrentIndex(i);
        shoot(&settings, pages[i]);
    }
}
