/*
 * Turns the item list into its text file format and back, and moves that file between memory and
 * disk. Encoding writes each record through the put_ helpers, then appends an end line holding the
 * CRC-32 of everything before it. Decoding checks the size, header, end line and checksum on the
 * whole buffer before it parses anything. It then walks the body with Reader, which also keeps a
 * per-item byte budget for texts, and runs every record through item_record_fault and a
 * duplicate-title test. Saving writes a temporary file and renames it over the real one.
 */
#include "intake/item_store.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "base/files.h"
#include "base/limits.h"
#include "base/text_format.h"
#include "intake/item_data.h"

namespace {

// The header without its version digit: a file that starts with it but with neither known header
// is reported as a version this program cannot read, not as a foreign file.
constexpr std::string_view kHeaderName = "ZelvoPictrove item list ";
// Version 2 adds each record's failed pictures. A list without any is written as version
// 1, which earlier releases read too.
constexpr std::string_view kHeader = "ZelvoPictrove item list 1\n";
constexpr std::string_view kHeaderWithFailures = "ZelvoPictrove item list 2\n";
// Equal lengths let the body start at kHeader.size() whichever version was read.
static_assert(kHeader.size() == kHeaderWithFailures.size());
constexpr std::string_view kEnd = "end ";
// "end " + 8 hex digits + "\n"
constexpr std::size_t kEndLineBytes = 13;
// With at most 9 digits a number stays below 10^9, so result * 10 + digit cannot overflow a size_t
// and any count read fits an int.
constexpr std::size_t kMaxDigits = 9;
// The texts of one item, each with one byte for its separator, fit in what one paste can
// hold: a file cannot bring in more than the entry dialog could.
constexpr std::size_t kItemBudget = kMaxPasteBytes + 1;

// A state is stored as its number; files already saved hold these numbers.
static_assert(static_cast<int>(ItemState::Ready) == 0 &&
              static_cast<int>(ItemState::InProgress) == 1 &&
              static_cast<int>(ItemState::Skipped) == 2 && static_cast<int>(ItemState::Done) == 3);

std::size_t state_number(ItemState state) {
    return static_cast<std::size_t>(state);
}

// False for a number no state has.
bool state_of_number(std::size_t number, ItemState* state) {
    // Done is the highest stored number, so 4 or more is refused; a size_t has no negatives to
    // test.
    if (number > state_number(ItemState::Done)) return false;
    *state = static_cast<ItemState>(number);
    return true;
}

// Table-driven CRC-32 with the reflected polynomial. The table is a function-local static, built
// once on the first call with thread-safe initialisation. The running value starts at all ones and
// is inverted at the end.
std::uint32_t crc32_of(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> made{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            made[i] = c;
        }
        return made;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) c = table[(c ^ byte) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// ---- writing -------------------------------------------------------------------

void put_decimal(std::string* out, std::size_t number) {
    // Twenty-four bytes hold any 64-bit decimal and its NUL, so snprintf never truncates and n is
    // the digit count.
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%zu", number);
    out->append(digits, static_cast<std::size_t>(n));
}

void put_number(std::string* out, std::string_view key, std::size_t number) {
    out->append(key).push_back(' ');
    put_decimal(out, number);
    out->push_back('\n');
}

// The length goes before the bytes, so a text may hold colons or line breaks and the reader never
// scans for a terminator; "ab" becomes "2:ab\n".
void put_text(std::string* out, std::string_view text) {
    put_decimal(out, text.size());
    out->push_back(':');
    out->append(text).push_back('\n');
}

void put_keyed_text(std::string* out, std::string_view key, std::string_view text) {
    out->append(key).append(" ");
    put_text(out, text);
}

void put_texts(std::string* out, std::string_view key, const std::vector<std::string>& texts) {
    put_number(out, key, texts.size());
    for (const std::string& text : texts) put_text(out, text);
}

// The order of fields here must match read_record and read_texts exactly; the failed line appears
// only when the whole file is written as version 2.
void put_record(std::string* out, const ItemRecord& record, bool with_failures) {
    put_number(out, "item", state_number(record.state.load()));
    if (with_failures) {
        put_number(out, "failed", static_cast<std::size_t>(record.failed_pictures.load()));
    }
    put_keyed_text(out, "title", record.title);
    put_keyed_text(out, "page", record.page_url);
    put_texts(out, "main", record.main_images);
    put_number(out, "colour_names", record.colour_names.size());
    for (const std::optional<std::string>& name : record.colour_names) {
        if (name) {
            put_text(out, *name);
        } else {
            // An absent colour name is written as "-\n", which no text can look like because a
            // text starts with a digit.
            out->append("-\n");
        }
    }
    put_texts(out, "colour_images", record.colour_images);
    put_texts(out, "desc", record.desc_images);
}

// ---- reading -------------------------------------------------------------------

// Takes the bytes apart from the front; every step either consumes exactly what the
// grammar says or fails and leaves the rest as it was.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}

    bool at_end() const { return rest_.empty(); }

    // Consumes the text only when all of it is there; on a mismatch nothing is consumed.
    bool literal(std::string_view text) {
        if (!rest_.starts_with(text)) return false;
        rest_.remove_prefix(text.size());
        return true;
    }

    // Decimal digits ending at `end`: no sign, no leading zero, at most kMaxDigits.
    bool number(char end, std::size_t* value) {
        std::size_t digits = 0;
        std::size_t result = 0;
        while (digits < rest_.size() && rest_[digits] >= '0' && rest_[digits] <= '9') {
            // A tenth digit fails at once, before the multiply.
            if (digits == kMaxDigits) return false;
            result = result * 10 + static_cast<std::size_t>(rest_[digits] - '0');
            ++digits;
        }
        // The digits must be followed by `end` within the bytes: "12" at the very end fails, and
        // so does "12x" when ':' is expected. Nothing is consumed on failure.
        if (digits == 0 || digits >= rest_.size() || rest_[digits] != end) return false;
        // A leading zero is refused so that each value has one spelling: "0" passes, "07" does
        // not.
        if (digits > 1 && rest_[0] == '0') return false;
        rest_.remove_prefix(digits + 1);
        *value = result;
        return true;
    }

    bool keyed_number(std::string_view key, std::size_t* value) {
        return literal(key) && literal(" ") && number('\n', value);
    }

    // Bytes the texts of the current item may still take.
    void set_budget(std::size_t bytes) { budget_ = bytes; }
    // Fails without spending when the rest of the item's budget is short, so an item whose texts
    // add up to more than one paste can hold is refused.
    bool spend(std::size_t bytes) {
        if (bytes > budget_) return false;
        budget_ -= bytes;
        return true;
    }

    // "<count>:<bytes>\n"; a NUL byte would cut the text short wherever it is used.
    bool text(std::string* out) {
        // All checks run before anything is consumed. Spending comes last, so the budget is
        // charged only for a text that is taken. The saved view puts back the number already read.
        std::string_view saved = rest_;
        std::size_t size = 0;
        // For example, "3:abc\n" reads size 3, finds '\n' at rest_[3] and spends 4 bytes, the
        // separator included.
        if (!number(':', &size) || rest_.size() < size + 1 || rest_[size] != '\n' ||
            rest_.substr(0, size).find('\0') != std::string_view::npos || !spend(size + 1)) {
            rest_ = saved;
            return false;
        }
        out->assign(rest_.substr(0, size));
        rest_.remove_prefix(size + 1);
        return true;
    }

    bool keyed_text(std::string_view key, std::string* out) {
        return literal(key) && literal(" ") && text(out);
    }

    bool texts(std::string_view key, std::vector<std::string>* out) {
        std::size_t count = 0;
        if (!keyed_number(key, &count)) return false;
        // Each text spends at least its separator byte, so a count near 10^9 fails on the budget
        // long before the loop gets that far.
        for (std::size_t i = 0; i < count; ++i) {
            std::string text;
            if (!this->text(&text)) return false;
            out->push_back(std::move(text));
        }
        return true;
    }

private:
    std::string_view rest_;
    std::size_t budget_ = 0;
};

// The texts and picture lists that follow a record's state.
bool read_texts(Reader& in, ItemRecord* record) {
    if (!in.keyed_text("title", &record->title) || record->title.size() > kTitleMaxBytes ||
        !in.keyed_text("page", &record->page_url) || !in.texts("main", &record->main_images)) {
        return false;
    }
    std::size_t names = 0;
    if (!in.keyed_number("colour_names", &names)) return false;
    for (std::size_t i = 0; i < names; ++i) {
        std::string name;
        if (in.literal("-\n")) {
            // A dash costs one byte, like the separator of an empty text, so a run of dashes
            // cannot exceed the budget either.
            if (!in.spend(1)) return false;
            record->colour_names.emplace_back();
        } else if (in.text(&name)) {
            record->colour_names.emplace_back(std::move(name));
        } else {
            return false;
        }
    }
    return in.texts("colour_images", &record->colour_images) &&
           in.texts("desc", &record->desc_images);
}

bool read_record(Reader& in, ItemRecord* record, bool with_failures) {
    std::size_t number = 0;
    ItemState state = ItemState::Ready;
    if (!in.keyed_number("item", &number) || !state_of_number(number, &state)) return false;
    // The budget restarts for each item, once its state is read: kItemBudget covers only this
    // item's texts.
    in.set_budget(kItemBudget);
    // Only the stored state turns InProgress into Ready; `state` keeps the value read, so the
    // failure test below still sees InProgress.
    record->state.store(state == ItemState::InProgress ? ItemState::Ready : state);
    std::size_t failed = 0;
    // A version 1 file has no failed line, so failed stays 0.
    if (with_failures && !in.keyed_number("failed", &failed)) return false;
    if (!read_texts(in, record)) return false;
    // Failures are kept only with Done, and never more than the item has pictures.
    const std::size_t pictures =
        record->main_images.size() + record->colour_images.size() + record->desc_images.size();
    // For example, 2 main, 1 colour and 3 description pictures allow a failed count from 0 to 6,
    // and any nonzero count only with state 3.
    if (failed > pictures || (failed > 0 && state != ItemState::Done)) return false;
    record->failed_pictures.store(static_cast<int>(failed));
    return true;
}

// At most kMaxItemFileBytes + 1 bytes: enough to tell a file that is too large.
bool read_whole_file(const char* gbk_path, std::string* bytes, int* error_number) {
    std::FILE* file = file_open(gbk_path, "rb");
    if (file == nullptr) {
        *error_number = errno;
        return false;
    }
    char buffer[65536];
    std::size_t got = 0;
    // Reading stops once the bytes exceed kMaxItemFileBytes, which is all decode_item_list needs
    // to refuse the file as too large.
    while (bytes->size() <= kMaxItemFileBytes &&
           (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes->append(buffer, got);
    }
    bool failed = std::ferror(file) != 0;
    *error_number = failed ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(file);
    return !failed;
}

}  // namespace

std::uint32_t item_file_checksum(std::string_view bytes) {
    return crc32_of(bytes);
}

std::string encode_item_list(const ItemList& list) {
    std::string out;
    // The reserve is an estimate: fixed room per record plus each text and a few bytes for its
    // length and separators. A low estimate only costs a reallocation.
    std::size_t room = kHeader.size() + 64;
    for (int row = 0; row < list.count(); ++row) {
        const ItemRecord& r = *list.at(row);
        room += 128 + r.title.size() + r.page_url.size();
        for (const auto* texts : {&r.main_images, &r.colour_images, &r.desc_images}) {
            for (const std::string& text : *texts) room += text.size() + 8;
        }
        for (const auto& name : r.colour_names) room += (name ? name->size() : 0) + 8;
    }
    out.reserve(room);
    // Version 2 is written only when some record has failed pictures, so a list without any stays
    // readable as version 1.
    bool with_failures = false;
    for (int row = 0; row < list.count(); ++row) {
        if (list.at(row)->failed_pictures.load() > 0) with_failures = true;
    }
    out.append(with_failures ? kHeaderWithFailures : kHeader);
    put_number(&out, "items", static_cast<std::size_t>(list.count()));
    for (int row = 0; row < list.count(); ++row) put_record(&out, *list.at(row), with_failures);
    // The checksum covers the header and every record appended so far. %08x of a 32-bit value
    // gives exactly eight digits, so the end line is exactly kEndLineBytes long.
    out.append(format_text("%s%08x\n", std::string(kEnd).c_str(), crc32_of(out)));
    return out;
}

namespace {

std::string too_large_text() {
    return format_text("文件过大（超过 %d MB）", static_cast<int>(kMaxItemFileBytes >> 20));
}

}  // namespace

bool decode_item_list(std::string_view bytes, ItemRecords* records, std::string* error) {
    records->clear();
    // An oversized buffer is refused before any other check or parsing.
    if (bytes.size() > kMaxItemFileBytes) {
        *error = too_large_text();
        return false;
    }
    const bool with_failures = bytes.starts_with(kHeaderWithFailures);
    if (!bytes.starts_with(kHeader) && !with_failures) {
        *error = bytes.starts_with(kHeaderName) ? "文件的版本不是本软件能读的版本"
                                                : "这不是本软件的宝贝列表文件";
        return false;
    }
    // The end line is the last kEndLineBytes bytes; in a shorter buffer end_line is 0 and the
    // length test below refuses it.
    std::size_t end_line = bytes.size() >= kEndLineBytes ? bytes.size() - kEndLineBytes : 0;
    std::string_view last = bytes.substr(end_line);
    if (bytes.size() < kHeader.size() + kEndLineBytes || !last.starts_with(kEnd) ||
        !last.ends_with('\n')) {
        *error = "文件不完整（没有结尾标记）";
        return false;
    }
    std::string_view body = bytes.substr(0, end_line);
    // The end line is rebuilt from the body's checksum and compared byte for byte, so upper-case
    // hex or any stray byte also fails.
    if (format_text("%s%08x\n", std::string(kEnd).c_str(), crc32_of(body)) != last) {
        *error = "文件内容与校验和不符";
        return false;
    }
    Reader in(body.substr(kHeader.size()));
    std::size_t count = 0;
    if (!in.keyed_number("items", &count)) {
        *error = "文件缺少宝贝数量";
        return false;
    }
    ItemRecords read;
    // The views point into each record's title. That string stays at the same address while the
    // unique_ptr moves into `read`.
    std::unordered_set<std::string_view> titles;
    for (std::size_t i = 0; i < count; ++i) {
        auto record = std::make_unique<ItemRecord>();
        // count is below 10^9, so i + 1 fits an int. A count larger than the records present fails
        // in read_record once the bytes run out.
        const int number = static_cast<int>(i + 1);
        if (!read_record(in, record.get(), with_failures)) {
            *error = format_text("第 %d 个宝贝的数据有误", number);
            return false;
        }
        // What a paste could not have made is no sound list either.
        if (const char* fault = item_record_fault(*record)) {
            *error = format_text("第 %d 个宝贝的数据有误（%s）", number, fault);
            return false;
        }
        if (!titles.insert(record->title).second) {
            *error = format_text("第 %d 个宝贝的名称与前面的宝贝相同", number);
            return false;
        }
        read.push_back(std::move(record));
    }
    // Bytes left after the counted records mean the count was too small.
    if (!in.at_end()) {
        *error = "宝贝数量与文件内容不符";
        return false;
    }
    *records = std::move(read);
    return true;
}

ItemFileLoad load_item_file(const char* gbk_path, ItemRecords* records, std::string* error) {
    records->clear();
    std::string bytes;
    int error_number = 0;
    if (!read_whole_file(gbk_path, &bytes, &error_number)) {
        // Only a missing file, as told by the errno kept from the open, counts as a first start;
        // every other open or read error is Unreadable.
        if (error_number == ENOENT) return ItemFileLoad::Missing;
        *error = format_text("无法读取文件：%s", std::strerror(error_number));
        return ItemFileLoad::Unreadable;
    }
    return decode_item_list(bytes, records, error) ? ItemFileLoad::Loaded : ItemFileLoad::Damaged;
}

int save_item_file(const ItemList& list, const char* gbk_path, std::string* error) {
    std::string bytes = encode_item_list(list);
    // A file that the next start would refuse is not written over one it can read.
    if (bytes.size() > kMaxItemFileBytes) {
        *error = format_text("无法写入文件 %s：宝贝列表%s", gbk_path, too_large_text().c_str());
        return 0;
    }
    // Writing a sibling ".part" file first leaves the rename as the only step that touches the
    // real file.
    std::string temporary = std::string(gbk_path) + ".part";
    std::FILE* file = file_open(temporary.c_str(), "wb");
    if (file == nullptr) {
        *error = format_text("无法创建文件 %s：%s", temporary.c_str(), std::strerror(errno));
        return 0;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                   file_flush_to_disk(file) == 1;
    // errno is kept right after the write and flush, before fclose can change it. If only the
    // rename fails, its errno is taken instead.
    int write_error = errno;
    // fclose runs even after a failed write, so the handle is closed, and a failed close also
    // counts as a failed write.
    written = std::fclose(file) == 0 && written;
    if (!written || !file_rename(temporary.c_str(), gbk_path)) {
        if (written) write_error = errno;
        // The temporary is removed on every failure so it does not linger beside the list file.
        file_remove(temporary.c_str());
        *error = format_text("无法写入文件 %s：%s", gbk_path, std::strerror(write_error));
        return 0;
    }
    return 1;
}

int set_aside_item_file(const char* gbk_path, std::string* new_path) {
    // Tries ".damaged-1" to ".damaged-999" and gives 0 when every one of them exists. A name that
    // opens for reading counts as taken.
    for (int n = 1; n < 1000; ++n) {
        std::string candidate = format_text("%s.damaged-%d", gbk_path, n);
        std::FILE* taken = file_open(candidate.c_str(), "rb");
        if (taken != nullptr) {
            std::fclose(taken);
            continue;
        }
        // Only the first free name is tried: if that rename fails, no later name is attempted.
        if (!file_rename(gbk_path, candidate.c_str())) return 0;
        *new_path = std::move(candidate);
        return 1;
    }
    return 0;
}
