#pragma once
// Small operations on web addresses and hexadecimal text. Texts are byte strings
// (ASCII or GBK); nothing here converts encodings. Every function is pure and may be
// called from any thread.
#include <cstdint>
#include <string>
#include <string_view>

// An address split into host, path and port. The caller owns the record (normally a
// local of the exchange); url_parts_free empties it, and a second call does nothing.
struct UrlParts {
    std::string host;  // exactly as written, without the port; may be empty
    std::string path;  // from the first "/" after the host to the end (query and fragment)
    int port = 0;      // explicit port, else 443 for an address starting "https:", else 80
};

// Accepts addresses beginning with "http" (any case) or "//". Returns 1 with the three
// fields filled, or 0 (parts untouched) for an address it does not accept. Port 443
// alone makes an exchange use TLS, so "HTTPS://h/" and "//h/" both get port 80.
int url_parse(std::string_view address, UrlParts* parts);
void url_parts_free(UrlParts* parts);

// Undoes percent-encoding and "+" in the first `length` bytes of `buffer`, in place;
// writes a NUL after the result and returns its length. A "%" not followed by two
// hexadecimal digits within `length` stays as it is.
int url_decode(char* buffer, int length);

// Copies the file extension of the address's last path segment (without the dot, ended
// by "?" or "#", at most `max_length` bytes) into `out` (max_length + 1 bytes) and
// returns `out`; when there is no extension `out` becomes empty and the result is null.
char* url_file_extension(const char* address, char* out, int max_length);

// Decimal number at the start of the text as atoi reads it (leading white space,
// optional sign, digits up to the first other byte; nothing readable gives 0), held to
// the int range instead of overflowing.
int decimal_to_int(std::string_view text);

// Value of the hexadecimal number at the start of the text ("0x" prefix and leading
// spaces or tabs allowed), as a wrapping 32-bit integer; 0 when there is none.
int32_t hex_to_int(const char* text);
