#define PCRE2_CODE_UNIT_WIDTH 8
#include "base/pattern.h"

#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

void set_error(std::string* error_text, const char* format, int value, const char* detail) {
    if (error_text == nullptr) return;
    char line[512];
    std::snprintf(line, sizeof line, format, value, detail);
    *error_text = line;
}

CodePtr compile(const char* pattern, std::string* error_text) {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                     PCRE2_CASELESS, &error_code, &error_offset, nullptr);
    if (code == nullptr) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error_code, message, sizeof message);
        set_error(error_text, "PCRE compilation failed at offset %d: %s",
                  static_cast<int>(error_offset), reinterpret_cast<const char*>(message));
    }
    return CodePtr(code);
}

// Copies the library's offsets into the classic int layout: pairs first, -1 for a
// group that did not take part, the last third left as -1.
void fill_ovector(pcre2_match_data* data, std::vector<int>& ovector) {
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data);
    std::size_t pairs = pcre2_get_ovector_count(data);
    std::fill(ovector.begin(), ovector.end(), -1);
    for (std::size_t i = 0; i < pairs && 2 * i + 1 < ovector.size(); ++i) {
        if (offsets[2 * i] == PCRE2_UNSET) continue;
        ovector[2 * i] = static_cast<int>(offsets[2 * i]);
        ovector[2 * i + 1] = static_cast<int>(offsets[2 * i + 1]);
    }
}

}  // namespace

int pattern_visit(const char* pattern, const char* subject, int subject_length, int ovector_size,
                  const PatternMatchFn& on_match, std::string* error_text) {
    if (pattern == nullptr) pattern = "";
    if (subject == nullptr || subject_length < 0) {
        subject = "";
        subject_length = 0;
    }
    CodePtr code = compile(pattern, error_text);
    if (!code) return 0;
    // Same matches, but the interpreter is quadratic on a long line without a match
    // (a 128 KB paste took seconds). Where no JIT is available the interpreter runs.
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);

    // As many pairs as the caller's vector has room for, so that a vector too small
    // for every group gives the result 0, as the classic interface did.
    int pairs = ovector_size / 3 > 0 ? ovector_size / 3 : 1;
    MatchDataPtr data(pcre2_match_data_create(static_cast<uint32_t>(pairs), nullptr));
    std::vector<int> ovector(static_cast<std::size_t>(ovector_size > 3 ? ovector_size : 3), -1);
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject);
    const auto length = static_cast<PCRE2_SIZE>(subject_length);

    PCRE2_SIZE offset = 0;
    while (offset <= length) {
        int result = pcre2_match(code.get(), bytes, length, offset, 0, data.get(), nullptr);
        if (result == PCRE2_ERROR_NOMATCH) return 1;
        if (result < 0) {
            set_error(error_text, "Matching error: %d", result, nullptr);
            return 0;
        }
        fill_ovector(data.get(), ovector);
        if (on_match) on_match(subject, ovector.data(), result);
        const PCRE2_SIZE* found = pcre2_get_ovector_pointer(data.get());
        // A match of length zero would be found again at the same place.
        offset = found[1] > found[0] ? found[1] : found[1] + 1;
    }
    return 1;
}
