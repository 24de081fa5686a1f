/*
 * Provides byte-text helpers that trim or split a caller's NUL-terminated buffer in place, compare
 * with ASCII-only case folding, format the local clock and escape control bytes for display. Both
 * splitters end in cut_piece, which writes a NUL where the piece stops and either advances the
 * caller's cursor past the separator or sets it to null. The two escapers share one loop, with a
 * flag that keeps CR LF pairs.
 */
#include "base/text_utils.h"

#include <cstring>
#include <ctime>

#include "base/system.h"

namespace {

bool is_white(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Only A-Z fold; GBK bytes and everything else compare as they are.
char fold(char c) {
    // Bytes 0x80 and above, GBK included, fall outside A-Z whether char is signed or not, so they
    // stay unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_nocase(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Shared tail of the two splitters: `end` is where the piece stops (null when it
// runs to the end of the text), `skip` how many bytes the separator takes.
char* cut_piece(char** cursor, char* end, std::size_t skip) {
    char* piece = *cursor;
    if (end == nullptr) {
        *cursor = nullptr;
    } else {
        *end = '\0';
        *cursor = end + skip;
    }
    return piece;
}

}  // namespace

char* text_trim(char* text) {
    if (text == nullptr) return nullptr;
    // Trailing white space is cut from the end first, then leading white space is skipped; "  \t"
    // becomes empty and the returned pointer sits on its NUL.
    std::size_t length = std::strlen(text);
    while (length > 0 && is_white(text[length - 1])) text[--length] = '\0';
    while (is_white(*text)) ++text;
    return text;
}

int text_starts_with_nocase(const char* text, const char* prefix) {
    if (text == nullptr || prefix == nullptr) return 0;
    std::size_t prefix_length = std::strlen(prefix);
    // ("", "") gives 1 and ("a", "") gives 0.
    if (prefix_length == 0) return text[0] == '\0';
    // Checking the length first keeps equal_nocase from reading past the text's NUL.
    if (std::strlen(text) < prefix_length) return 0;
    return equal_nocase(text, prefix, prefix_length);
}

int text_ends_with_nocase(const char* text, const char* suffix) {
    if (text == nullptr || suffix == nullptr) return 0;
    std::size_t suffix_length = std::strlen(suffix);
    std::size_t text_length = std::strlen(text);
    if (suffix_length == 0) return text_length == 0;
    if (text_length < suffix_length) return 0;
    return equal_nocase(text + text_length - suffix_length, suffix, suffix_length);
}

char* text_cut_at(char** cursor, const char* separator) {
    if (cursor == nullptr || *cursor == nullptr) return nullptr;
    // An empty separator would cut an empty piece forever; it counts as absent.
    std::size_t skip = separator != nullptr ? std::strlen(separator) : 0;
    // Traced: cursor at "a, b" with ", " returns "a" and leaves the cursor at "b"; the next call
    // returns "b" and nulls the cursor.
    char* end = skip > 0 ? std::strstr(*cursor, separator) : nullptr;
    return cut_piece(cursor, end, skip);
}

char* text_next_token(char** cursor, const char* separators) {
    if (cursor == nullptr || *cursor == nullptr) return nullptr;
    // Each piece ends at one separator byte, so "a;;b" with ";" gives "a", then "", then "b".
    char* end = separators != nullptr ? std::strpbrk(*cursor, separators) : nullptr;
    return cut_piece(cursor, end, 1);
}

int clock_text(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    int produced = 0;
    if (local_time(now, &local)) {
        produced = static_cast<int>(std::strftime(buffer, size, "%H:%M:%S", &local));
    }
    // strftime returns 0 when the buffer is too small and its contents are then unspecified, so
    // the text is cleared; size 8 cannot hold "12:34:56" plus NUL, size 9 gives 8.
    if (produced == 0) buffer[0] = '\0';
    buffer[size - 1] = '\0';
    return produced;
}

namespace {

std::string escaped_text(std::string_view text, bool keep_line_ends) {
    static const char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        auto byte = static_cast<unsigned char>(c);
        // Only in pair mode, and only a CR directly followed by LF; a lone CR falls through to the
        // \r escape.
        if (keep_line_ends && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            escaped += "\r\n";
            ++i;
        } else if (byte >= 0x20 && byte != 0x7F) {
            escaped += c;
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\t') {
            escaped += "\\t";
        } else {
            escaped += "\\x";
            // High nibble then low nibble: ESC, 0x1b, becomes \x1b.
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0xF];
        }
    }
    return escaped;
}

}  // namespace

std::string escape_control_bytes(std::string_view text) {
    return escaped_text(text, false);
}

std::string escape_control_bytes_but_line_ends(std::string_view text) {
    return escaped_text(text, true);
}
