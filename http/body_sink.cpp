/*
 * Builds the out-of-memory failure text, with the byte count when known.
 */
#include "http/body_sink.h"

#include <cstdio>

std::string out_of_memory_text(long long bytes) {
    if (bytes < 0) return "内存不足";
    char text[96];
    std::snprintf(text, sizeof text, "内存不足: 无法分配 %lld 字节", bytes);
    return text;
}
