/*
 * Parses, resolves and rewrites web addresses by slicing string_views, copying only when a result
 * is built. url_parse keeps only http and https, splits the authority into host and port, and
 * builds the request target through url_remove_dot_segments and percent_encode_unprintable.
 * url_resolve splits both texts with split_reference, combines them by RFC 3986 section 5.2.2 and
 * encodes the joined text. The decoding and number helpers share only hex_digit, and no function
 * keeps state between calls.
 */
#include "http/url.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <optional>

#include "base/encoding.h"

namespace {

bool equals_nocase(std::string_view text, std::string_view other) {
    // Sizes are compared first, so std::equal never reads past the end of `other`. Bytes go
    // through unsigned char because tolower of a negative value other than EOF is undefined.
    return text.size() == other.size() &&
           std::equal(text.begin(), text.end(), other.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// Space, control bytes and everything above ASCII go on the wire as "%XX"; "%" stays,
// so sequences already encoded are kept.
std::string percent_encode_unprintable(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Only bytes 0x21 to 0x7E stay as they are. Space, DEL, control bytes and bytes from 0x80
        // each become three characters: a space becomes "%20" and byte 0xC3 becomes "%C3".
        if (byte > 0x20 && byte < 0x7F) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

// Decides in url_parse whether the target goes through gbk_to_utf8 first.
bool has_non_ascii(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// 1-65535 in decimal digits only: nothing wraps onto another port.
bool parse_port(std::string_view text, int* port) {
    // Texts longer than five digits are refused before the loop, so value stays at most 99999 and
    // cannot overflow. Leading zeros pass ("00080" gives 80), while "0" and "65536" fail the range
    // check.
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    *port = value;
    return true;
}

int default_port(bool tls) {
    return tls ? 443 : 80;
}

// The parts of a URI reference (RFC 3986 section 3); an absent part is nullopt, which
// differs from an empty one ("http://h/?" has an empty query).
struct Reference {
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

// RFC 3986 scheme syntax: a letter first, then letters, digits, "+", "-" or ".". So "1x" is not a
// scheme.
bool is_scheme(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

Reference split_reference(std::string_view text) {
    Reference r;
    std::size_t colon = text.find_first_of(":/?#");
    if (colon != std::string_view::npos && text[colon] == ':' && is_scheme(text.substr(0, colon))) {
        r.scheme = text.substr(0, colon);
        text.remove_prefix(colon + 1);
    }
    if (text.starts_with("//")) {
        std::size_t end = std::min(text.find_first_of("/?#", 2), text.size());
        r.authority = text.substr(2, end - 2);
        text.remove_prefix(end);
    }
    std::size_t path_end = std::min(text.find_first_of("?#"), text.size());
    r.path = text.substr(0, path_end);
    text.remove_prefix(path_end);
    if (text.starts_with('?')) {
        std::size_t end = std::min(text.find('#'), text.size());
        r.query = text.substr(1, end - 1);
        text.remove_prefix(end);
    }
    if (text.starts_with('#')) r.fragment = text.substr(1);
    return r;
}

// RFC 3986 section 5.2.3.
std::string merge_paths(const Reference& base, std::string_view path) {
    if (base.authority && base.path.empty()) return std::string("/").append(path);
    std::size_t slash = base.path.rfind('/');
    if (slash == std::string_view::npos) return std::string(path);
    return std::string(base.path.substr(0, slash + 1)) + std::string(path);
}

}  // namespace

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int decimal_to_int(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The clamp stops at INT_MAX + 1 rather than INT_MAX so that "-2147483648" reaches INT_MIN.
    // Because value never exceeds that bound, value * 10 fits in long long. "99999999999" gives
    // INT_MAX and "-99999999999" gives INT_MIN.
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(value * 10 + (text[i] - '0'), limit);
    }
    if (negative) return static_cast<int>(-value);
    return static_cast<int>(std::min(value, static_cast<long long>(INT_MAX)));
}

std::string url_remove_dot_segments(std::string_view input) {
    std::string output;
    auto drop_last_segment = [&output] {
        std::size_t slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!input.empty()) {
        // A leading "../" or "./" of a relative path is dropped without touching the output, which
        // is how ".." never climbs above the root.
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../")) {
            // Three bytes are dropped, not four, so the "/" after ".." starts the next input.
            // Input "/../c" with output "/a/b" leaves input "/c" and output "/a".
            input.remove_prefix(3);
            drop_last_segment();
        } else if (input == "/..") {
            input = "/";
            drop_last_segment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search starts at 1 so a leading "/" moves together with its segment: "/a/b"
            // moves "/a" first, then "/b".
            std::size_t end = std::min(input.find('/', 1), input.size());
            output.append(input.substr(0, end));
            input.remove_prefix(end);
        }
    }
    return output;
}

int url_parse(std::string_view address, UrlParts* parts) {
    // The set is built with an explicit length of 3 so that its embedded NUL is part of it; a
    // plain literal would end at that NUL.
    if (parts == nullptr ||
        address.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
        return 0;
    }
    bool tls = false;
    if (!address.starts_with("//")) {
        std::size_t colon = address.find(':');
        if (colon == std::string_view::npos) return 0;
        std::string_view scheme = address.substr(0, colon);
        tls = equals_nocase(scheme, "https");
        if (!tls && !equals_nocase(scheme, "http")) return 0;
        address.remove_prefix(colon + 1);
        if (!address.starts_with("//")) return 0;
    }
    address.remove_prefix(2);
    std::size_t authority_end = std::min(address.find_first_of("/?#"), address.size());
    std::string_view authority = address.substr(0, authority_end);
    if (authority.find('@') != std::string_view::npos) return 0;

    UrlParts result;
    result.tls = tls;
    result.port = default_port(tls);
    // The first colon splits host and port: "Example:8443" gives host "Example" and port 8443, and
    // without a colon the default from default_port stays.
    std::size_t colon = authority.find(':');
    result.host = std::string(authority.substr(0, colon));
    if (result.host.empty()) return 0;
    // "h:" with an empty port means the default port (RFC 3986 section 3.2.3).
    if (colon != std::string_view::npos && colon + 1 < authority.size() &&
        !parse_port(authority.substr(colon + 1), &result.port)) {
        return 0;
    }

    std::string_view target = address.substr(authority_end);
    target = target.substr(0, target.find('#'));  // a fragment is never sent
    std::size_t query = std::min(target.find('?'), target.size());
    std::string path = url_remove_dot_segments(target.substr(0, query));
    if (!path.starts_with('/')) path = "/" + path;  // not insert(): GCC 12 -Wrestrict misfires
    path.append(target.substr(query));
    // Only a target containing bytes from 0x80 goes through gbk_to_utf8. An all-ASCII target
    // changes only where it has spaces, DEL or control bytes.
    result.path = percent_encode_unprintable(has_non_ascii(path) ? gbk_to_utf8(path) : path);
    *parts = std::move(result);
    return 1;
}

std::string url_text(const UrlParts& parts) {
    std::string text = parts.tls ? "https://" : "http://";
    text += parts.host;
    if (parts.port != default_port(parts.tls)) text.append(":").append(std::to_string(parts.port));
    return text + parts.path;
}

std::string url_resolve(std::string_view base_text, std::string_view reference) {
    const Reference r = split_reference(reference);
    const Reference base = split_reference(base_text);
    Reference t;
    std::string path;
    // RFC 3986 section 5.2.2: a reference with a scheme or an authority keeps its own authority,
    // path and query. The base supplies only a missing scheme, as for "//other/p".
    if (r.scheme || r.authority) {
        t.scheme = r.scheme ? r.scheme : base.scheme;
        t.authority = r.authority;
        path = url_remove_dot_segments(r.path);
        t.query = r.query;
    } else {
        t.scheme = base.scheme;
        t.authority = base.authority;
        if (r.path.empty()) {
            // The base may come from anywhere: its dot segments go too.
            path = url_remove_dot_segments(base.path);
            t.query = r.query ? r.query : base.query;
        } else {
            path = url_remove_dot_segments(r.path.starts_with('/') ? std::string(r.path)
                                                                   : merge_paths(base, r.path));
            t.query = r.query;
        }
    }
    std::string text;
    if (t.scheme) text.append(*t.scheme).append(":");
    if (t.authority) text.append("//").append(*t.authority);
    text.append(path);
    if (t.query) text.append("?").append(*t.query);
    // The fragment comes from the reference only; a fragment of the base is never carried over.
    if (r.fragment) text.append("#").append(*r.fragment);
    // Encoding the joined text leaves "%" alone, so a Location that is already percent-encoded
    // passes through unchanged.
    return percent_encode_unprintable(text);
}

void url_parts_free(UrlParts* parts) {
    if (parts == nullptr) return;
    // Clearing and then shrinking asks the strings to give up their storage while the record stays
    // usable; on a record already emptied, neither step changes anything.
    parts->host.clear();
    parts->host.shrink_to_fit();
    parts->path.clear();
    parts->path.shrink_to_fit();
}

int url_decode(char* buffer, int length) {
    if (buffer == nullptr || length <= 0) {
        // With a buffer but nothing to decode, the NUL still goes at buffer[0], so the caller gets
        // an empty string.
        if (buffer != nullptr) buffer[0] = '\0';
        return 0;
    }
    int out = 0;
    // out never passes in, so writing in place never overwrites a byte not yet read. Example:
    // "a%41+b" with length 6 becomes "aA b" and returns 4. A "%4" at the end stays as two bytes
    // because remaining is 1.
    for (int in = 0; in < length; ++in) {
        char c = buffer[in];
        int remaining = length - in - 1;
        if (c == '+') {
            buffer[out++] = ' ';
        } else if (c == '%' && remaining >= 2 && hex_digit(buffer[in + 1]) >= 0 &&
                   hex_digit(buffer[in + 2]) >= 0) {
            buffer[out++] =
                static_cast<char>(hex_digit(buffer[in + 1]) * 16 + hex_digit(buffer[in + 2]));
            in += 2;
        } else {
            buffer[out++] = c;
        }
    }
    buffer[out] = '\0';
    return out;
}

char* url_file_extension(const char* address, char* out, int max_length) {
    if (out == nullptr) return nullptr;
    out[0] = '\0';
    if (address == nullptr || max_length <= 0) return nullptr;
    const char* last_slash = std::strrchr(address, '/');
    if (last_slash == nullptr) return nullptr;
    const char* dot = std::strrchr(last_slash, '.');
    if (dot == nullptr) return nullptr;
    const char* start = dot + 1;
    const char* end = std::strchr(start, '?');
    if (end == nullptr) end = std::strchr(start, '#');
    std::size_t length =
        end != nullptr ? static_cast<std::size_t>(end - start) : std::strlen(start);
    // The extension is cut to max_length bytes: with max_length 3, "jpeg" gives "jpe".
    if (length > static_cast<std::size_t>(max_length))
        length = static_cast<std::size_t>(max_length);
    // An address ending in "/a." gives an empty extension, which counts as none; `out` was already
    // emptied above.
    if (length == 0) return nullptr;
    std::memcpy(out, start, length);
    out[length] = '\0';
    return out;
}

int32_t hex_to_int(const char* text) {
    if (text == nullptr) return 0;
    // The first byte is not examined: "0x1A" and "Zx1A" read alike.
    if (text[0] != '\0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    while (*text == ' ' || *text == '\t') ++text;
    uint32_t value = 0;
    // Digits are shifted in four bits at a time with unsigned wrapping, so past eight digits only
    // the last eight count: "123456789" gives 0x23456789. The cast reads values from 0x80000000 up
    // as negative, so "FFFFFFFF" gives -1.
    for (int digit; (digit = hex_digit(*text)) >= 0; ++text) {
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
}
