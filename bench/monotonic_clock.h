#pragma once
// Seconds on the monotonic clock, for timing a benchmark's steps. <chrono> does not
// compile with the GBK execution character set.
#include <time.h>

inline double monotonic_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
