#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace shell {

// Path names of the main window's widgets.
namespace widget {
inline constexpr const char* root = ".";
inline constexpr const char* heading = ".heading";
inline constexpr const char* information = ".information";
inline constexpr const char* folder_label = ".folder_label";
inline constexpr const char* choose_button = ".choose_button";
inline constexpr const char* progress_bar_label = ".progress_bar_label";
inline constexpr const char* progress_bar = ".progress_bar";
inline constexpr const char* console_output_label = ".console_output_label";
inline constexpr const char* console_output = ".console_output";
inline constexpr const char* scrollbar = ".scrollbar";
inline constexpr const char* status_bar = ".status_bar";
} // namespace widget

// The help text shown in the `information` area, ending with a newline.
extern const std::string_view information_text;

// Builds the main window's ten widgets in the program's interpreter, in order, packs
// them and fills in the help text; registers `button_command` as the Tcl command
// `select_folder`, which the button runs, and reports failed callbacks on standard
// error. Throws TclError.
void build_main_window(std::function<void()> button_command);

// What the folder run and the hand-off do to the window.

// Appends `text` and a newline at the end of the console area and scrolls to it.
void append_console_line(std::string_view text);
void set_progress_maximum(std::size_t maximum);
void set_progress_value(std::size_t value);
// Lets Tk carry out pending redraws and geometry changes; handles no input.
void redraw_pending();
// Tk's directory chooser with its default options: the folder as UTF-8, empty when cancelled.
std::string choose_folder();
// A modal information box with one OK button; returns when it is closed.
void show_information_box(std::string_view title, std::string_view message);

} // namespace shell
