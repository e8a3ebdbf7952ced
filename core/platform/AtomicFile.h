// Replacing a file without ever losing it: the new bytes go to a temporary file in the same
// folder, are flushed to disk, and only then renamed over the old file. If anything fails, the
// temporary file is removed and the old file is left exactly as it was.
#pragma once

#include <QByteArray>
#include <QString>

namespace kestra {

// permissions: 0 keeps the old file's permissions (or the default for a new file); otherwise
// the new file gets exactly these (e.g. 0600 for files that hold passwords). An old file that its
// owner could not read or write gets the default instead, so that a saved file can be read again.
// A path that is empty or relative is refused: a file is never written into whatever the current
// folder happens to be. error, when given, receives the system's reason for a failure.
bool writeFileAtomic(const QString& path, const QByteArray& bytes, unsigned permissions = 0,
                     QString* error = nullptr);

// The name of a temporary file writeFileAtomic may leave beside `target` when the process is
// killed while it writes: target + "." + six letters or digits.
bool isAtomicWriteTemporary(const QString& fileName, const QString& target);

}  // namespace kestra
