#pragma once
// A path as the program shows and keeps a folder the user chose: with the system's own
// separators (backslashes on Windows).
#include <algorithm>
#include <string>

namespace test_support {

inline std::string native_separators(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

}  // namespace test_support
