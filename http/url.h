#pragma once
// Small operations on web addresses and hexadecimal text. Texts are byte strings
// (ASCII or GBK); only url_parse converts (the request target to UTF-8). Every function
// is pure and may be called from any thread.
#include <cstdint>
#include <string>
#include <string_view>

// An address split into what an exchange needs. The caller owns the record (normally a
// local of the exchange); url_parts_free empties it, and a second call does nothing.
struct UrlParts {
    std::string host;  // exactly as written, without the port; never empty
    // The request target as sent: path and query, dot segments removed, every byte
    // outside printable ASCII percent-encoded from its UTF-8 form; never the fragment.
    std::string path;
    int port = 0;      // explicit port (1-65535), else 443 for https and 80 for http
    bool tls = false;  // the scheme is https; "//h" addresses are http
};

// Accepts "http://" and "https://" addresses (scheme in any case) and "//host"
// addresses. Refuses (0, parts untouched) any other scheme, an empty host, user
// information ("@" in the authority), a port that is not 1-65535 in digits, and
// NUL, CR or LF anywhere. Returns 1 with the fields filled. The authority ends at the
// first "/", "?" or "#". Address texts are GBK; the target is encoded from UTF-8, and
// "%" sequences already there stay as they are.
int url_parse(std::string_view address, UrlParts* parts);
void url_parts_free(UrlParts* parts);

// The absolute address of `parts` ("https://h:8443/a?b"; a default port left out).
std::string url_text(const UrlParts& parts);

// Resolves a reference (a Location value) against the absolute address it came from
// (RFC 3986 section 5.2): absolute references as they stand, "//host/p" with the base's
// scheme, "/p", "?q", "#f" and relative paths against the base path up to its last "/"
// (never a "/" of the query), with "." and ".." segments removed. Bytes of the result
// outside printable ASCII (space, tab, CR and LF too) are percent-encoded as they
// stand: a server's Location bytes are not GBK.
std::string url_resolve(std::string_view base, std::string_view reference);

// RFC 3986 section 5.2.4: "." and ".." segments of a path taken out ("/a/./b/../c"
// gives "/a/c"; ".." never climbs above the root).
std::string url_remove_dot_segments(std::string_view path);

// Undoes percent-encoding and "+" in the first `length` bytes of `buffer`, in place;
// writes a NUL after the result and returns its length. A "%" not followed by two
// hexadecimal digits within `length` stays as it is.
int url_decode(char* buffer, int length);

// Copies the file extension of the address's last path segment (without the dot, ended
// by "?" or "#", at most `max_length` bytes) into `out` (max_length + 1 bytes) and
// returns `out`; when there is no extension `out` becomes empty and the result is null.
char* url_file_extension(const char* address, char* out, int max_length);

// The value of one hexadecimal digit (either case), or -1.
int hex_digit(char c);

// Decimal number at the start of the text as atoi reads it (leading white space,
// optional sign, digits up to the first other byte; nothing readable gives 0), held to
// the int range instead of overflowing.
int decimal_to_int(std::string_view text);

// Value of the hexadecimal number at the start of the text ("0x" prefix and leading
// spaces or tabs allowed), as a wrapping 32-bit integer; 0 when there is none.
int32_t hex_to_int(const char* text);
