#pragma once
// Places controls in a window that can grow beyond its first size, or be made somewhat
// lower: each control keeps its place relative to the edges it belongs to. The extra
// height is shared by two areas, an upper one (the item list) and a lower one (the log);
// what lies between them moves with the upper area's change. Only these two areas give
// up height, each at most its own room; nothing becomes narrower than at first. Window
// thread only.
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

class EdgeLayout {
public:
    enum Anchor : unsigned {
        Fixed = 0,
        MoveRight = 1,       // keeps its distance to the right edge
        GrowWide = 2,        // keeps both side edges: takes the extra width
        BelowUpper = 4,      // moves down by the upper area's growth
        GrowWithUpper = 8,   // is the upper area: takes its share of the extra height
        GrowWithLower = 16,  // is the lower area: takes the rest of the extra height
        RiseWithUpper = 32,  // moves up by what the upper area gives up (not down)
    };

    // How the height changes of the two areas for a window `extra_height` higher than at
    // first (negative: lower).
    struct Shares {
        int upper;
        int lower;
    };

    // Takes the control's present geometry as its place at the first size.
    void add(QWidget* control, unsigned anchors);
    // How many pixels of height the upper and the lower area may give up.
    void set_room_to_give(int upper, int lower);
    // The most the window may be made lower than at first.
    int room_to_give() const { return upper_room_ + lower_room_; }
    // Places every control for a window `extra` larger than its first size (a negative
    // width counts as 0; a negative height as at most room_to_give()).
    void apply(QSize extra) const;

    // Growth: the upper area takes half, rounded down, the lower the rest. Shrinking: each
    // gives half, the upper rounded down, and one that runs out of room leaves the rest
    // to the other.
    Shares shares(int extra_height) const;

private:
    struct Entry {
        QWidget* control;
        QRect first;
        unsigned anchors;
    };
    std::vector<Entry> entries_;
    int upper_room_ = 0;
    int lower_room_ = 0;
};
