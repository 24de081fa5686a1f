#pragma once
// The one way of matching patterns (PCRE2, 8-bit library): compiled at each use with
// the case-insensitive option only, no UTF mode (byte-wise matching), default tables,
// visited from offset 0 and on from the end of each match, released once per use.
#include <functional>
#include <string>

// Called once per match with the subject and the match vector (int offsets, pairs
// per group, -1 for a group that did not take part) and pcre's result (>= 0).
using PatternMatchFn = std::function<void(const char* subject, const int* ovector, int result)>;

// Visits every match of `pattern` in subject[0..subject_length). ovector_size is
// 3 * (1 + groups), as for the classic interface. A match of length zero moves the
// next search one byte on. Returns 1 when the visit ended with "no match", 0 on a
// compile or matching error, with error_text (when given) set to
// "PCRE compilation failed at offset %d: %s" or "Matching error: %d".
int pattern_visit(const char* pattern, const char* subject, int subject_length, int ovector_size,
                  const PatternMatchFn& on_match, std::string* error_text);
