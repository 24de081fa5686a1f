// zelvo-cli.exe says who it is, as Explorer's properties and the Task Manager read it: a
// version resource with the project's version, a manifest and the program's icon. (The
// window's zelvo.exe carries the same resources, resources/version.rc.)
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <winver.h>

#include <string>
#include <vector>

namespace {

std::wstring version_text(const std::vector<char>& block, const wchar_t* name) {
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) return L"";
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(ResourcesWindows, TheProgramSaysWhoItIs) {
    const std::wstring program = L"" ZELVO_CLI_PATH_WIDE;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, block.data()));
    EXPECT_EQ(version_text(block, L"ProductName"), L"Zelvo");
    EXPECT_EQ(version_text(block, L"FileVersion"), L"" ZELVO_VERSION_WIDE);
    EXPECT_EQ(version_text(block, L"OriginalFilename"), L"zelvo-cli.exe");
    EXPECT_NE(version_text(block, L"LegalCopyright").find(L"GPL-3.0-or-later"), std::wstring::npos);

    HMODULE image = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)), nullptr)
        << "no manifest";
    EXPECT_NE(FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr)
        << "no icon";
    FreeLibrary(image);
}

}  // namespace
