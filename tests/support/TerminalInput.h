// Keys for the terminal as a user gives them: a click into the display first when another widget
// holds the focus, then the keys to whatever widget holds it. A display that did not take the focus
// from the click, or a window that routes keys elsewhere, fails the test instead of being bypassed.
#pragma once

#include "shell/Unit1.h"
#include "terminal/TerminalView.h"

#include <QApplication>
#include <QTest>

namespace kestra::test {

inline QWidget* clickIntoTerminal(TKestraTerminal& w)
{
    if (QApplication::focusWidget() != w.SimpleTerminal1) {
        // The offscreen platform does not hand the activation back after a dialog closes.
        w.activateWindow();
        (void)QTest::qWaitForWindowActive(&w);
        QTest::mouseClick(w.SimpleTerminal1, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    }
    return QApplication::focusWidget();
}

inline void typeIntoTerminal(TKestraTerminal& w, const QString& text)
{
    QTest::keyClicks(clickIntoTerminal(w), text);
}

inline void keyIntoTerminal(TKestraTerminal& w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(clickIntoTerminal(w), key, modifiers);
}

} // namespace kestra::test
