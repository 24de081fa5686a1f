#pragma once
// What the targets that download into a file share: a folder of this process for the
// picture, and what is in it afterwards.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz/scratch_folder.h"

// A folder of this process for the downloaded picture, removed when the fuzzer ends.
struct PictureStage {
    std::string folder;
    std::string target;
    bool made = false;
    explicit PictureStage(const char* name) {
        std::string pattern = scratch_folder() + "/" + name + "-XXXXXX";
        made = mkdtemp(pattern.data()) != nullptr;
        folder = made ? pattern : scratch_folder();
        target = folder + "/picture.jpg";
    }
    ~PictureStage() {
        std::remove(target.c_str());
        if (made) rmdir(folder.c_str());
    }
};

inline bool read_whole(const std::string& path, std::string* bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[8192];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, got);
    std::fclose(file);
    return true;
}

// Names in the folder other than "." and "..".
inline int folder_entries(const std::string& folder) {
    int count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") ++count;
        }
        ::closedir(dir);
    }
    return count;
}
