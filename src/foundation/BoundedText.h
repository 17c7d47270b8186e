#pragma once

#include <QString>

namespace vexlin {

// Text that comes from files others write (a bundle's name or identifier, a
// desktop entry's name, a Dock tile's label, a path) may be of any length.
// Where it reaches a panel, a log line or a stored key it is bounded here, so
// that no file can make a window taller than the screen, stall the layout of
// a label or fill the defaults file.

// The most characters a panel, a menu or an alert shows of one text, and of
// one word of it (a run without spaces: an identifier, a path).
inline constexpr qsizetype kMaximumShownTextLength = 500;
inline constexpr qsizetype kMaximumShownWordLength = 400;
// The most characters of an application's name shown where it stands in a
// line of its own or in a sentence (real names have a few dozen).
inline constexpr qsizetype kMaximumShownNameLength = 80;
// The most characters of one log line.
inline constexpr qsizetype kMaximumLogLineLength = 2000;
// The most characters of a key Vexlin stores in its defaults.
inline constexpr qsizetype kMaximumStoredKeyLength = 200;

// The text as it is when it has at most `maximum` characters (and no word
// longer than `maximumWord`); otherwise each longer word, then the text, keeps
// its beginning and its end around an ellipsis. A character is never cut in
// two.
QString boundedText(
    const QString& text, qsizetype maximum = kMaximumShownTextLength, qsizetype maximumWord = kMaximumShownWordLength);

// The key as it is when it has at most `maximum` characters, so that what is
// stored under it is found again; otherwise its beginning and a digest of the
// whole (two long keys that differ anywhere stay apart), `maximum` characters
// in all. A key's beginning is kept, so that keys found by their beginning
// still are.
QString boundedKey(const QString& key, qsizetype maximum = kMaximumStoredKeyLength);

} // namespace vexlin
