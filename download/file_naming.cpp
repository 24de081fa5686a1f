#include "download/file_naming.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "base/control_bytes.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/gbk_text.h"
#include "http/url.h"

namespace {

constexpr char kMainPrefix[] = "主图-";
constexpr char kColourPrefix[] = "颜色分类图-";
constexpr char kDescPrefix[] = "宝贝描述图-";
constexpr char kAddressFileName[] = "宝贝地址.txt";
// The widest parts a picture file name can have: an int and ".png" and the like.
constexpr std::size_t kNumberDigits = 10;
constexpr std::size_t kExtensionBytes = 4;
// The most bytes one GBK character takes.
constexpr std::size_t kMaxCharacterBytes = 2;
// " (N)" after the name of an item folder whose title names a folder that an earlier
// item of the run has.
constexpr std::size_t kCopySuffixBytes = 3 + kNumberDigits;

bool is_forbidden_in_name(unsigned char byte) {
    if (is_control_byte(byte)) return true;
    switch (byte) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
        case ' ':
            return true;
        default:
            return false;
    }
}

// Walks `length` bytes; returns nothing, changes bytes in place.
void sanitize_bytes(char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (gb2312_is_lead_byte(byte)) {
            if (i + 1 >= length) break;
            i += 2;
            continue;
        }
        if (is_forbidden_in_name(byte)) text[i] = '-';
        ++i;
    }
}

// The sanitizing walk keeps any byte after a lead byte, even one that is no GBK
// trail byte; a '/' or control byte kept that way would still split the path, cut the
// name or break a line. Such bytes are never part of a character, so they go too.
void make_single_component(std::string& name) {
    for (char& c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (is_forbidden_in_name(byte) && !gbk_is_trail_byte(byte)) c = '-';
    }
}

// Byte offsets at which a character of `text` ends, in order.
std::vector<std::size_t> character_ends(std::string_view text) {
    std::vector<std::size_t> ends;
    std::size_t i = 0;
    while (i < text.size()) {
        i += gbk_char_width(text, i);
        ends.push_back(i);
    }
    return ends;
}

// Length of the longest prefix of `name` that ends at a character boundary, has at
// most `max_bytes` bytes and gives a component of at most `max_native` UTF-8 bytes
// between `before` and `after`. Both measures grow with the prefix, so a binary
// search over the boundaries finds it.
std::size_t fitting_prefix(std::string_view name, std::size_t max_bytes, std::string_view before,
                           std::string_view after, std::size_t max_native) {
    auto fits = [&](std::size_t length) {
        if (length > max_bytes) return false;
        std::string component(before);
        component.append(name.substr(0, length));
        component.append(after);
        return gbk_to_utf8(component).size() <= max_native;
    };
    std::vector<std::size_t> ends = character_ends(name);
    std::size_t low = 0, high = ends.size();  // ends[0, low) fit, ends[high, size) do not
    while (low < high) {
        std::size_t mid = low + (high - low) / 2;
        if (fits(ends[mid])) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low == 0 ? 0 : ends[low - 1];
}

bool equals_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != *b) return false;
    }
    return *a == *b;
}

bool names_folder_itself(const std::string& name) {
    return name.empty() || name == "." || name == "..";
}

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, in any letter case.
bool is_device_name(std::string_view stem) {
    std::string lower;
    for (char c : stem) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
    return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
           lower[3] >= '1' && lower[3] <= '9';
}

// Windows drops the dots that end a name and takes a name whose part before the first
// dot is a device name for the device. Such a name has its last dots, or the last byte
// of the device name, turned into '-' like a forbidden byte, on every system, so that
// the same folders come out everywhere and one made here can be copied to Windows.
void make_portable(std::string& name) {
    for (std::size_t end = name.size(); end > 0 && name[end - 1] == '.'; --end) {
        name[end - 1] = '-';
    }
    const std::size_t stem = std::min(name.find('.'), name.size());
    if (is_device_name(std::string_view(name).substr(0, stem))) name[stem - 1] = '-';
}

// "0N" for 1 to 9, plain N above.
std::string two_digit_number(int number) {
    std::string digits = number >= 1 && number <= 9 ? "0" : "";
    return digits.append(std::to_string(number));
}

