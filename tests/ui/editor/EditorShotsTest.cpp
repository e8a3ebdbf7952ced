// Pictures of the Code Editor page: a coloured document, the completion list, the find panel and
// the Paired Words dialog. Runs only when KESTRA_SHOTS_DIR names a folder.
#include "EditorFixture.h"
#include "Shots.h"

#include "editor/CompletionList.h"
#include "editor/EditPairsDlg.h"
#include "editor/FindReplace.h"

#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

using namespace kestra;
using namespace kestra::test;

namespace {

// Forth source with comments, strings, definitions, numbers with $, % and # prefixes, a negative
// number, CHAR words and lower-case words, all on one page for the coloured shot.
const char kSample[] = "\\ Kestra demo: squares and cubes\n"
                       ".( loading demo ) CR\n"
                       "DECIMAL\n"
                       ": SQUARE ( n -- n*n ) DUP * ;\n"
                       ": CUBE ( n -- n^3 ) DUP SQUARE * ;\n"
                       "VARIABLE TOTAL  0 TOTAL !\n"
                       ": SHOW ( n -- ) .\" value = \" . CR ;\n"
                       "$1F SQUARE SHOW  %1010 CUBE SHOW  -12 SHOW  #99 SHOW\n"
                       "CHAR ) EMIT  [CHAR] A EMIT\n"
                       "S\" a string\" TYPE  \\ a comment to the line end\n"
                       "HEX FF SHOW ff 1.5 load-blocks\n";

void save(QWidget* w, const QString& name)
{
    // ASSERT_TRUE in a void helper ends only this helper on failure, so the test goes on to take
    // its later pictures.
    ASSERT_TRUE(test::saveShot(w, name));
}

} // namespace

TEST(EditorScreenshots, Page)
{
    if (test::shotsDir().isEmpty())
        GTEST_SKIP() << "KESTRA_SHOTS_DIR not set";
    EditorWindow e;
    e.editor()->setText(QString::fromLatin1(kSample));
    e.module->UpdateLocalWords();
    // Rows count from zero, so row 10 is the last line, the one that starts with HEX.
    e.editor()->setCursorPosition(10, 0);
    e.module->RefreshStatus();
    pump(300);
    save(e.w.get(), "code-editor-highlighted");

    // The end of that last line, so " DU" is typed after "load-blocks" as a partial word for
    // Ctrl+Space to complete.
    e.editor()->setCursorPosition(10, int(e.editor()->text(10).size()));
    e.type(" DU");
    e.key(Qt::Key_Space, Qt::ControlModifier);
    pump(300);
    save(e.w.get(), "code-editor-completion");
    e.key(Qt::Key_Escape);

    // Row 4 is the CUBE definition, which holds SQUARE after column 0.
    e.editor()->setCursorPosition(4, 0);
    // run returns false while the action is disabled, so the keys that follow never reach the
    // editor by mistake.
    ASSERT_TRUE(e.run("EditorFindAct"));
    e.type("SQUARE");
    e.key(Qt::Key_Return);
    pump(300);
    save(e.w.get(), "code-editor-find-panel");

    TEditPairsForm* form = e.module->PairsForm();
    form->SetWords({"CONSTMAKER", "DEFER", "MYVAR"});
    form->WordEdit->setText("TABLE");
    form->resize(360, 320);
    form->show();
    pump(300);
    save(form, "code-editor-paired-words");
    form->hide();
}
