/*
 * Reads item paste files (or standard input) as UTF-8, drops a leading byte order mark, converts
 * the text to GBK and gives it CR LF line ends, then checks it against the dialog's limit.
 * add_items_from_files runs read_paste_file for each name in turn and gives the text to
 * parse_item_data. It appends each record that parse_item_data returns and reports each failure on
 * standard error without stopping.
 */
#include "cli/paste_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/encoding.h"
#include "base/files.h"
#include "base/utf8_check.h"
#include "cli/console.h"
#include "cli/terminal_host.h"
#include "intake/item_data.h"

namespace {

// UTF-8 takes at least as many bytes as GBK for every character, so a file above this
// can never fit the dialog; reading stops there.
constexpr std::size_t kMaxFileBytes = 4 * (kMaxPasteBytes + 1);

// Reads in 8 KiB blocks. It returns true only when the stream shows no error, or as soon as the
// bytes pass kMaxFileBytes.
bool read_stream(std::FILE* stream, std::string* bytes) {
    char block[8192];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0) {
        bytes->append(block, got);
        // Stopping early still returns true, so the caller reports the size rather than a read
        // error.
        if (bytes->size() > kMaxFileBytes) return true;
    }
    return std::ferror(stream) == 0;
}

// The entry dialog's text has CR LF line ends whatever was pasted into it.
std::string with_crlf_line_ends(std::string_view text) {
    std::string result;
    // The reserve guesses one added CR per 16 bytes.
    result.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only an LF without a CR before it gets one, so "a\nb\r\nc" becomes "a\r\nb\r\nc" and a
        // lone CR is left as it is.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) result += '\r';
        result += text[i];
    }
    return result;
}

// The name is printed as given; only the message is GBK.
void report(const std::string& name, const std::string& gbk_message) {
    console_write(stderr, name + ": ");
    write_terminal_line(stderr, gbk_message);
}

}  // namespace

bool read_paste_file(const std::string& name, std::string* gbk_text, std::string* error) {
    std::string bytes;
    bool from_stdin = name == "-";
    // "-" reads standard input, which is never closed here.
    std::FILE* stream = from_stdin ? stdin : utf8_file_open(name, "rb");
    if (stream == nullptr) {
        *error = std::string("无法打开文件：") + std::strerror(errno);
        return false;
    }
    bool read = read_stream(stream, &bytes);
    // errno is kept before fclose, which may change it.
    int cause = errno;
    if (!from_stdin) std::fclose(stream);
    if (!read) {
        *error = std::string("无法读取文件：") + std::strerror(cause);
        return false;
    }
    const std::string too_large =
        "文件过大：一个宝贝的数据最多 " + std::to_string(kMaxPasteBytes) + " 字节";
    // This first check only bounds the conversion. The real limit is applied after CRs are added:
    // a paste of exactly kMaxPasteBytes with one bare LF ends one byte over.
    if (bytes.size() > kMaxFileBytes) {
        *error = too_large;
        return false;
    }
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::optional<std::string> gbk;
    // Invalid UTF-8 and a conversion that returns no value give the same message.
    if (is_valid_utf8(text)) gbk = utf8_to_gbk(text);
    if (!gbk) {
        *error = "文件不是有效的 UTF-8 文本";
        return false;
    }
    std::string dialog_text = with_crlf_line_ends(*gbk);
    if (dialog_text.size() > kMaxPasteBytes) {
        *error = too_large;
        return false;
    }
    *gbk_text = std::move(dialog_text);
    return true;
}

int add_items_from_files(const std::vector<std::string>& names, bool require_desc, ItemList& list) {
    int added = 0;
    for (const std::string& name : names) {
        std::string text;
        std::string error;
        if (!read_paste_file(name, &text, &error)) {
            report(name, error);
            continue;
        }
        ItemDataResult result = parse_item_data(text, require_desc ? 1 : 0, list);
        // An empty record means the item data was rejected.
        if (!result.record) {
            report(name, result.full_message());
            continue;
        }
        list.append(std::move(result.record));
        ++added;
    }
    return added;
}
