// The 8-bit ("ANSI") code page of the system: Windows-1252. Every text file the system writes
// and every 8-bit file it reads without a byte-order mark goes through this table. Characters
// the code page cannot hold become "?" on the way out.
#pragma once

#include <QByteArray>
#include <QString>

namespace kestra {

// One byte of the code page as a UTF-16 character.
char16_t cp1252ToUnicode(unsigned char byte);

// One character as a code page byte; '?' when the code page has no byte for it.
unsigned char unicodeToCp1252(char16_t ch);

QString fromCp1252(const QByteArray& bytes);
QByteArray toCp1252(const QString& text);

}  // namespace kestra
