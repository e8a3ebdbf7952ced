// Keeps the code editor cheap to type in while no screen reader listens, and whole for one.
//
// The editor component keeps a screen reader told of every change and of the caret by counting the
// document's characters from its start to the place (its change reports and every paint of a
// focused editor): 20 ms and more a keystroke at the end of 50,000 lines, paid even with nobody
// listening. So while accessibility is off, the editor
// - reports only the notices it sends before a change (BEFOREINSERT/BEFOREDELETE), which cost
//   nothing; Attach's onChange runs on them and stands for the change;
// - answers accessibility queries with a plain widget's interface, so the component's own (the one
//   that counts at every paint) is never made.
// When a screen reader starts, each attached editor gets every report again and its plain
// interface is dropped: the next query makes the component's own.
#pragma once

#include <functional>

class QsciScintilla;

namespace kestra {

// onChange: text is about to go in or out, or has (the editor's text changed).
void AttachEditorAccessibility(QsciScintilla* editor, std::function<void()> onChange);

} // namespace kestra
