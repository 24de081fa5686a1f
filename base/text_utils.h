#pragma once
// Operations on NUL-terminated byte texts (GBK or ASCII). They work in place on
// the caller's buffer or only read it; splitting hands back pointers into it.
// White space is exactly TAB, LF, CR and space. Case folding is ASCII A-Z only.
#include <string>
#include <string_view>

// Overwrites trailing white space with NUL; returns the first non-white byte.
char* text_trim(char* text);
// 1 when text begins with prefix ignoring ASCII case. An empty prefix matches only an empty text.
int text_starts_with_nocase(const char* text, const char* prefix);
// 1 when text ends with suffix ignoring ASCII case. An empty suffix matches only an empty text.
int text_ends_with_nocase(const char* text, const char* suffix);
// Next piece before the separator text: NUL over its first byte, cursor moves past it.
// Separator absent: returns the rest and sets *cursor to null. Null cursor or text: null.
char* text_cut_at(char** cursor, const char* separator);
// Like text_cut_at, but the piece ends at the first byte found in the set `separators`.
char* text_next_token(char** cursor, const char* separators);
// Local time as "%H:%M:%S" into buffer (at most size bytes); buffer[size-1] is forced to NUL.
// Returns the characters produced, 0 when the buffer is too small.
int clock_text(char* buffer, int size);
// `text` with every control byte (below 0x20, and DEL) written as a visible escape:
// \r, \n, \t as such, any other as \x and two lower-case hex digits (\x1b, \x00).
// For bytes from outside (a server, a file name) shown in the log or on a terminal, so
// they can neither move the cursor, change the title nor forge lines. Every other byte,
// GBK bytes included, stays as it is.
std::string escape_control_bytes(std::string_view text);
// The same, but each CR LF pair stays a line end: for a server's head shown as its lines.
// A lone CR or LF is escaped all the same.
std::string escape_control_bytes_but_line_ends(std::string_view text);
