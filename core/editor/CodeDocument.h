// The code editor's files as the editor writes them: the source in the 8-bit code page with CR LF
// after every line and no byte-order mark, its ".pairs" companion (the document's paired words,
// one a line; it exists only while the list is not empty) and its ".blk" companion (the source
// converted to blocks). Every write is an atomic replace: a failed write keeps the old file and
// says why.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestra {

// demo.forth -> demo.forth.pairs / demo.forth.blk
QString PairsFileName(const QString& sourceName);
QString BlockCompanionFileName(const QString& sourceName);

// The document's text as its file holds it (code page 1252, CR LF after every line).
QByteArray CodeEditorFileBytes(const QStringList& lines);

// Writes bytes over path atomically; on failure *error names the file and the reason.
bool WriteDocumentFile(const QString& path, const QByteArray& bytes, QString* error);

// Reads the ".pairs" companion of a source file; false when there is none or it cannot be read.
bool ReadPairedWords(const QString& sourceName, QStringList* words);

// Writes the ".pairs" companion, or deletes it when the list is empty.
bool WritePairedWords(const QString& sourceName, const QStringList& words, QString* error);

} // namespace kestra
