/*
 * Formats in two passes: vsnprintf measures with a null buffer, then a copied va_list formats into
 * a string one byte larger for the NUL.
 */
#include "base/text_format.h"

#include <cstdarg>
#include <cstdio>

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes args, so the second pass needs this copy.
    va_copy(again, args);
    int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (needed > 0) {
        text.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        // Shrinks off the NUL vsnprintf wrote; a zero or negative count leaves the text empty.
        text.resize(static_cast<std::size_t>(needed));
    }
    va_end(again);
    return text;
}
