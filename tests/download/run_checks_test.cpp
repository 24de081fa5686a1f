/*
 * Checks check_run_start's order of checks: choices first, then an empty folder, then whether the
 * folder exists, then its byte length. The length limit depends on which contents are chosen. The
 * table builds folders of exact lengths just below, at and just over that limit, and compares each
 * case's result with the expected problem.
 */
#include "download/run_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "base/files.h"
#include "tests/support/temp_dir.h"

namespace {

// A folder that exists and whose path is exactly `bytes` long (ASCII, so the same in
// GBK and on disk).
std::string folder_of_length(const test_support::TempDir& temp, std::size_t bytes) {
    // The folder's length is exactly `bytes`: the temp path, one slash, then 'd' characters. For
    // example, a 20-byte temp path and 100 bytes give 79 'd's. `bytes` must exceed the temp path
    // length plus one, or the count wraps around.
    std::string path = temp.path() + "/" + std::string(bytes - temp.path().size() - 1, 'd');
    // An existing folder is reused, and an empty string means it could not be made.
    return folder_exists(path.c_str()) || folder_create(path.c_str()) ? path : std::string();
}

TEST(CheckRunStart, ChoicesThenFolderEmptyLengthAndExistence) {
    test_support::TempDir temp("zelvo-checks");
    ASSERT_FALSE(temp.path().empty());
    // A short temp path leaves room to build folders of every length tested here.
    ASSERT_LT(temp.path().size(), 150u);
    const RunContents all{true, true, true, true};
    const RunContents main_only{true, false, false, false};
    const RunContents address_only{false, false, false, true};
    const std::string longest_all = folder_of_length(temp, max_run_folder_bytes(all));
    const std::string longest_main = folder_of_length(temp, max_run_folder_bytes(main_only));
    ASSERT_FALSE(longest_all.empty());
    ASSERT_FALSE(longest_main.empty());
    const std::string one_more = folder_of_length(temp, max_run_folder_bytes(all) + 1);
    const std::string at_path_limit = folder_of_length(temp, kMaxPathBytes);
    ASSERT_FALSE(at_path_limit.empty());

    // The cases run in this order, so the first case with an empty folder shows that the choices
    // are checked before the folder.
    const struct {
        const char* what;
        RunContents contents;
        std::string folder;
        RunStartProblem want;
    } cases[] = {
        {"nothing chosen comes first",
         {false, false, false, false},
         "",
         RunStartProblem::NothingChosen},
        {"the address file alone is nothing", address_only, temp.path(),
         RunStartProblem::NothingChosen},
        {"no folder", all, "", RunStartProblem::NoFolder},
        {"missing folder", main_only, temp.file("nowhere"), RunStartProblem::FolderMissing},
        {"a file is no folder", all, temp.file("file"), RunStartProblem::FolderMissing},
        {"usable", all, temp.path(), RunStartProblem::None},
        {"longest usable", all, longest_all, RunStartProblem::None},
        {"one byte more", all, one_more, RunStartProblem::FolderTooLong},
        {"at the path limit", all, at_path_limit, RunStartProblem::FolderTooLong},
        {"longer than the path limit", all, at_path_limit + "/x", RunStartProblem::FolderTooLong},
        {"without colour pictures there is more room", main_only, longest_main,
         RunStartProblem::None},
        {"that room is too much with colour pictures", all, longest_main,
         RunStartProblem::FolderTooLong},
    };
    // The plain file is written only after the table, and the "a file is no folder" case expects
    // FolderMissing for it.
    ASSERT_TRUE(temp.write("file", "x"));
    for (const auto& c : cases) EXPECT_EQ(check_run_start(c.contents, c.folder), c.want) << c.what;
}

}  // namespace
