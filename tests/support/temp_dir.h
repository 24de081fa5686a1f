#pragma once
// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object
// is destroyed. path() is empty when the folder could not be made.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "zelvo-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(std::string_view name) const;
    // Writes `bytes` to path() + "/" + name (making the folders on the way); false on failure.
    bool write(std::string_view name, std::string_view bytes) const;

private:
    std::string path_;
    pid_t owner_;
};

// Writes `bytes` to the file at `path`, making the folders on the way; false on failure.
bool write_file(const std::filesystem::path& path, std::string_view bytes);
// Reads the whole file into *bytes; false when it cannot be read.
bool read_file(const std::filesystem::path& path, std::string* bytes);

}  // namespace test_support
