/*
 * Tests SettingsStore, a settings file reached through registry-style read and write calls under a
 * key and value name. A read returns 1 only when it found and took the value; otherwise it returns
 * 0 and leaves the caller's default untouched. A write returns 1 when it succeeds. The cases cover
 * a first run with no file, round trips seen by a second store on the same file, separate sub
 * keys, the folder length limit, and stored text that is not a valid number or folder.
 */
#include "shell/settings_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/files.h"
#include "tests/support/temp_dir.h"

namespace {

// These are the number values that the first-run test expects to be absent.
const char* const kProgramDwords[] = {kValueMainPictures, kValueColourPictures, kValueDescPictures,
                                      kValueSaveAddress, kValueCheckDescCount};

TEST(SettingsStore, FirstRunReadsNothingAndTheFirstWriteMakesTheFile) {
    test_support::TempDir temp;
    // Neither the file nor its ZelvoPictrove folder exists yet. The first write must create both.
    SettingsStore store(temp.file("ZelvoPictrove/settings.ini"));

    std::string folder = "default";
    EXPECT_EQ(store.reg_read_string(kProgramKey, kValueDownloadFolder, &folder, kFolderCapacity),
              0);
    EXPECT_EQ(folder, "default");
    for (const char* name : kProgramDwords) {
        std::uint32_t value = 7;
        EXPECT_EQ(store.reg_read_dword(kProgramKey, name, &value), 0) << name;
        EXPECT_EQ(value, 7u) << name;
    }
    EXPECT_EQ(file_exists(store.file_path().c_str()), 0) << "nothing is written in advance";

    EXPECT_EQ(store.reg_write_dword(kProgramKey, kValueSaveAddress, 1), 1);
    EXPECT_EQ(file_exists(store.file_path().c_str()), 1);
}

TEST(SettingsStore, ValuesComeBackAsWrittenInTheirOwnSubKey) {
    test_support::TempDir temp;
    SettingsStore store(temp.file("settings.ini"));
    // The folder holds commas, a semicolon, a hash, an equals sign, a backslash, quotes and
    // non-ASCII text, all of which must survive the file format unchanged.
    const std::string folder = "/home/用户/图片, 下载;#=\\\"x\"";

    ASSERT_EQ(store.reg_write_string(kProgramKey, kValueDownloadFolder, folder), 1);
    ASSERT_EQ(store.reg_write_dword(kProgramKey, kValueMainPictures, 0), 1);
    ASSERT_EQ(store.reg_write_dword(kShellKey, kValueBrowseWidth, 768), 1);

    // A second store on the same file sees them: nothing lives only in memory.
    SettingsStore again(temp.file("settings.ini"));
    std::string read_folder;
    EXPECT_EQ(
        again.reg_read_string(kProgramKey, kValueDownloadFolder, &read_folder, kFolderCapacity), 1);
    EXPECT_EQ(read_folder, folder);
    std::uint32_t value = 9;
    EXPECT_EQ(again.reg_read_dword(kProgramKey, kValueMainPictures, &value), 1);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(again.reg_read_dword(kShellKey, kValueBrowseWidth, &value), 1);
    EXPECT_EQ(value, 768u);
    // kValueBrowseWidth was written only under kShellKey, so reading it under kProgramKey finds
    // nothing and returns 0.
    EXPECT_EQ(again.reg_read_dword(kProgramKey, kValueBrowseWidth, &value), 0) << "other sub key";
}

TEST(SettingsStore, AFolderOf260BytesOrMoreCountsAsAbsent) {
    std::string chinese = "/";
    // Each of these characters is 2 bytes in GBK, so the folder is 1 + 130 × 2 = 261 bytes.
    for (int i = 0; i < 130; ++i) chinese += "图";  // 261 GBK bytes
    struct Case {
        std::string folder;
        bool readable;
    };
    // kFolderCapacity includes the terminating zero. A 259-byte folder plus its zero fits; a
    // folder of 260 bytes or more is refused.
    const Case cases[] = {
        {"/" + std::string(258, 'a'), true},   // 259 bytes and the zero fit
        {"/" + std::string(259, 'a'), false},  // 260 bytes
        {"/" + std::string(400, 'a'), false},
        {chinese, false},
    };
    test_support::TempDir temp;
    SettingsStore store(temp.file("settings.ini"));
    for (const Case& c : cases) {
        ASSERT_EQ(store.reg_write_string(kProgramKey, kValueDownloadFolder, c.folder), 1);
        std::string read = "default";
        EXPECT_EQ(store.reg_read_string(kProgramKey, kValueDownloadFolder, &read, kFolderCapacity),
                  c.readable ? 1 : 0)
            << c.folder.size();
        // On a refused read, the caller's "default" is kept and no partial folder is handed back.
        EXPECT_EQ(read, c.readable ? c.folder : "default");
    }
}

TEST(SettingsStore, AValueOfTheWrongKindKeepsTheCallersDefault) {
    test_support::TempDir temp;
    // Raw file text is written under the names the value constants are read by. The values are not
    // a number, negative, one past the 32-bit range, padded with spaces, and a folder containing a
    // comma.
    ASSERT_TRUE(temp.write("settings.ini",
                           "[General]\ndownload_zhutu=abc\nsave_baobei_url=-1\n"
                           "download_color_image=4294967296\ncheck_desc_img_count= 0 \n"
                           "file_dlg_choose_download_to=/a,/b\n"));
    SettingsStore store(temp.file("settings.ini"));
    for (const char* name : {kValueMainPictures, kValueSaveAddress, kValueColourPictures}) {
        std::uint32_t value = 1;
        EXPECT_EQ(store.reg_read_dword(kProgramKey, name, &value), 0) << name;
        EXPECT_EQ(value, 1u) << name;
    }
    std::uint32_t value = 1;
    // Spaces around the number do not stop it being read: " 0 " gives 0, with a return of 1.
    EXPECT_EQ(store.reg_read_dword(kProgramKey, kValueCheckDescCount, &value), 1);
    EXPECT_EQ(value, 0u);
    std::string folder = "default";
    EXPECT_EQ(store.reg_read_string(kProgramKey, kValueDownloadFolder, &folder, kFolderCapacity),
              0);
    EXPECT_EQ(folder, "default");
}

}  // namespace
