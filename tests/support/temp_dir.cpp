/*
 * Gives a test a private scratch folder, plus whole-file read and write helpers. The constructor
 * makes a uniquely named folder and records the creating process, and the destructor deletes the
 * tree only in that process. write() builds its path with file() and goes through write_file,
 * which creates missing parent folders first.
 */
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace test_support {

#ifdef _WIN32
TempDir::TempDir(std::string_view prefix) : owner_(getpid()) {
    // No mkdtemp: a random name, created new (an existing one is passed over).
    std::random_device random;
    std::error_code error;
    std::string base = std::filesystem::temp_directory_path(error).generic_string();
    // GetTempPath ends with a separator; the paths made here have one between parts.
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Up to 16 random names are tried. create_directory returns false for a name that already
    // exists, so a clash moves on to the next attempt, and path_ stays empty if all attempts fail.
    for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
        std::string pattern = base + "/" + std::string(prefix) + "-" + std::to_string(random());
        if (std::filesystem::create_directory(pattern, error)) path_ = pattern;
    }
}
#else
TempDir::TempDir(std::string_view prefix) : owner_(getpid()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
    // mkdtemp rewrites the XXXXXX inside pattern's own buffer, so on success pattern holds the
    // created folder's name.
    if (mkdtemp(pattern.data())) path_ = pattern;
}
#endif

TempDir::~TempDir() {
    // A forked child that leaves through exit() must not remove its parent's folder.
    if (path_.empty() || getpid() != owner_) return;
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

bool TempDir::write(std::string_view name, std::string_view bytes) const {
    return write_file(file(name), bytes);
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path& target = path;
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // If opening failed, the stream is already in a failed state and flush() reports false, so an
    // ignored create_directories error still shows up here.
    return static_cast<bool>(out.flush());
}

bool read_file(const std::filesystem::path& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace test_support
