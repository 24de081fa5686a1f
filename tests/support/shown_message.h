#pragma once
// A message box as a test's host was asked to show it (GBK texts).
#include <string>
#include <vector>

#include "base/message.h"

struct ShownMessage {
    std::string text;
    std::string caption;
    MsgIcon icon;
    MsgButtons buttons;
    std::vector<std::string> labels = {};  // the buttons' own texts, when renamed

    bool operator==(const ShownMessage&) const = default;
};
