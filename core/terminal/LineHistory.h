// The line editor's history: the lines sent from the edit box under the terminal, newest first,
// each text at most once (compared exactly, case included), with no limit on the count. The rules
// live here so that the main window, the "Line Edit List" dialog and the tests share them (the
// history file itself is read and written by config/ConfigFolders).
#pragma once

#include <QString>
#include <QStringList>

namespace kestra {

// True when the text is empty or holds nothing but spaces and control characters (codes up to
// 32): such a line is neither sent nor kept.
bool IsBlankLine(const QString& text);

// The history step of "Send": a text already in the list moves to the top, a new one is put in
// front. A blank text changes nothing and gives false; otherwise true.
bool AddToHistory(QStringList& history, const QString& text);

// True when the two lists differ in length or in any entry, position by position.
bool IsListModified(const QStringList& list, const QStringList& original);

} // namespace kestra
