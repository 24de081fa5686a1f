#include "intake/item_data.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/control_bytes.h"
#include "base/diagnostics.h"
#include "base/encoding.h"
#include "base/gbk_text.h"
#include "base/pattern.h"
#include "base/text_utils.h"
#include "http/url.h"

const char* const kMsgItemDataEmpty = "请输入宝贝图片的相关数据";
const char* const kMsgItemDataMalformed = "输入的数据格式有误，请重新输入";
const char* const kMsgItemDataNoDesc =
    "宝贝描述细节图数量为 0\n\n原因分析：\n可能在获取宝贝图片相关数据时，网页中宝贝详情的细节图没有"
    "显示出来。\n\n解决方案：\n回到浏览器页面，检查宝贝详情中的细节图是否显示，然后重新获取数据。";
const char* const kMsgItemDataTitleExists = "宝贝名称已存在";

namespace {

// Title line, then main, colour and description pictures, colour names and the
// optional page address. The colour names and the page address, the fields that can
// end a block, end at a line break as well as at a comma: otherwise, in a paste of
// several blocks, they would run on into the next block's title and pictures. The
// three fields before them are ended by their commas and may span line breaks.
constexpr const char* kItemDataPattern =
    "([^\r\n]+)\r?\n([^,]*),([^,]*),([^,]*),([^,\r\n]*)[,]?([^,\r\n]*)";
constexpr int kItemDataOvector = 21;  // six groups

// A picture list with its duplicate test.
class PictureList {
public:
    explicit PictureList(bool unique) : unique_(unique) {}
    void add(const char* address) {
        if (unique_ && !seen_.emplace(address).second) return;
        items_.emplace_back(address);
    }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    std::vector<std::string> take() { return std::move(items_); }

private:
    bool unique_;
    std::unordered_set<std::string> seen_;
    std::vector<std::string> items_;
};

// What the matches of one paste collect; the last match's title and page win.
struct Collected {
    std::string title;
    std::string page_url;
    PictureList main_images{true};
    PictureList colour_images{false};  // parallel to the names, so repeats stay
    PictureList desc_images{true};
    std::vector<std::optional<std::string>> colour_names;
};

std::string group_text(const char* subject, const int* ovector, int group) {
    int begin = ovector[2 * group];
    int end = ovector[2 * group + 1];
    if (begin < 0 || end < begin) return {};
    return std::string(subject + begin, static_cast<std::size_t>(end - begin));
}

// Calls `each` with every ";"-separated piece of the field, empty pieces included.
template <typename Each>
void for_each_piece(std::string field, Each each) {
    char* cursor = field.data();
    while (char* piece = text_next_token(&cursor, ";")) each(piece);
}

void add_pictures(const std::string& field, PictureList* list) {
    for_each_piece(field, [list](const char* piece) {
        if (text_starts_with_nocase(piece, "http")) list->add(piece);
    });
}

// Undoes percent-encoding and "+" in a copy; a decoded NUL stays in the result.
std::string percent_decoded(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX - 1)) return std::string(text);
    std::string buffer(text.size() + 1, '\0');
    std::memcpy(buffer.data(), text.data(), text.size());
    buffer.resize(
        static_cast<std::size_t>(url_decode(buffer.data(), static_cast<int>(text.size()))));
    return buffer;
}

// The address is decoded only when that gives exactly its GBK form without control
// bytes; otherwise it stays as received, never shortened and never split into lines.
std::string page_address(const std::string& received) {
    std::string decoded = percent_decoded(received);
    for (char c : decoded) {
        if (is_control_byte(static_cast<unsigned char>(c))) return received;
    }
    return utf8_to_gbk_exact(decoded).value_or(received);
}

void take_match(const char* subject, const int* ovector, Collected* data) {
    data->title = group_text(subject, ovector, 1);
    add_pictures(group_text(subject, ovector, 2), &data->main_images);
    add_pictures(group_text(subject, ovector, 3), &data->colour_images);
    add_pictures(group_text(subject, ovector, 4), &data->desc_images);
    for_each_piece(group_text(subject, ovector, 5), [data](const char* piece) {
        data->colour_names.push_back(decode_item_text(piece));
    });
    data->page_url = page_address(group_text(subject, ovector, 6));
}

// Cuts the title to the record's field width without splitting a two-byte character, and
// turns a control byte (a tab, say) into a space: the title names a folder and a line of
// the list. The title line holds no line break, and no GBK character holds such a byte.
void clean_title(std::string* title) {
    title->resize(gbk_cut(*title, kTitleMaxBytes).size());
    for (char& c : *title) {
        if (is_control_byte(static_cast<unsigned char>(c))) c = ' ';
    }
}

bool has_repeat(const std::vector<std::string>& addresses) {
    std::unordered_set<std::string_view> seen;
    for (const std::string& address : addresses) {
        if (!seen.insert(address).second) return true;
    }
    return false;
}

