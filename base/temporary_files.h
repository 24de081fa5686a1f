#pragma once
// Files this process writes under a temporary name before they are moved into place (a
// picture being fetched, one fetched ahead, the address file). Each has a hidden name
// that says whose it is and that nobody can guess, ".zelvo-<pid>-<16 hex digits>", and
// is created new, so two processes (even two with the same id, in containers sharing a
// volume) never write into one file. Each is recorded while it exists, so that a process
// ending at once removes them all and leaves only whole files behind; what a process
// killed outright leaves, a later run removes (remove_stale_temporary_files). Any thread.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Creates a new temporary file in gbk_folder and records it; its path goes to
// *gbk_path. A name already taken, or one that cannot be used (a folder or link planted
// there), is passed over for another. Null (errno set) when none can be made, and always
// once discard_temporary_files has run.
std::FILE* temporary_file_create(const std::string& gbk_folder, std::string* gbk_path);
// The same in the folder of gbk_target, to be renamed over it.
std::FILE* temporary_file_beside(const std::string& gbk_target, std::string* gbk_path);
// Moves a recorded file to gbk_target, replacing a file of that name, and forgets it.
// Where a rename cannot go (another file system) the file is copied into a temporary
// file beside the target, which is renamed over it. 1 on success; 0 with errno of the
// step that failed, the file still where it was and the target untouched.
int temporary_file_move(const std::string& gbk_path, const std::string& gbk_target);
// Removes a recorded file and forgets it.
void temporary_file_remove(const std::string& gbk_path);
// Forgets a file that its writer renamed into place or removed itself.
void temporary_file_forget(const std::string& gbk_path);
// Removes every recorded file; from then on no temporary file is created, so a writer
// that goes on until the process is gone cannot leave one after all. For a process that
// ends at once.
void discard_temporary_files();

// Removes from gbk_folder the temporary files of processes that no longer run, those of
// earlier versions (".zelvo-<pid>-ahead-<n>") included; the files of a running process
// and anything else stay. Returns how many were removed.
int remove_stale_temporary_files(const std::string& gbk_folder);

// For tests: the random parts the next names take, in order, before drawn ones.
void temporary_names_for_testing(std::vector<std::uint64_t> parts);
