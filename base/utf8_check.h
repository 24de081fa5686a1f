#pragma once
// Whether bytes are well-formed UTF-8. The GBK conversion drops what it cannot read, so
// callers that must treat text that is not UTF-8 differently (keep it as received, or
// refuse it) ask here first.
#include <string_view>

// True for well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut off at the end.
bool is_valid_utf8(std::string_view text);
