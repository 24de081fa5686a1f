#include "shell/edge_layout.h"

#include <QWidget>
#include <algorithm>

void EdgeLayout::add(QWidget* control, unsigned anchors) {
    entries_.push_back({control, control->geometry(), anchors});
}

void EdgeLayout::apply(QSize extra) const {
    int dx = std::max(extra.width(), 0);
    int dy = std::max(extra.height(), 0);
    int upper = upper_share(dy);
    int lower = dy - upper;
    for (const Entry& e : entries_) {
        QRect place = e.first;
        if ((e.anchors & MoveRight) != 0) place.translate(dx, 0);
        if ((e.anchors & GrowWide) != 0) place.setWidth(place.width() + dx);
        if ((e.anchors & BelowUpper) != 0) place.translate(0, upper);
        if ((e.anchors & GrowWithUpper) != 0) place.setHeight(place.height() + upper);
        if ((e.anchors & GrowWithLower) != 0) place.setHeight(place.height() + lower);
        e.control->setGeometry(place);
    }
}
