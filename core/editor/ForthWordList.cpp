/*
 * Builds the editor's word lists from a word list file. Lines are trimmed, sorted without regard
 * to case and deduplicated into entries, and the entries then yield the insert list and the
 * display list, which run in parallel. LoadWordListFile chains these steps, and MakeWordList also
 * accepts entries from elsewhere.
 */
#include "ForthWordList.h"

#include "platform/TextFile.h"

#include <algorithm>

namespace kestra {

std::vector<TForthWordListEntry> ParseWordListLines(const QStringList& lines)
{
    QStringList trimmed;
    trimmed.reserve(lines.size());
    for (const QString& l : lines) {
        QString t = l.trimmed();
        if (!t.isEmpty())
            trimmed.append(std::move(t));
    }
    // The sort is stable, so of two lines that differ only in case, the one earlier in the file
    // comes first and is the one kept below.
    std::stable_sort(trimmed.begin(), trimmed.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    std::vector<TForthWordListEntry> entries;
    entries.reserve(size_t(trimmed.size()));
    const QString* previous = nullptr;
    for (const QString& t : trimmed) {
        // After the sort, lines equal without case are neighbours.
        if (previous && QString::compare(*previous, t, Qt::CaseInsensitive) == 0)
            continue;
        // The pointer stays valid because trimmed is neither changed nor freed during this loop.
        previous = &t;
        // Only the first plain space splits: "DUP   ( x -- x x )" gives word "DUP" and description
        // "( x -- x x )". A tab does not split, so a tab-separated line stays one word.
        const qsizetype space = t.indexOf(u' ');
        if (space < 0)
            entries.push_back({t, QString()});
        else
            entries.push_back({t.left(space).trimmed(), t.mid(space + 1).trimmed()});
    }
    return entries;
}

QString WordListDisplayText(const TForthWordListEntry& entry)
{
    QString word = entry.Word;
    QString description = entry.Description;
    word.replace(u'\\', QStringLiteral("\\\\"));
    description.replace(u'\\', QStringLiteral("\\\\"));
    return QStringLiteral(" \\column{}\\style{+B}") + word + QStringLiteral("\\style{-B} ") + description;
}

TForthWordList MakeWordList(const std::vector<TForthWordListEntry>& entries)
{
    TForthWordList list;
    list.Entries = entries;
    for (const TForthWordListEntry& e : entries) {
        // Entries with an empty word are kept in Entries but left out of both lists, so InsertList
        // and DisplayList stay aligned with each other, though not necessarily with Entries.
        if (e.Word.isEmpty())
            continue;
        list.InsertList.append(e.Word);
        list.DisplayList.append(WordListDisplayText(e));
    }
    return list;
}

QString WordListFileName(int forthSyntax)
{
    return forthSyntax == 1 ? QStringLiteral("ForthWords.txt") : QStringLiteral("ForthWords16.txt");
}

TForthWordList LoadWordListFile(const QString& path)
{
    QStringList lines;
    if (!readTextLines(path, &lines))
        return {};
    return MakeWordList(ParseWordListLines(lines));
}

} // namespace kestra
