/*
 * Collects file problems in one process-wide record guarded by a mutex. noteFileProblem turns each
 * into a sentence and queues it unless that sentence was seen before; takeFileProblems hands the
 * queue over and empties it; resetFileProblems forgets both.
 */
#include "FileProblems.h"

#include <QSet>

#include <mutex>

namespace kestra {

namespace {

struct Problems {
    std::mutex mutex;
    QStringList pending;
    QSet<QString> told;
};

Problems& problems()
{
    // A function-local static is created on first use, and that creation is thread-safe.
    static Problems p;
    return p;
}

} // namespace

void noteFileProblem(TFileAccess access, const QString& file, const QString& reason)
{
    const QString text = (access == TFileAccess::Write ? QStringLiteral("Cannot save \"%1\": %2.")
                                                       : QStringLiteral("Cannot read \"%1\": %2."))
                             .arg(file, reason);
    Problems& p = problems();
    const std::lock_guard lock(p.mutex);
    if (p.told.contains(text))
        return;
    // told is never emptied by takeFileProblems, so a problem that was taken stays silent when it
    // recurs.
    p.told.insert(text);
    p.pending << text;
}

QStringList takeFileProblems()
{
    Problems& p = problems();
    const std::lock_guard lock(p.mutex);
    QStringList out;
    out.swap(p.pending);
    return out;
}

void resetFileProblems()
{
    Problems& p = problems();
    const std::lock_guard lock(p.mutex);
    p.pending.clear();
    p.told.clear();
}

} // namespace kestra
