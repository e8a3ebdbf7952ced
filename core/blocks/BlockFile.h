// Block files as plain line lists: a ".blk" file is a headerless run of 64-byte line records in
// the 8-bit code page, 16 records to a 1024-byte block. These three functions turn such a file
// into lines that can be sent or edited: the name test, the record reader and the normaliser
// that trims each record and splits lines that are too long.
#pragma once

#include <QString>
#include <QStringList>

namespace kestra {

// Characters in one block line (and bytes in one record).
constexpr int BlockLineLength = 64;

// True when the file name's extension is ".blk" in any case. The contents are never looked at.
bool IsBlockFileName(const QString& FileName);

// Replaces `lines` with the records of the block file, each as a 64-character line (a short last
// record is padded with spaces). False when the file cannot be read; then `lines` is left alone
// and `error` (when given) says why.
bool LoadBlockFile(const QString& path, QStringList& lines, QString* error = nullptr);

// In place, from the last line to the first: removes trailing characters of code 32 or less, and
// splits a line longer than 64 characters at its last space within the first 64, as often as
// needed. A line with no such space is left whole (and stays too long).
void NormalizeBlockLines(QStringList& lines);

} // namespace kestra
