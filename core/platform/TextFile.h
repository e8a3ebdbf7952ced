// Text files as the system reads and writes them. Reading honours a UTF-8 or UTF-16 (either byte
// order) byte-order mark and otherwise takes the bytes as the 8-bit code page; lines may end in
// CR, LF or CR LF. Writing uses the 8-bit code page, no byte-order mark, and CR LF after every
// line, through an atomic replace so that a failed write never destroys the old file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestra {

// Bytes to text by the byte-order mark rules above (the mark itself is dropped).
QString decodeText(const QByteArray& bytes);

// Splits text into lines at CR, LF or CR LF. A final line end does not start another line.
QStringList splitLines(const QString& text);

// Reads a whole file as text; false when it cannot be read.
bool readTextFile(const QString& path, QString* text);
bool readTextLines(const QString& path, QStringList* lines);

// Every line followed by CR LF, in the 8-bit code page.
QByteArray encodeLines(const QStringList& lines);

// Writes the lines through writeFileAtomic(); false on any failure (the old file stays).
bool writeTextLines(const QString& path, const QStringList& lines);

}  // namespace kestra