std::string in_folder(std::string_view folder, std::string_view file_name) {
    std::string path(folder);
    path += kPathSeparator;
    path.append(file_name);
    return path;
}

constexpr std::size_t text_bytes(const char* text) {
    return std::char_traits<char>::length(text);
}

}  // namespace

std::size_t file_name_reserve(const RunContents& contents) {
    constexpr std::size_t kSeparator = 1;
    std::size_t reserve = 0;
    if (contents.main_pictures) {
        reserve = std::max(reserve, text_bytes(kMainPrefix) + kNumberDigits + kExtensionBytes);
    }
    if (contents.colour_pictures) {
        // An empty colour name keeps its hyphen.
        reserve =
            std::max(reserve, text_bytes(kColourPrefix) + kNumberDigits + 1 + kExtensionBytes);
    }
    if (contents.desc_pictures) {
        reserve = std::max(reserve, text_bytes(kDescPrefix) + kNumberDigits + kExtensionBytes);
    }
    if (contents.address_file) reserve = std::max(reserve, text_bytes(kAddressFileName));
    return kSeparator + reserve;
}

std::size_t max_run_folder_bytes(const RunContents& contents) {
    return kMaxPathBytes - file_name_reserve(contents) - 1 - kMaxCharacterBytes - kCopySuffixBytes;
}

void sanitize_file_name(std::string& name) {
    sanitize_bytes(name.data(), name.size());
}

void sanitize_file_name(char* name) {
    if (name != nullptr) sanitize_bytes(name, std::strlen(name));
}

const char* picture_extension(const char* url) {
    char raw[9] = {};
    if (url == nullptr || url_file_extension(url, raw, 8) == nullptr) return ".jpg";
    for (const char* known : {".png", ".gif", ".bmp"}) {
        if (equals_ignoring_case(raw, known + 1)) return known;
    }
    return ".jpg";
}

std::optional<std::string> item_folder_path(std::string_view run_folder, std::string_view title,
                                            const RunContents& contents, int copy) {
    std::string name(title);
    sanitize_file_name(name);
    make_single_component(name);
    if (names_folder_itself(name)) name.assign(std::max<std::size_t>(name.size(), 1), '-');

    const std::string suffix = copy > 1 ? " (" + std::to_string(copy) + ")" : "";
    std::size_t used = run_folder.size() + 1 + file_name_reserve(contents) + suffix.size();
    if (used >= kMaxPathBytes) return std::nullopt;
    std::size_t length =
        fitting_prefix(name, kMaxPathBytes - used, {}, suffix, kMaxNativeNameBytes);
    if (length == 0) return std::nullopt;
    name.resize(length);
    // Cutting can leave a name ending in dots ("." and ".." among them) or a device name.
    make_portable(name);
    return in_folder(run_folder, name + suffix);
}

std::string main_picture_path(std::string_view folder, int number, const char* extension) {
    return in_folder(folder, kMainPrefix + std::to_string(number) + extension);
}

std::string colour_picture_path(std::string_view folder, int number,
                                const std::optional<std::string>& colour_name,
                                const char* extension) {
    std::string base = kColourPrefix + two_digit_number(number);
    if (colour_name) {
        std::string name = *colour_name;
        sanitize_file_name(name);
        make_single_component(name);
        std::string before = base + "-";
        std::size_t used = folder.size() + 1 + before.size() + std::strlen(extension);
        std::size_t room = used < kMaxPathBytes ? kMaxPathBytes - used : 0;
        std::size_t length =
            fitting_prefix(name, room, before, extension, kMaxNativeNameBytes - kTempNameReserve);
        // An empty name keeps its hyphen; a name of which nothing fits is left out.
        if (length > 0 || name.empty()) {
            return in_folder(folder, before + name.substr(0, length) + extension);
        }
    }
    return in_folder(folder, base + extension);
}

std::string desc_picture_path(std::string_view folder, int number, const char* extension) {
    return in_folder(folder, kDescPrefix + two_digit_number(number) + extension);
}

std::string address_file_path(std::string_view folder) {
    return in_folder(folder, kAddressFileName);
}
