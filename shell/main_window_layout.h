#pragma once
// Where the main window's controls lie at its first size, one row per control: the name
// it is found by, the widget it lies in, its place there and the edges it keeps when the
// window grows. The window builds every control at its place here and hands the anchors
// to its EdgeLayout.
//
// Places are pixels (x, y, width, height) in the parent; "client" is the window's client
// area. The containers inside the group boxes only place their children.
#include <QRect>
#include <string_view>

#include "shell/edge_layout.h"

struct ControlPlace {
    const char* name;    // the control's objectName
    const char* parent;  // objectName of the widget it lies in
    QRect place;         // in the parent, at the first size
    unsigned anchors;    // EdgeLayout::Anchor flags
};

namespace main_window_layout {

using A = EdgeLayout;

// The parent named for the window's client area.
inline constexpr char kClient[] = "client";

inline constexpr unsigned kRightColumn = A::MoveRight;
// The list's commands keep to its lower end when it becomes lower than at first.
inline constexpr unsigned kListCommands = A::MoveRight | A::RiseWithUpper;
inline constexpr unsigned kWideRow = A::GrowWide | A::BelowUpper;
inline constexpr unsigned kRightOfRow = A::MoveRight | A::BelowUpper;

inline constexpr ControlPlace kPlaces[] = {
    {"itemList", kClient, {6, 10, 598, 264}, A::GrowWide | A::GrowWithUpper},
    {"addItemButton", kClient, {610, 10, 130, 25}, kRightColumn},
    {"selectAllButton", kClient, {610, 109, 130, 25}, kListCommands},
    {"invertSelectionButton", kClient, {610, 144, 130, 25}, kListCommands},
    {"removeSelectedButton", kClient, {610, 179, 130, 25}, kListCommands},
    {"exportUrlsButton", kClient, {610, 214, 130, 25}, kListCommands},
    {"clearItemsButton", kClient, {610, 249, 130, 25}, kListCommands},

    {"downloadGroup", kClient, {6, 287, 598, 56}, kWideRow},
    {"downloadBoxes", "downloadGroup", {10, 15, 578, 28}, A::Fixed},
    {"mainPicturesBox", "downloadBoxes", {30, 11, 73, 17}, A::Fixed},
    {"colourPicturesBox", "downloadBoxes", {168, 11, 85, 17}, A::Fixed},
    {"descPicturesBox", "downloadBoxes", {315, 11, 85, 17}, A::Fixed},
    {"saveAddressBox", "downloadBoxes", {463, 11, 116, 17}, A::Fixed},

    {"filterGroup", kClient, {6, 356, 734, 56}, kWideRow},
    {"filterRow", "filterGroup", {10, 15, 714, 28}, A::Fixed},
    {"sizeFilterBox", "filterRow", {30, 7, 171, 17}, A::Fixed},
    {"minWidthField", "filterRow", {206, 7, 33, 20}, A::Fixed},
    {"timesLabel", "filterRow", {245, 9, 12, 17}, A::Fixed},
    {"minHeightField", "filterRow", {256, 7, 33, 20}, A::Fixed},
    {"pixelsLabel", "filterRow", {294, 11, 24, 17}, A::Fixed},

    {"folderLabel", kClient, {7, 430, 75, 17}, A::BelowUpper},
    {"folderField", kClient, {82, 426, 522, 20}, kWideRow},
    {"chooseFolderButton", kClient, {610, 423, 62, 25}, kRightOfRow},
    {"openFolderButton", kClient, {678, 423, 62, 25}, kRightOfRow},

    // The start button and the pair pause and stop take turns at one place.
    {"startButton", kClient, {610, 292, 130, 51}, kRightOfRow},
    {"pauseButton", kClient, {610, 292, 62, 51}, kRightOfRow},
    {"stopButton", kClient, {678, 292, 62, 51}, kRightOfRow},

    {"progressBar", kClient, {6, 460, 733, 21}, kWideRow},
    {"logView", kClient, {6, 492, 733, 140}, kWideRow | A::GrowWithLower},
};

// How much height the list and the log give up when the window is made lower than at
// first, so that it fits a screen of 1024 x 600 with a panel: the list as far as its
// commands beside it can rise and keep apart from "添加宝贝", the log down to two lines.
// Nothing else becomes smaller.
inline constexpr int kListRoomToGive = 64;
inline constexpr int kLogRoomToGive = 100;

// A control's row, looked up while compiling: a name missing from the table does not build.
consteval const ControlPlace& place_of(std::string_view name) {
    for (const ControlPlace& row : kPlaces) {
        if (name == row.name) return row;
    }
    throw "no such control in the main window's layout";
}

}  // namespace main_window_layout
