#pragma once
// The window's side of the GBK/UTF-16 boundary. Every text the program shows is a GBK
// byte string; the widgets take QString. These are the only conversions between them.
// Safe on any thread.
#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "base/text_format.h"

// The QString of a GBK text (a byte that starts no GBK character shows as U+FFFD).
QString ui_text(std::string_view gbk);

// The GBK form of a widget's text; characters without a GBK form are dropped.
std::string gbk_text(const QString& text);

// The GBK form of a path or other text that must stay exactly what the user chose;
// nullopt when some character has no GBK form.
std::optional<std::string> gbk_exact(const QString& text);
