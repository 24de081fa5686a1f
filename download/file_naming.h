#pragma once
// The names a download run gives to item folders and picture files (GBK texts).
//
// Layout inside the target folder:
//   <folder>/主图-N.EXT, <folder>/颜色分类图-0N-NAME.EXT (or without -NAME),
//   <folder>/宝贝描述图-0N.EXT, <folder>/宝贝地址.txt
// where N from 1 to 9 gets a leading 0 in the colour and description names.
//
// Every path built here stays within kMaxPathBytes GBK bytes and every component
// within the file system's name limit once converted to UTF-8: the item folder
// name, and a colour name, are shortened at a character boundary when needed. The
// folder path leaves room for the longest fixed file name (kFileNameReserve), so
// only the colour name ever has to give way inside it.
//
// Pure functions of their arguments; safe on any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t kMaxPathBytes = 259;
// Bytes of one path component on disk (UTF-8).
inline constexpr std::size_t kMaxNativeNameBytes = 255;
// A picture is first written under a temporary name beside its target (the target's
// name + ".<pid>-<counter>.part"); this much of the component limit is kept free for
// what that name adds.
inline constexpr std::size_t kTempNameReserve = 24;
// "/颜色分类图-" + a number of up to 10 digits + "-" + a 4-byte extension.
inline constexpr std::size_t kFileNameReserve = 27;

// Replaces every byte not allowed in a file name (\ / : * ? " < > | TAB LF CR and
// space) by '-'. A byte from 0xA1 to 0xFE starts a two-byte character, which is kept
// whole; a lead byte at the very end ends the walk.
void sanitize_file_name(std::string& name);
void sanitize_file_name(char* name);

// ".png", ".gif" or ".bmp" when the address's file extension (at most 8 characters,
// any letter case) is png, gif or bmp; ".jpg" for anything else, none included.
const char* picture_extension(const char* url);

// run_folder + '/' + the item folder name made from the title. A title that comes out
// as nothing, "." or ".." is named with as many '-' (at least one), so it can never
// name the target folder or its parent. Nullopt when not even one character of the
// name fits beside run_folder.
std::optional<std::string> item_folder_path(std::string_view run_folder, std::string_view title);

std::string main_picture_path(std::string_view folder, int number, const char* extension);
// With a colour name (raw; sanitized here) the name follows the number; a name too
// long for the limits is shortened, and one of which nothing fits is left out.
std::string colour_picture_path(std::string_view folder, int number,
                                const std::optional<std::string>& colour_name,
                                const char* extension);
std::string desc_picture_path(std::string_view folder, int number, const char* extension);
std::string address_file_path(std::string_view folder);
