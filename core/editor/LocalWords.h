// The words a document defines itself, for the highlighter's compiled-word colour. The scan walks
// the text-to-block conversion of the document (comments gone, every token followed by a space)
// word by word: a ":" outside a definition starts one and the word after it is a local word; ";"
// ends the definition. A ":" or ";" right after CHAR or [CHAR] is that word's argument and
// counts for nothing. All comparisons are exact, with case.
#pragma once

#include <QByteArray>
#include <QStringList>

namespace kestra {

// The scan over converted text (bytes of the 8-bit code page). Each name once, in order.
QStringList ScanLocalWords(const QByteArray& converted);

} // namespace kestra