bool all_http(const std::vector<std::string>& addresses) {
    return std::all_of(addresses.begin(), addresses.end(), [](const std::string& address) {
        return text_starts_with_nocase(address.c_str(), "http") != 0;
    });
}

ItemDataResult reject(ItemDataRejection rejection, const char* message) {
    ItemDataResult result;
    result.rejection = rejection;
    result.message = message;
    return result;
}

constexpr const char* kExpectedFields =
    "应为：主图网址,颜色分类图网址,宝贝描述图网址,颜色分类名称[,宝贝网址]（同类的多个网址以 ; "
    "分隔）";

// Where a paste departs from its form: the title is its first line, the fields start on
// the second with at least three commas. `fault` is the rule the record made of it broke.
std::string malformed_detail(std::string_view text, const char* fault) {
    const std::size_t line_end = text.find('\n');
    if (line_end == std::string_view::npos) {
        return std::string("第 2 行：缺少图片网址，") + kExpectedFields;
    }
    const std::string_view fields = text.substr(line_end + 1);
    const auto commas = std::count(fields.begin(), fields.end(), ',');
    if (commas < 3 || fault == nullptr) {
        return "第 2 行：只有 " + std::to_string(commas) + " 个逗号，" + kExpectedFields;
    }
    return std::string("第 2 行：") + fault + "，" + kExpectedFields;
}

ItemDataResult reject_malformed(std::string_view text, const char* fault) {
    ItemDataResult result = reject(ItemDataRejection::Malformed, kMsgItemDataMalformed);
    result.detail = malformed_detail(text, fault);
    return result;
}

}  // namespace

std::string ItemDataResult::full_message() const {
    std::string text = message != nullptr ? message : "";
    if (!detail.empty()) text += "\n\n" + detail;
    return text;
}

const char* item_record_fault(const ItemRecord& record) {
    const std::string& title = record.title;
    if (title.empty() || title.size() > kTitleMaxBytes) return "宝贝名称为空或过长";
    if (std::any_of(title.begin(), title.end(),
                    [](char c) { return is_control_byte(static_cast<unsigned char>(c)); })) {
        return "宝贝名称含有控制字符";
    }
    if (record.main_images.empty()) return "没有宝贝主图";
    if (!all_http(record.main_images) || !all_http(record.colour_images) ||
        !all_http(record.desc_images)) {
        return "图片网址不是以 http 开头";
    }
    if (has_repeat(record.main_images) || has_repeat(record.desc_images)) {
        return "同一图片网址出现两次";
    }
    if (!record.colour_names.empty() && record.colour_names.size() != record.colour_images.size()) {
        return "颜色分类名称与图片数量不符";
    }
    return nullptr;
}

std::optional<std::string> decode_item_text(std::string_view text) {
    std::string decoded = percent_decoded(text.substr(0, text.find('\0')));
    // The decoded text ends at its NUL; a decoded "%00" ends it early, as it would
    // end any C text of the program.
    decoded.resize(std::min(decoded.find('\0'), decoded.size()));
    return utf8_to_gbk_exact(decoded);
}

ItemDataResult parse_item_data(std::string_view text, int require_desc, const ItemList& list) {
    // The dialog's text is a C text: a NUL byte ends it.
    std::string buffer(text.substr(0, text.find('\0')));
    char* start = text_trim(buffer.data());
    if (*start == '\0') return reject(ItemDataRejection::Empty, kMsgItemDataEmpty);

    Collected data;
    std::size_t length = std::strlen(start);
    std::string error;
    int visited = length <= static_cast<std::size_t>(INT_MAX) &&
                  pattern_visit(
                      kItemDataPattern, start, static_cast<int>(length), kItemDataOvector,
                      [&data](const char* subject, const int* ovector, int) {
                          take_match(subject, ovector, &data);
                      },
                      &error);
    if (!visited) {
        if (!error.empty()) diagnostic(error);
        return reject_malformed(start, nullptr);
    }

    // Names that do not pair up with the pictures are dropped; the pictures stay.
    if (data.colour_names.size() != data.colour_images.size()) data.colour_names.clear();
    clean_title(&data.title);
    auto record = std::make_unique<ItemRecord>();
    record->title = std::move(data.title);
    record->page_url = std::move(data.page_url);
    record->main_images = data.main_images.take();
    record->colour_images = data.colour_images.take();
    record->desc_images = data.desc_images.take();
    record->colour_names = std::move(data.colour_names);
    if (const char* fault = item_record_fault(*record)) return reject_malformed(start, fault);
    if (require_desc != 0 && record->desc_images.empty()) {
        return reject(ItemDataRejection::NoDescriptionPictures, kMsgItemDataNoDesc);
    }
    if (list.has_title(record->title) != 0) {
        return reject(ItemDataRejection::TitleExists, kMsgItemDataTitleExists);
    }

    ItemDataResult result;
    result.record = std::move(record);
    return result;
}
