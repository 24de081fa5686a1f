/*
 * Each control's first geometry and anchors are recorded once, and every resize recomputes all
 * places from those first rectangles, so nothing drifts over repeated resizes. shares splits the
 * height change between the two areas; apply then adds the width change and the shares according
 * to each control's anchors.
 */
#include "shell/edge_layout.h"

#include <QWidget>
#include <algorithm>

void EdgeLayout::add(QWidget* control, unsigned anchors) {
    entries_.push_back({control, control->geometry(), anchors});
}

void EdgeLayout::set_room_to_give(int upper, int lower) {
    upper_room_ = std::max(upper, 0);
    lower_room_ = std::max(lower, 0);
}

EdgeLayout::Shares EdgeLayout::shares(int extra_height) const {
    if (extra_height >= 0) return {extra_height / 2, extra_height - extra_height / 2};
    int give = std::min(-extra_height, room_to_give());
    int upper = std::min(give / 2, upper_room_);
    int lower = std::min(give - upper, lower_room_);
    // Whatever the lower area could not give goes back to the upper one. Example: room 10 upper
    // and 1 lower, window 7 lower: upper 3, lower 1, then upper 6.
    upper = give - lower;
    return {-upper, -lower};
}

void EdgeLayout::apply(QSize extra) const {
    int dx = std::max(extra.width(), 0);
    Shares dy = shares(extra.height());
    for (const Entry& e : entries_) {
        QRect place = e.first;
        if ((e.anchors & MoveRight) != 0) place.translate(dx, 0);
        if ((e.anchors & GrowWide) != 0) place.setWidth(place.width() + dx);
        if ((e.anchors & BelowUpper) != 0) place.translate(0, dy.upper);
        if ((e.anchors & RiseWithUpper) != 0) place.translate(0, std::min(dy.upper, 0));
        if ((e.anchors & GrowWithUpper) != 0) place.setHeight(place.height() + dy.upper);
        if ((e.anchors & GrowWithLower) != 0) place.setHeight(place.height() + dy.lower);
        e.control->setGeometry(place);
    }
}
