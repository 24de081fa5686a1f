/*
 * Tests the file helpers on POSIX: GBK paths stored as UTF-8 on disk, creating, renaming and
 * removing files and folders, and temporary files. Temporary files get names of the form
 * ".zelvo-<pid>-<16 hex digits>", are created new, go when the process ends at once, move across
 * file systems, and are cleared later by remove_stale_temporary_files once their process has
 * ended. Each FilesTest works in its own fresh folder made by mkdtemp and removed with all it
 * holds afterwards.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/temporary_files.h"

namespace {

mode_t current_umask() {
    // umask can only be read by setting it, so the mask is set to 0 and put straight back.
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "zelvo-files-XXXXXX";
        // mkdtemp replaces the six X's in place and creates the folder, so two runs never share
        // one.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;  // ASCII, so the same bytes in GBK and UTF-8
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    // Gives a GBK path for the helpers under test, while exists_natively checks the UTF-8 bytes as
    // the disk holds them.
    std::string at(const std::string& gbk_name) const { return root_ + "/" + gbk_name; }
    bool exists_natively(const std::string& utf8_name) const {
        struct stat info {};
        return ::stat((root_ + "/" + utf8_name).c_str(), &info) == 0;
    }

    std::string root_;
};

TEST_F(FilesTest, GbkPathsBecomeUtf8OnDisk) {
    const std::string folder = at("宝贝");
    const char* folder_utf8 = "\xE5\xAE\x9D\xE8\xB4\x9D";
    // native_path turns the GBK bytes of the literal into the UTF-8 bytes the file system uses;
    // the separator stays.
    EXPECT_EQ(native_path("宝贝/主图-1.jpg"),
              "\xE5\xAE\x9D\xE8\xB4\x9D/\xE4\xB8\xBB\xE5\x9B\xBE-1.jpg");

    // folder_create gives 1 when it made the folder and 0 when it already existed.
    ASSERT_EQ(folder_create(folder.c_str()), 1);
    EXPECT_TRUE(exists_natively(folder_utf8));
    EXPECT_EQ(folder_create(folder.c_str()), 0);  // already there
    EXPECT_EQ(folder_exists(folder.c_str()), 1);
    EXPECT_EQ(file_exists(folder.c_str()), 0);  // a folder is not a file

    const std::string file = folder + "/主图-1.jpg";
    std::FILE* out = file_open(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("data", out);
    std::fclose(out);
    EXPECT_TRUE(exists_natively(std::string(folder_utf8) + "/\xE4\xB8\xBB\xE5\x9B\xBE-1.jpg"));
    EXPECT_EQ(file_exists(file.c_str()), 1);
    EXPECT_EQ(folder_exists(file.c_str()), 0);
    // Given a folder, file_remove removes nothing and gives 0.
    EXPECT_EQ(file_remove(folder.c_str()), 0);  // removes files only

    const std::string other = folder + "/宝贝地址.txt";
    std::fclose(file_open(other.c_str(), "wb"));
    // The rename succeeds although the target already exists, and the renamed file keeps its four
    // bytes "data".
    ASSERT_EQ(file_rename(file.c_str(), other.c_str()), 1);  // replaces the target
    EXPECT_EQ(file_exists(file.c_str()), 0);
    std::FILE* in = file_open(other.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char content[8] = {};
    EXPECT_EQ(std::fread(content, 1, sizeof content, in), 4u);
    std::fclose(in);
    EXPECT_STREQ(content, "data");

    EXPECT_EQ(file_remove(other.c_str()), 1);
    // A second removal finds nothing and gives 0.
    EXPECT_EQ(file_remove(other.c_str()), 0);
    EXPECT_EQ(file_exists(other.c_str()), 0);
}

std::string temporary_name(unsigned long long part, pid_t pid = getpid()) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", part);
    // Rebuilds the name the helpers draw, so tests can predict or plant one: for part 1 and pid
    // 4242 it is ".zelvo-4242-0000000000000001".
    return ".zelvo-" + std::to_string(pid) + "-" + hex;
}

std::string read_all(const std::string& path) {
    std::string bytes;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return "<none>";
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) bytes.append(block, got);
    std::fclose(in);
    return bytes;
}

// A temporary name says whose it is and has a part nobody can guess; it is created new:
// whatever is already there, a folder or a link planted to redirect the write, is left
// alone and another name is drawn.
TEST_F(FilesTest, TemporaryFilesHaveUnguessableNamesAndAreCreatedNew) {
    const std::string victim = at("victim");
    std::FILE* planted = std::fopen(victim.c_str(), "wb");
    ASSERT_NE(planted, nullptr);
    std::fputs("keep", planted);
    std::fclose(planted);
    // Name 1 is taken by a folder and name 2 by a link to victim, so both draws must be passed
    // over.
    ASSERT_EQ(folder_create(at(temporary_name(1)).c_str()), 1);
    ASSERT_EQ(symlink(victim.c_str(), at(temporary_name(2)).c_str()), 0);

    // Forces the next drawn parts to 1, 2 and 3 in that order.
    temporary_names_for_testing({1, 2, 3});
    std::string temporary;
    std::FILE* file = temporary_file_beside(at("宝贝地址.txt"), &temporary);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(temporary, at(temporary_name(3)));
    std::fputs("new", file);
    std::fclose(file);
    // victim still holds "keep", so nothing was written through the planted link.
    EXPECT_EQ(read_all(victim), "keep");
    struct stat info {};
    ASSERT_EQ(::stat(native_path(temporary).c_str(), &info), 0);
    // The file gets mode 0666 less the umask, like an ordinary new file: with a umask of 022 that
    // is 0644.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~current_umask());

    // Drawn names: the same form, never the same twice.
    std::string first, second;
    std::fclose(temporary_file_create(root_, &first));
    std::fclose(temporary_file_create(root_, &second));
    const std::string prefix = at(".zelvo-" + std::to_string(getpid()) + "-");
    for (const std::string& name : {first, second}) {
        ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
        // After the prefix only lowercase hex digits follow, exactly 16 of them.
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos);
        EXPECT_EQ(name.size(), prefix.size() + 16);
    }
    EXPECT_NE(first, second);
    for (const std::string& name : {temporary, first, second}) temporary_file_remove(name);
    // Removing the temporary files leaves the planted folder in place.
    EXPECT_EQ(folder_exists(at(temporary_name(1)).c_str()), 1);
}

// A process that ends at once while it writes a temporary file leaves none behind, and
// makes none after; the ending is final, so it runs in a child that ends at once.
TEST_F(FilesTest, TemporaryFilesGoWithAProcessThatEndsAtOnce) {
    const std::string target = at("宝贝地址.txt");
    // The block runs in a child process; _Exit ends it without destructors or exit handlers. After
    // discard_temporary_files no new temporary file may be made: a non-null result gives code 3,
    // null gives the expected 0.
    EXPECT_EXIT(
        {
            std::string temporary;
            std::FILE* file = temporary_file_beside(target, &temporary);
            if (file == nullptr || std::fputs("half", file) < 0 || std::fflush(file) != 0) {
                // Code 2 marks a failure to create or write the file, so the test cannot pass
                // unless a half-written file existed first.
                std::_Exit(2);
            }
            discard_temporary_files();
            std::_Exit(temporary_file_beside(target, &temporary) == nullptr ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent finds its folder empty: the half-written file is gone.
    EXPECT_TRUE(std::filesystem::is_empty(root_));
}

// A temporary file moves to its name on another file system by a copy beside the target
// renamed over it. A move that fails keeps the file, leaves the target alone and says why.
TEST_F(FilesTest, TemporaryFilesMoveAcrossFileSystems) {
    struct stat here {
    }, there{};
    // The move across file systems is tested only when /dev/shm exists on another device than the
    // test folder.
    if (::stat(root_.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on a file system other than " << root_;
    }
    char other[] = "/dev/shm/zelvo-files-XXXXXX";
    ASSERT_NE(mkdtemp(other), nullptr);
    const std::string elsewhere = other;
    const std::string bytes(200000, 'p');
    // The same steps run for a target on the test folder's own file system and for one on
    // /dev/shm.
    for (const std::string& folder : {root_, elsewhere}) {
        SCOPED_TRACE(folder);
        const std::string target = folder + "/主图-1.jpg";
        std::FILE* old = file_open(target.c_str(), "wb");
        ASSERT_NE(old, nullptr);
        std::fputs("old", old);
        std::fclose(old);
        // A folder with a file's name makes the first move fail.
        ASSERT_EQ(folder_create((folder + "/宝贝描述图-01.jpg").c_str()), 1);
        std::string temporary;
        std::FILE* file = temporary_file_create(root_, &temporary);
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);

        errno = 0;
        EXPECT_EQ(temporary_file_move(temporary, folder + "/宝贝描述图-01.jpg"), 0);
        // The failed move returns 0, sets errno to EISDIR and keeps the temporary file with all
        // its bytes.
        EXPECT_EQ(errno, EISDIR);
        EXPECT_EQ(read_all(native_path(temporary)), bytes);
        // The successful move replaces the "old" target and removes the temporary file.
        ASSERT_EQ(temporary_file_move(temporary, target), 1);
        EXPECT_EQ(read_all(native_path(target)), bytes);
        EXPECT_EQ(file_exists(temporary.c_str()), 0);
        std::vector<std::string> names;
        ASSERT_TRUE(folder_entries(folder.c_str(), &names));
        // Only the two names remain, so no copy made beside the target is left after the move.
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
                  (std::set<std::string>{"主图-1.jpg", "宝贝描述图-01.jpg"}));
        std::filesystem::remove_all(native_path(folder + "/宝贝描述图-01.jpg"));
        file_remove(target.c_str());
    }
    std::filesystem::remove_all(elsewhere);
}

// Only names of this program's temporary files whose process has ended are removed.
TEST_F(FilesTest, StaleTemporaryFilesAreKnownByTheirNames) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child ends at once and is reaped, so its pid names a process that has ended.
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    // Only two names are removable: the 16-digit lowercase form and the "-ahead-" form followed by
    // digits, both with the ended pid. Names of this process and of process 1, which always runs,
    // stay, as do uppercase or 15-digit parts, empty or non-digit "ahead" ends, and other forms.
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {temporary_name(0xabc, child), true},
        {".zelvo-" + dead + "-ahead-12", true},
        {temporary_name(0xabc), false},     // this process
        {temporary_name(0xabc, 1), false},  // a process that runs
        {temporary_name(0xabc, 0), false},
        {".zelvo-" + dead + "-0123456789ABCDEF", false},
        {".zelvo-" + dead + "-0123456789abcde", false},
        {".zelvo-" + dead + "-ahead-", false},
        {".zelvo-" + dead + "-ahead-1x", false},
        {".zelvo-" + dead, false},
        {"zelvo-" + dead + "-0123456789abcdef", false},
        {"主图-1.jpg." + dead + "-0.part", false},
    };
    for (const auto& c : cases) {
        std::FILE* file = file_open(at(c.name).c_str(), "wb");
        ASSERT_NE(file, nullptr) << c.name;
        std::fclose(file);
    }
    // The result counts the files removed.
    EXPECT_EQ(remove_stale_temporary_files(root_), 2);
    for (const auto& c : cases) EXPECT_EQ(file_exists(at(c.name).c_str()), !c.removed) << c.name;
    // A missing folder gives 0 removed.
    EXPECT_EQ(remove_stale_temporary_files(at("missing")), 0);
}

TEST_F(FilesTest, MissingPathsAndNullArguments) {
    const std::string missing = at("没有/x");
    EXPECT_EQ(file_open(missing.c_str(), "rb"), nullptr);
    // folder_create makes only the last level, so it fails while "没有" is missing.
    EXPECT_EQ(folder_create(missing.c_str()), 0);  // one level only
    EXPECT_EQ(file_exists(missing.c_str()), 0);
    EXPECT_EQ(folder_exists(missing.c_str()), 0);
    // Null paths give null or 0, like a missing path.
    EXPECT_EQ(file_open(nullptr, "rb"), nullptr);
    EXPECT_EQ(folder_create(nullptr), 0);
    EXPECT_EQ(file_remove(nullptr), 0);
    EXPECT_EQ(file_rename(nullptr, missing.c_str()), 0);
    EXPECT_EQ(file_exists(nullptr), 0);
    EXPECT_EQ(folder_exists(nullptr), 0);
}

}  // namespace
