/*
 * Keeps the send history newest first, with each text at most once; a blank text (only codes up to
 * 32) is never added.
 */
#include "terminal/LineHistory.h"

namespace kestra {

bool IsBlankLine(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

bool AddToHistory(QStringList& history, const QString& text)
{
    if (IsBlankLine(text))
        return false;
    const qsizetype at = history.indexOf(text, 0); // exact: QStringList compares case-sensitively
    // Index 0 is already the top, so repeating the newest line leaves the list as it is.
    if (at > 0)
        history.move(at, 0);
    else if (at < 0)
        history.prepend(text);
    return true;
}

bool IsListModified(const QStringList& list, const QStringList& original)
{
    return list != original;
}

} // namespace kestra
