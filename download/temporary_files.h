#pragma once
// The files a run keeps under a temporary name (pictures fetched ahead, not yet moved to
// their names), so that a process ending at once can remove them. Any thread.
#include <string>

void temporary_file_track(const std::string& path, bool exists);

// Removes every tracked file and the partial file of every download under way
// (http_discard_partial_downloads). For a process that ends at once.
void discard_temporary_files();
