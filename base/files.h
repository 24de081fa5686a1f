#pragma once
// Files and folders by GBK path. Program paths are GBK byte strings; the file system
// takes UTF-8 (POSIX, files_posix.cpp) or UTF-16 (Windows, files_windows.cpp), so every
// function converts before the system call. No other code calls fopen, mkdir, remove,
// rename or stat on a program path.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Separator used when the program builds a path.
inline constexpr char kPathSeparator = '/';

// The UTF-8 form of a GBK path, as the system calls receive it.
std::string native_path(std::string_view gbk_path);

// The path as std::filesystem takes it on this system.
std::filesystem::path file_system_path(std::string_view gbk_path);

// fopen of the converted path; null on failure (errno set by the system).
std::FILE* file_open(const char* gbk_path, const char* mode);
// Creates a new file for writing ("wb"). Refuses a name that exists, also as a
// symbolic link, so that nothing planted there is followed and overwritten. Mode 0666
// before umask, as fopen makes files. Null on failure (errno EEXIST when taken).
std::FILE* file_create_new(const char* gbk_path);
// Creates one folder level (mode 0777 before umask). 1 on success, 0 otherwise.
int folder_create(const char* gbk_path);
// Removes a file. 1 on success, 0 otherwise.
int file_remove(const char* gbk_path);
// Renames, replacing an existing target file. 1 on success, 0 otherwise; errno EBUSY when
// the target is in use: held open by another program on Windows (after a wait of about
// half a second for it to be let go), a mount point on POSIX.
int file_rename(const char* gbk_from, const char* gbk_to);
// 1 when the file can be opened for reading (mode "r"), else 0.
int file_exists(const char* gbk_path);
// 1 when the path's attributes can be read and name a directory, else 0.
int folder_exists(const char* gbk_path);
// The names in a folder (GBK; "." and ".." left out, and any name without a GBK form).
// False when the folder cannot be read.
bool folder_entries(const char* gbk_path, std::vector<std::string>* gbk_names);
// Flushes the stream and asks the system to put the file's data on the disk, so that a
// file renamed over another after this survives a crash whole. 1 on success, 0 otherwise.
int file_flush_to_disk(std::FILE* file);
// Bytes the calling user may still write on the file system that holds the folder, or
// -1 when the system cannot tell.
long long folder_free_bytes(const char* gbk_path);

// Files named by a UTF-8 path (the configuration file, files named on the command line).
// fopen of the path; null with errno on failure.
std::FILE* utf8_file_open(const std::string& utf8_path, const char* mode);
// True when this user may read the file at the UTF-8 path.
bool utf8_file_readable(const std::string& utf8_path);
// 1 when the folder at the GBK path lets this user create files in it, else 0 (errno).
int folder_writable(const char* gbk_path);
// Reads at most limit + 1 bytes, so that a larger file shows as one and a device without
// end is not read on; a pipe without a writer does not hang the open. False with errno
// kept when it cannot be opened or read.
bool utf8_file_read_bounded(const std::string& utf8_path, std::size_t limit, std::string* content);
// Writes the content beside the file, puts it on the disk and renames it over the file,
// keeping the old file's permissions. False with errno kept.
bool utf8_file_replace(const std::string& utf8_path, const std::string& content);
