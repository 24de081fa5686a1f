#pragma once
// Places controls in a window that can grow beyond its first size: each control keeps
// its place relative to the edges it belongs to. The extra height is shared by two
// growing areas, an upper one (the item list) and a lower one (the log); what lies
// between them moves down with the upper area's growth. Window thread only.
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
    };

    // Takes the control's present geometry as its place at the first size.
    void add(QWidget* control, unsigned anchors);
    // Places every control for a window `extra` larger than its first size (negative
    // parts count as 0). The upper area takes half of the extra height, rounded down.
    void apply(QSize extra) const;

    static int upper_share(int extra_height) { return extra_height / 2; }

private:
    struct Entry {
        QWidget* control;
        QRect first;
        unsigned anchors;
    };
    std::vector<Entry> entries_;
};
