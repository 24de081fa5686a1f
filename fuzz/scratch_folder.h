#pragma once
// Where targets that need files write them: $TMPDIR (fuzz/run points it at a memory file
// system when there is one, since a disk makes file targets a hundred times slower), else /tmp.
#include <cstdlib>
#include <string>

inline std::string scratch_folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}
