// A main window with the code editor page shown and focused, the shared data folder holding the
// installation's word lists, and the file dialogs replaced by answers the test gives.
#pragma once

#include "editor/CodeEditorModule.h"
#include "shell/Unit1.h"

#include "TestSupport.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable failures: strings and lists as text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '{' << l.join("|").toStdString() << '}';
}

namespace kestra::test {

inline void installWordLists()
{
    const QString dest = sharedDataHome() + "/Orvalin";
    QDir().mkpath(dest);
    for (const char* name : {"ForthWords.txt", "ForthWords16.txt"}) {
        QFile::remove(dest + "/" + name);
        QFile::copy(QStringLiteral(KESTRA_DATA_DIR "/") + name, dest + "/" + name);
    }
}

struct EditorWindow {
    TCodeEditorModule* module = nullptr;
    std::unique_ptr<TKestraTerminal> w;
    QStringList errors;
    QStringList saveDialogs; // the preset names the save dialog was shown with
    QString saveAnswer;      // what the save dialog answers
    QString openAnswer;
    int beeps = 0;

    explicit EditorWindow(TFeatureModules more = {})
    {
        installWordLists();
        auto editor = std::make_unique<TCodeEditorModule>();
        module = editor.get();
        more.push_back(std::move(editor));
        w = std::make_unique<TKestraTerminal>(std::move(more));
        TKestraTerminal::ErrorSink() = [this](const QString& m) { errors.append(m); };
        module->ChooseSaveFile = [this](const QString& preset) {
            saveDialogs.append(preset);
            return saveAnswer;
        };
        module->ChooseOpenFile = [this] { return openAnswer; };
        module->Beep = [this] { ++beeps; };
        w->Options.EditorForthSyntax = 1;
        w->ApplyOptions();
        w->resize(1000, 700);
        w->show();
        w->activateWindow();
        (void)QTest::qWaitForWindowActive(w.get());
        showPage();
    }
    ~EditorWindow() { TKestraTerminal::ErrorSink() = nullptr; }

    QsciScintilla* editor() const { return module->Editor(); }
    void showPage()
    {
        QWidget* page = w->findChild<QWidget*>(QStringLiteral("CodeEditorPage"));
        w->PageControl->setCurrentWidget(page);
        // Showing the page gives the editor the focus, as a user finds it.
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor(); }))
            << "the Code Editor page did not give its editor the focus";
        w->UpdateActions();
    }
    // A command as the user runs it: through its QAction, only when its rule enables it.
    bool run(const char* name)
    {
        w->UpdateActions();
        QAction* a = w->Action(QString::fromLatin1(name));
        if (!a->isEnabled())
            return false;
        a->trigger();
        return true;
    }
    // The focused widget, once the window has it back (the offscreen platform does not hand the
    // activation back after a message box closes; a window manager would).
    QWidget* focus()
    {
        if (!QApplication::focusWidget())
            w->activateWindow();
        waitUntil([] { return QApplication::focusWidget() != nullptr; });
        return QApplication::focusWidget();
    }
    void type(const QString& text) { QTest::keyClicks(focus(), text); }
    // Short-cuts work on the enabled state the update timer last set; let it run first.
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        w->UpdateActions();
        QTest::keyClick(focus(), k, m);
    }
};

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace kestra::test
