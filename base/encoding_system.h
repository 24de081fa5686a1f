#pragma once
// The system's side of iconv_convert (glibc's iconv, or code page 936 of the Windows API),
// called by it once the arguments are checked: the character set names are not null,
// input points at input_length bytes, and output has room for at least the NUL.
#include <cstddef>

int system_convert(const char* from_set, const char* to_set, const char* input,
                   std::size_t input_length, char* output, std::size_t output_capacity,
                   std::size_t* written);
