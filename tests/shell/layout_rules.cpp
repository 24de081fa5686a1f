#include "layout_rules.h"

#include <QWidget>
#include <iterator>
#include <limits>

namespace shell_test {

std::vector<ControlPlace> rows_of_layout() {
    return {std::begin(main_window_layout::kPlaces), std::end(main_window_layout::kPlaces)};
}

std::vector<ControlPlace> rows_as_built(QWidget* window) {
    std::vector<ControlPlace> rows = rows_of_layout();
    for (ControlPlace& row : rows) {
        if (auto* control = window->findChild<QWidget*>(QLatin1String(row.name))) {
            row.place = control->geometry();
        }
    }
    return rows;
}

const ControlPlace* layout_row(const std::vector<ControlPlace>& rows, std::string_view name) {
    for (const ControlPlace& row : rows) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

namespace {

// The widgets a control lies in, innermost first, up to the client area.
std::vector<const ControlPlace*> ancestors(const std::vector<ControlPlace>& rows,
                                           const ControlPlace& row) {
    std::vector<const ControlPlace*> chain;
    for (const ControlPlace* up = layout_row(rows, row.parent); up != nullptr;
         up = layout_row(rows, up->parent)) {
        chain.push_back(up);
    }
    return chain;
}

QRect in_client(const std::vector<ControlPlace>& rows, const ControlPlace& row) {
    QRect place = row.place;
    for (const ControlPlace* up : ancestors(rows, row)) place.translate(up->place.topLeft());
    return place;
}

bool lies_within(const std::vector<ControlPlace>& rows, const ControlPlace& inner,
                 const ControlPlace& outer) {
    for (const ControlPlace* up : ancestors(rows, inner)) {
        if (up == &outer) return true;
    }
    return false;
}

// How many pixels two controls may share. The start button and the pair pause and stop
// take turns at one place; the "x" between the size fields reaches one pixel column
// (17 pixels high) under the height field's edge.
int pixels_allowed_in_common(std::string_view a, std::string_view b) {
    const struct {
        std::string_view a, b;
        int pixels;
    } shared[] = {
        {"startButton", "pauseButton", std::numeric_limits<int>::max()},
        {"startButton", "stopButton", std::numeric_limits<int>::max()},
        {"timesLabel", "minHeightField", 17},
    };
    for (const auto& s : shared) {
        if ((s.a == a && s.b == b) || (s.a == b && s.b == a)) return s.pixels;
    }
    return 0;
}

}  // namespace

// What breaks the layout's rules at the first size, each fault naming the controls
// concerned: every control lies inside the client area and inside the group box
// (the outermost widget) it is placed in, and no two controls share a pixel unless one
// lies within the other or pixels_allowed_in_common() lets them. The containers in the
// group boxes only place their children and may be the tighter (the save-address box
// reaches a pixel past its own).
std::vector<std::string> layout_faults(const std::vector<ControlPlace>& rows, QRect client) {
    std::vector<std::string> faults;
    for (const ControlPlace& row : rows) {
        const QRect place = in_client(rows, row);
        if (!client.contains(place)) {
            faults.push_back(std::string(row.name) + " leaves the client area");
        }
        std::vector<const ControlPlace*> chain = ancestors(rows, row);
        if (!chain.empty() && !in_client(rows, *chain.back()).contains(place)) {
            faults.push_back(std::string(row.name) + " leaves " + chain.back()->name);
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            const ControlPlace& a = rows[i];
            const ControlPlace& b = rows[j];
            if (lies_within(rows, a, b) || lies_within(rows, b, a)) continue;
            const QRect common = in_client(rows, a) & in_client(rows, b);
            const int pixels = common.isEmpty() ? 0 : common.width() * common.height();
            if (pixels > pixels_allowed_in_common(a.name, b.name)) {
                faults.push_back(std::string(a.name) + " and " + b.name + " share " +
                                 std::to_string(pixels) + " pixels");
            }
        }
    }
    return faults;
}

}  // namespace shell_test
