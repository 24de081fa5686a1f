#include "base/pattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Spans = std::vector<std::pair<int, int>>;

// Whole-match spans of every visited match.
Spans visit(const char* pattern, const std::string& subject, int* status,
            std::string* error = nullptr) {
    Spans spans;
    *status = pattern_visit(
        pattern, subject.data(), static_cast<int>(subject.size()), 3,
        [&](const char*, const int* ov, int) { spans.emplace_back(ov[0], ov[1]); }, error);
    return spans;
}

TEST(PatternVisit, VisitsMatchesLeftToRight) {
    struct Case {
        const char* pattern;
        std::string subject;
        Spans want;
    };
    const Case cases[] = {
        {"ab", "abab", {{0, 2}, {2, 4}}},              // adjacent matches, last one ends the text
        {"http", "HTTP://x http", {{0, 4}, {9, 13}}},  // caseless for ASCII
        {"ab", "xyz", {}},
        {"\xC1", "\xE1\xC1", {{1, 2}}},                    // bytes above ASCII do not fold
        {"红", "红\xBA", {{0, 2}}},                        // GBK compared byte by byte
        {"x*", "axxb", {{0, 0}, {1, 3}, {3, 3}, {4, 4}}},  // empty matches move on one byte
        {"", "", {{0, 0}}},
    };
    for (const Case& c : cases) {
        int status = -1;
        EXPECT_EQ(visit(c.pattern, c.subject, &status), c.want) << c.pattern;
        EXPECT_EQ(status, 1) << c.pattern;
    }
}

TEST(PatternVisit, GroupsUseClassicVectorLayout) {
    std::vector<std::vector<int>> seen;
    std::vector<int> results;
    const char subject[] = "b a";
    int status = pattern_visit(
        "(a)|(b)", subject, 3, 9,
        [&](const char* s, const int* ov, int result) {
            EXPECT_EQ(s, subject);
            seen.emplace_back(ov, ov + 6);
            results.push_back(result);
        },
        nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(results, (std::vector<int>{3, 2}));
    EXPECT_EQ(seen[0], (std::vector<int>{0, 1, -1, -1, 0, 1}));
    EXPECT_EQ(seen[1], (std::vector<int>{2, 3, 2, 3, -1, -1}));

    // A vector with room for fewer groups than the pattern has gives the result 0.
    results.clear();
    pattern_visit(
        "(a)(b)", "ab", 2, 3, [&](const char*, const int*, int r) { results.push_back(r); },
        nullptr);
    EXPECT_EQ(results, (std::vector<int>{0}));
}

TEST(PatternVisit, CompileFailureIsReported) {
    int status = -1;
    std::string error;
    EXPECT_TRUE(visit("(abc", "abc", &status, &error).empty());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(error.rfind("PCRE compilation failed at offset 4: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::strlen("PCRE compilation failed at offset 4: "));
}

TEST(PatternVisit, MatchingErrorEndsVisitKeepingEarlierMatches) {
    // Nested repetition without a possible end exhausts the match limit.
    std::string subject = "z " + std::string(40, 'a') + "d";
    int status = -1;
    std::string error;
    Spans spans = visit("z|(a+)+[bc]", subject, &status, &error);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(spans, (Spans{{0, 1}}));
    EXPECT_EQ(error.rfind("Matching error: -", 0), 0u) << error;
}

}  // namespace
