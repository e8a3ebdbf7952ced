// The dialect's word list files ("ForthWords.txt" for Kestra32, "ForthWords16.txt" for Kestra16)
// and what the code editor makes of them: the completion's insert list (the words) and display
// list (the shown text), and the highlighter's base words (the same as the insert list).
//
// A line, trimmed at both ends, is a word optionally followed by a space and a description. The
// lines are sorted without regard to case, and a line equal to an earlier one without regard to
// case is dropped; blank lines are skipped.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace kestra {

struct TForthWordListEntry {
    QString Word;
    QString Description;
    bool operator==(const TForthWordListEntry&) const = default;
};

// The lines of a word list file as sorted entries.
std::vector<TForthWordListEntry> ParseWordListLines(const QStringList& lines);

// The completion's display text for one entry: " \column{}\style{+B}" word "\style{-B} "
// description, every backslash of the word and the description doubled. How it is drawn is the
// editor's business.
QString WordListDisplayText(const TForthWordListEntry& entry);

struct TForthWordList {
    QStringList InsertList;
    QStringList DisplayList;
    std::vector<TForthWordListEntry> Entries;
};

TForthWordList MakeWordList(const std::vector<TForthWordListEntry>& entries);

// The file of a dialect (EditorForthSyntax: 1 "ForthWords.txt", otherwise "ForthWords16.txt").
QString WordListFileName(int forthSyntax);

// Reads a word list file; a missing or unreadable file gives empty lists.
TForthWordList LoadWordListFile(const QString& path);

} // namespace kestra
