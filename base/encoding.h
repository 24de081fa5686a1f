#pragma once
// Text encodings. Inside the program every text is GBK; UTF-8 arriving from
// outside becomes GBK when it arrives, and GBK becomes UTF-8 only at the edges
// (window, file system, terminal). Every call opens and closes its own converter,
// so all of these are safe on any thread. The system's converter is glibc's iconv on
// POSIX and code page 936 of the Windows API on Windows, with the same rules.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// One iconv conversion of a whole buffer from `from_set` to "`to_set`//IGNORE".
// Returns -1 when no converter opens (output and written untouched) or when the
// conversion fails; otherwise 0 or more. A conversion that consumed the whole input
// and only dropped characters without a form in the target set is a success.
// On any return after opening, *written holds the bytes produced and a NUL follows them.
int iconv_convert(const char* from_set, const char* to_set, const char* input,
                  std::size_t input_length, char* output, std::size_t output_capacity,
                  std::size_t* written);

// The GBK form of a UTF-8 text; characters without a GBK form are dropped. Nullopt when
// the conversion fails (for example input ending inside a UTF-8 sequence).
std::optional<std::string> utf8_to_gbk(std::string_view utf8);

// The GBK form of a text that must stay exactly what was given (a path, an address, a
// name): nullopt unless the text is well-formed UTF-8 and every character has a GBK
// form, where utf8_to_gbk would drop what it cannot convert.
std::optional<std::string> utf8_to_gbk_exact(std::string_view utf8);

// GBK to UTF-8 for the window, the file system and the terminal. Never fails: a
// byte that does not start a valid GBK character becomes U+FFFD.
std::string gbk_to_utf8(std::string_view gbk);

#ifdef _WIN32
// UTF-8 and the UTF-16 of the Windows API, for names at the system call and the console.
// A byte that is not UTF-8 becomes U+FFFD, like a bad GBK byte in gbk_to_utf8.
std::wstring utf8_to_wide(std::string_view utf8);
std::string wide_to_utf8(std::wstring_view wide);
#endif
