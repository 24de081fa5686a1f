#pragma once
// Control bytes (0x00 to 0x1F and 0x7F). Text from outside that holds them is never
// used as it is in a file name or in a saved address: a line break there would split a
// line, a NUL cut a name short. No GBK character contains one of these bytes.

inline bool is_control_byte(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}
