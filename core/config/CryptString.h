// Scrambling of stored passwords. A text and a key text become a string of upper-case hex
// digits, and back; the same key and text always give the same output. This hides a password
// from someone glancing at a settings file; it is not encryption.
//
// Layout of the output for a text of n characters: the body, one byte (two digits) per text
// character scrambled with a pseudo-random byte source seeded from the key, padded with filler
// bytes to at least 32 bytes; an 8-digit length field (n XOR the key word B) inserted in front of
// body byte p; and an 8-digit check field (the sum of the text bytes XOR B) at the end. So texts
// of up to 32 characters give 80 digits and longer ones 2n + 16. Only the low 8 bits of each
// text character are kept.
//
// The key text is repeated to at least 16 characters; an empty key counts as 16 spaces. Its
// characters 1-4 give the seed A, 5-8 the word B, and the low byte of character 9, modulo 32,
// gives p. A key whose p comes out 0 (a space or "@" in ninth place, the empty key among them)
// is treated as p = 32: the length field goes in front of body byte 32, which every output has.
// Such keys thus round-trip like all others; keys with p from 1 to 31, which are all the system
// itself makes, are unaffected.
#pragma once

#include <QString>

namespace kestra {

QString ScrambleText(const QString& keyText, const QString& text);

// The text, or an empty text when the digits are malformed. The check field is not verified,
// so a wrong key gives some arbitrary text, never an error.
QString UnscrambleText(const QString& keyText, const QString& scrambled);

} // namespace kestra
