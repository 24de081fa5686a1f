#pragma once
// The rules the main window's layout keeps, checked on the layout table or on the window
// as built at any size: every control inside the client area and inside its group box,
// and no two controls on the same pixels except a listed few.
#include <QRect>
#include <string>
#include <string_view>
#include <vector>

#include "shell/main_window_layout.h"

class QWidget;

namespace shell_test {

// The rows of the layout table.
std::vector<ControlPlace> rows_of_layout();
// The rows with each control's place as the window has it now.
std::vector<ControlPlace> rows_as_built(QWidget* window);
const ControlPlace* layout_row(const std::vector<ControlPlace>& rows, std::string_view name);

// What breaks the layout's rules in `rows` for a client area `client`, each fault naming
// the controls concerned.
std::vector<std::string> layout_faults(const std::vector<ControlPlace>& rows, QRect client);

}  // namespace shell_test
