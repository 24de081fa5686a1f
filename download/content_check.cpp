#include "download/content_check.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/encoding.h"
#include "base/files.h"
#include "base/gbk_text.h"
#include "base/text_format.h"
#include "base/text_utils.h"
#include "base/utf8_check.h"

namespace {

// Bytes of the body read: enough for an SVG's XML declaration, comments and doctype.
constexpr std::size_t kLeadingBytes = 4096;
// Bytes of the body and of the Content-Type that a failure text shows.
constexpr std::size_t kShownBodyBytes = 16;
constexpr std::size_t kShownTypeBytes = 64;

bool has_prefix(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

std::uint32_t le32_at(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
}

// "BM" alone starts many texts: the info header's own size must be one of BMP's.
bool is_bmp(std::string_view bytes) {
    if (!has_prefix(bytes, "BM") || bytes.size() < 18) return false;
    const std::uint32_t info_size = le32_at(bytes, 14);
    for (std::uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        if (info_size == known) return true;
    }
    return false;
}

// An ISO base media file whose "ftyp" box names an AVIF or HEIF brand.
bool is_avif_or_heif(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(4, 4) != "ftyp") return false;
    const std::string_view brand = bytes.substr(8, 4);
    for (std::string_view known : {"avif", "avis", "heic", "heix", "heim", "heis", "hevc", "hevx",
                                   "hevm", "hevs", "mif1", "msf1"}) {
        if (brand == known) return true;
    }
    return false;
}

bool starts_like_a_picture(std::string_view bytes) {
    using namespace std::string_view_literals;
    return has_prefix(bytes, "\xFF\xD8\xFF"sv) || has_prefix(bytes, "\x89PNG\r\n\x1A\n"sv) ||
           has_prefix(bytes, "GIF87a"sv) || has_prefix(bytes, "GIF89a"sv) || is_bmp(bytes) ||
           (has_prefix(bytes, "RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) ||
           is_avif_or_heif(bytes) || has_prefix(bytes, "II*\0"sv) || has_prefix(bytes, "MM\0*"sv) ||
           (has_prefix(bytes, "\0\0\1\0"sv) && bytes.size() >= 6 && (bytes[4] | bytes[5]) != 0);
}

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Drops `open` ... `close` from the front of *rest; false when it does not start there
// or does not end within the bytes read.
bool skip_markup(std::string_view* rest, std::string_view open, std::string_view close) {
    if (!has_prefix(*rest, open)) return false;
    std::size_t end = rest->find(close, open.size());
    if (end == std::string_view::npos) return false;
    rest->remove_prefix(end + close.size());
    return true;
}

// An XML document whose root element is <svg>: a byte-order mark, an XML declaration,
// comments, processing instructions and a doctype may come first.
bool is_svg_document(std::string_view bytes) {
    if (has_prefix(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
    for (;;) {
        while (!bytes.empty() && is_xml_space(bytes.front())) bytes.remove_prefix(1);
        if (skip_markup(&bytes, "<?", "?>") || skip_markup(&bytes, "<!--", "-->")) continue;
        // A doctype with an internal subset ends at "]>".
        std::size_t bracket = bytes.find('[');
        const bool subset = bracket != std::string_view::npos && bracket < bytes.find('>');
        if (skip_markup(&bytes, "<!DOCTYPE", subset ? "]>" : ">")) continue;
        break;
    }
    return has_prefix(bytes, "<svg") && bytes.size() > 4 &&
           (is_xml_space(bytes[4]) || bytes[4] == '>' || bytes[4] == '/');
}

std::string read_leading_bytes(const std::string& file_path) {
    std::string bytes(kLeadingBytes, '\0');
    std::FILE* file = file_open(file_path.c_str(), "rb");
    std::size_t got = 0;
    if (file != nullptr) {
        got = std::fread(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    bytes.resize(got);
    return bytes;
}

// The bytes as GBK text when they read as UTF-8 whose every character has a GBK form, or as
// GBK; a character cut at the end is left out. None for plain ASCII and for other bytes.
std::optional<std::string> readable_text(std::string_view bytes) {
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::nullopt;
    }
    for (std::size_t cut = 0; cut < 4 && cut < bytes.size(); ++cut) {
        const std::string_view whole = bytes.substr(0, bytes.size() - cut);
        if (is_valid_utf8(whole)) return utf8_to_gbk_exact(whole);
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x80) {
            ++at;
        } else if (gbk_is_lead_byte(byte) && at + 1 == bytes.size()) {
            break;  // cut at the end
        } else if (gbk_is_lead_byte(byte) &&
                   gbk_is_trail_byte(static_cast<unsigned char>(bytes[at + 1]))) {
            at += 2;
        } else {
            return std::nullopt;
        }
    }
    return std::string(bytes.substr(0, at));
}

// Bytes from the server as a line shows them: as text when they read as text, else bytes
// above ASCII as \x and two hex digits; control bytes escaped as everywhere.
std::string shown_bytes(std::string_view bytes) {
    if (std::optional<std::string> text = readable_text(bytes)) {
        return escape_control_bytes(*text);
    }
    std::string shown;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            shown += format_text("\\x%02x", static_cast<unsigned char>(c));
        } else {
            shown += escape_control_bytes(std::string_view(&c, 1));
        }
    }
    return shown;
}

std::string refusal(const ResponseHeader& header, std::string_view body) {
    std::string type =
        header.contentTypeText.empty()
            ? std::string("没有 Content-Type")
            : (header.contentTypeAgrees ? "Content-Type: " : "Content-Type 不一致: ") +
                  escape_control_bytes(header.contentTypeText.substr(0, kShownTypeBytes));
    std::string start = body.empty() ? std::string("内容为空")
                                     : "内容开头: " + shown_bytes(body.substr(0, kShownBodyBytes));
    return "返回的内容不是图片（" + type + "，" + start + "）";
}

}  // namespace

std::optional<std::string> not_a_picture(const ResponseHeader& header,
                                         const std::string& file_path) {
    const std::string body = read_leading_bytes(file_path);
    const bool picture = starts_like_a_picture(body) ||
                         (header.contentType == "image/svg+xml" && is_svg_document(body));
    if (picture && header.contentTypeAgrees) return std::nullopt;
    return refusal(header, body);
}
