#pragma once
// Byte limits that several layers enforce, each stated once.
#include <cstddef>

// A path the program builds or accepts, in GBK bytes (the original's MAX_PATH less its NUL).
inline constexpr std::size_t kMaxPathBytes = 259;
// One item's pasted data, in GBK bytes (the entry field's text limit).
inline constexpr std::size_t kMaxPasteBytes = 131071;
// kMaxPathBytes for printf-style message texts, which print it with %d.
inline constexpr int kMaxPathInt = static_cast<int>(kMaxPathBytes);
