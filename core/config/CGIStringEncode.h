// Value escaping: turns any text into one line that survives the settings text format (which
// trims every line and has no escapes of its own), and back. ReadText/WriteText of the key/value
// store go through it.
//
// Escaped form: an empty text is "."; a text that starts with "." gets a second "." in front;
// tab, line feed and carriage return become \t, \n and \r; other control codes become "%" and two
// upper-case hex digits; a quotation mark becomes \", "%" becomes "%%", a backslash "\\".
// A space at either end of the text is written "%20", since the file format would trim it away.
// Everything else stands for itself.
#pragma once

#include <QString>

namespace kestra {

QString EscapeValue(const QString& text);

// Never fails: a bad "%" escape reads as a space, a lone "%" or "\" at the end is dropped, and
// every character of code 32 and above (U+20AC and beyond included) comes back as it was.
QString UnescapeValue(const QString& escaped);

} // namespace kestra
