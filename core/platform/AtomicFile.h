// Replacing a file without ever losing it: the new bytes go to a temporary file in the same
// folder, are flushed to disk, and only then renamed over the old file. If anything fails, the
// temporary file is removed and the old file is left exactly as it was.
#pragma once

#include <QByteArray>
#include <QString>

namespace kestra {

// permissions: 0 keeps the old file's permissions (or the default for a new file); otherwise
// the new file gets exactly these (e.g. 0600 for files that hold passwords).
bool writeFileAtomic(const QString& path, const QByteArray& bytes, unsigned permissions = 0);

}  // namespace kestra
