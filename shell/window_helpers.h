#pragma once
// Window helpers shared by the main window and the dialogs: size, position, the one
// interface font, tooltips and check boxes. Window thread only.
#include <QFont>
#include <QRect>
#include <QStringList>
#include <string_view>

class QAbstractButton;
class QWidget;

// Sizes a top-level window so that its area below the menu bar is `width` x
// `height`, plus the menu bar's height when the window has one, plus the height of
// `extra` (a status or progress bar) when given.
void fit_client_size(QWidget* window, int width, int height, QWidget* extra);

// Moves a top-level window, keeping its size, to the middle of its screen's available
// area (the screen without its panels), frame included, and then inside that area.
void center_on_screen(QWidget* window);

// Makes a top-level window no larger than its screen's available area (never below its
// minimum size) and moves it, as little as it takes, so that its frame lies inside.
// A maximised or full-screen window is left alone.
void keep_on_screen(QWidget* window);

// `frame` (a window with its frame) moved as little as it takes to lie inside
// `available`; when it is larger, its top-left corner lies at the area's, so that the
// title bar and the menu stay reachable.
QRect moved_inside(QRect frame, const QRect& available);

// How much the frame adds to a window's size. Until the window system tells (before the
// window is first shown) the frame is taken to be at least a usual title bar and border.
QSize frame_allowance(const QWidget* window);

// The interface font's pixel height for a screen of `dpi` dots per inch: the base
// height, divided above 96 dpi by (dpi - 96) * 1.041666 / 100 + 1 and truncated.
int ui_font_pixel_size(int base_pixels, int dpi);

// The interface font's family out of the installed ones: "宋体" (SimSun) where the
// system has it, else the first installed CJK family we know, else empty (the default).
QString ui_font_family(const QStringList& installed);

// The one interface font, made on first use.
const QFont& ui_font();
void apply_ui_font(QWidget* control);
// The font for the window and every descendant, at any depth.
void apply_ui_font_to_children(QWidget* window);

// Gives the control a tooltip (GBK text). Returns the control, or null when an argument
// is missing.
QWidget* add_tooltip(QWidget* control, std::string_view gbk_text);

// 1 checked, 0 unchecked.
int button_get_check(const QAbstractButton* box);
void button_set_check(QAbstractButton* box, int state);
