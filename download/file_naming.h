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
// folder path leaves room for the longest fixed file name of what the run saves
// (file_name_reserve), so only the colour name ever has to give way inside it.
//
// Pure functions of their arguments; safe on any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/limits.h"

// Bytes of one path component on disk (UTF-8).
inline constexpr std::size_t kMaxNativeNameBytes = 255;
// Room a colour picture's name leaves free of the component limit, as earlier versions
// left it for temporary names built on the target's name: a long colour name is cut
// where it always was, so a later run names its file as the first did.
inline constexpr std::size_t kTempNameReserve = 24;

// What a run saves into each item folder, as the content boxes say when it starts.
struct RunContents {
    bool main_pictures = true;
    bool colour_pictures = true;
    bool desc_pictures = true;
    bool address_file = false;
};

// Bytes that the longest file name of the contents takes in an item folder, its
// separator included, for picture numbers of any int value.
std::size_t file_name_reserve(const RunContents& contents);
// The longest target folder (GBK bytes) beside which every item folder still holds at
// least one character of its name, a copy's number and every file of the contents.
std::size_t max_run_folder_bytes(const RunContents& contents);

// Replaces every byte not allowed in a file name (\ / : * ? " < > | space and the
// control bytes 0x00 to 0x1F and 0x7F) by '-'. A byte from 0xA1 to 0xFE starts a
// two-byte character, which is kept whole; a lead byte at the very end ends the walk.
void sanitize_file_name(std::string& name);
void sanitize_file_name(char* name);

// ".png", ".gif" or ".bmp" when the address's file extension (at most 8 characters,
// any letter case) is png, gif or bmp; ".jpg" for anything else, none included.
const char* picture_extension(const char* url);

// run_folder + '/' + the item folder name made from the title, short enough for the
// files of the contents. A title that comes out as nothing, "." or ".." is named with
// as many '-' (at least one), so it can never name the target folder or its parent. A
// name that Windows cannot hold (ending in dots, or a device name such as CON, NUL,
// COM1 or LPT1 before its first dot) has those dots, or the device name's last byte,
// made '-' on every system.
// A `copy` above 1 (an item whose title names the folder of an earlier item of the run)
// ends the name with " (copy)", the name giving way for it. Nullopt when not even one
// character of the name fits beside run_folder, which a run_folder within
// max_run_folder_bytes(contents) rules out.
std::optional<std::string> item_folder_path(std::string_view run_folder, std::string_view title,
                                            const RunContents& contents, int copy = 1);

std::string main_picture_path(std::string_view folder, int number, const char* extension);
// With a colour name (raw; sanitized here) the name follows the number; a name too
// long for the limits is shortened, and one of which nothing fits is left out.
std::string colour_picture_path(std::string_view folder, int number,
                                const std::optional<std::string>& colour_name,
                                const char* extension);
std::string desc_picture_path(std::string_view folder, int number, const char* extension);
std::string address_file_path(std::string_view folder);
