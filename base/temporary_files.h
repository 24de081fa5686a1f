#pragma once
// Files this process writes under a temporary name before they are renamed into place
// (a picture being fetched, a picture fetched ahead, the address file). Each is recorded
// while it exists, so that a process ending at once removes them all and leaves only
// whole files behind. Any thread.
#include <cstdio>
#include <string>

// Creates the file as file_create_new does and records it, in one step. Null (errno
// set) when it cannot, and always once discard_temporary_files has run.
std::FILE* temporary_file_create(const std::string& gbk_path);
// Records a name that will appear by a rename (true), or forgets a file that is gone or
// has been renamed into place (false).
void temporary_file_track(const std::string& gbk_path, bool exists);
// Removes every recorded file; from then on no temporary file is created, so a writer
// that goes on until the process is gone cannot leave one after all. For a process that
// ends at once.
void discard_temporary_files();
