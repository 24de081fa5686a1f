#pragma once
// printf-style formatting into a new std::string, for the program's texts (GBK) and
// messages. Any length; an invalid format gives an empty text.
#include <string>

std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
