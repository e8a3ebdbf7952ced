// Problems with the program's own files that the user must hear about: the settings, the layout,
// the line history or the key map could not be written or read. The code that writes or reads
// such a file notes the failure here with the file's name and the system's reason; the window
// takes the notes at a quiet moment and shows them together in one message box. Each problem is
// told once per run: a note equal to one already taken is dropped.
#pragma once

#include <QString>
#include <QStringList>

namespace kestra {

enum class TFileAccess { Write, Read };

// Notes that `file` could not be written or read, for `reason`. Any thread.
void noteFileProblem(TFileAccess access, const QString& file, const QString& reason);

// The notes not taken yet, as sentences, oldest first; the list is empty afterwards.
QStringList takeFileProblems();

// Forgets what was told, so the same problem is noted again (for tests).
void resetFileProblems();

} // namespace kestra
