/*
 * Builds the Tk main window in the program's interpreter and offers the window actions the folder
 * run and the hand-off use. build_main_window must run first: it registers select_folder and the
 * failure report, sets the title and icons, creates and packs the widgets, then inserts the help
 * text. The other functions look up the interpreter on each call, throwing when there is none, and
 * address widgets by the path names in widget.
 */
#include "shell/main_window.hpp"

#include "shell/app_icon.hpp"
#include "shell/failure_report.hpp"
#include "shell/tcl_call.hpp"
#include "shell/tcl_interp.hpp"

#include <span>
#include <utility>

namespace shell {

// Inserted once at the start of the information area by build_main_window; the iframe line is the
// sample for step 8, whose src step 9 says to replace.
const std::string_view information_text =
    "This application generates an HTML file containing an OSM map from images with location "
    "information.\n"
    "\n"
    "1. Select ('Choose Folder') where the images are located (only for this route!).\n"
    "2. Wait for the application to finish the process.\n"
    "3. Your default browser will open with the map.\n"
    "4. Upload the HTML file to your WordPress Media Library.\n"
    "5. After uploading, choose 'Copy URL' in the WordPress Media Library.\n"
    "6. Open the blog article where you want to embed the map.\n"
    "7. Add an HTML Gutenberg block.\n"
    "8. Insert this HTML code in the Gutenberg HTML block:\n"
    "\n"
    "<iframe src=\"https://www.example.com/wp-content/uploads/2024/06/travel_route.html\" "
    "width=\"100%\" height=\"500\" frameborder=\"0\" style=\"border:0\" allowfullscreen></iframe>\n"
    "\n"
    "9. Replace the 'src=' URL with the copied URL from step 5.\n"
    "\n"
    "10. View the article or preview to see the result.\n";

namespace {

// A PNG file as a Tcl byte array, which `image create photo -data` takes as it is.
TclWord png_data(std::string_view png) {
  // Passing the PNG as a byte array keeps its bytes from being read as text.
  return ObjRef(Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(png.data()),
                                    static_cast<int>(png.size())));
}

} // namespace

void build_main_window(std::function<void()> button_command) {
  Tcl_Interp* interp = program_interp_or_throw();
  // The command takes ownership of button_command and accepts no arguments, so a button press runs
  // it with none.
  create_command(interp, "select_folder",
                 [button_command = std::move(button_command)](std::span<Tcl_Obj* const> args) {
                   expect_no_args("select_folder", args);
                   button_command();
                 });
  // Installed before any widget exists, so a failure in the button's callback is reported on
  // standard error instead of in Tk's dialog.
  install_failure_report(interp);

  call(interp, {"wm", "title", widget::root, "Orvella"});
  // Both photo images must exist before wm iconphoto names them; -default applies them to
  // toplevels created later as well.
  call(interp, {"image", "create", "photo", "orvella_icon_64", "-format", "png", "-data",
                png_data(app_icon_png_64())});
  call(interp, {"image", "create", "photo", "orvella_icon_32", "-format", "png", "-data",
                png_data(app_icon_png_32())});
  call(interp, {"wm", "iconphoto", widget::root, "-default", "orvella_icon_64", "orvella_icon_32"});

  call(interp, {"label", widget::heading, "-text", "Orvella", "-font", "Helvetica 16 bold"});
  call(interp, {"pack", widget::heading, "-pady", 5});

  call(interp, {"text", widget::information, "-height", 22, "-wrap", "word", "-borderwidth", 2,
                "-background", "lightgray"});
  call(interp, {"pack", widget::information, "-pady", 5});

  call(interp, {"label", widget::folder_label, "-text", "Select the folder containing the images"});
  call(interp, {"pack", widget::folder_label, "-pady", 5});

  call(interp, {"button", widget::choose_button, "-text", "Choose Folder", "-command", "select_folder"});
  call(interp, {"pack", widget::choose_button, "-pady", 5});

  call(interp, {"label", widget::progress_bar_label, "-text", "Progress:"});
  call(interp, {"pack", widget::progress_bar_label, "-anchor", "w"});

  // The maximum starts at 100; set_progress_maximum replaces it with the photo count when a run
  // begins.
  call(interp, {"ttk::progressbar", widget::progress_bar, "-orient", "horizontal", "-length", 400,
                "-mode", "determinate", "-maximum", 100, "-value", 0});
  call(interp, {"pack", widget::progress_bar, "-pady", 2});

  call(interp, {"label", widget::console_output_label, "-text", "Console Output:"});
  call(interp, {"pack", widget::console_output_label, "-pady", 5, "-anchor", "w"});

  call(interp, {"text", widget::console_output, "-height", 10, "-wrap", "word"});
  call(interp, {"pack", widget::console_output, "-pady", 10, "-padx", 10, "-fill", "both",
                "-expand", 1});

  // Links the scrollbar and the console both ways: moving the bar scrolls the text through yview,
  // and scrolling the text moves the bar through set.
  call(interp, {"scrollbar", widget::scrollbar, "-orient", "vertical", "-command",
                std::string(widget::console_output) + " yview"});
  call(interp, {widget::console_output, "configure", "-yscrollcommand",
                std::string(widget::scrollbar) + " set"});
  call(interp, {"pack", widget::scrollbar, "-side", "right", "-fill", "y"});

  call(interp, {"label", widget::status_bar, "-text", "Version 1.0", "-borderwidth", 1, "-anchor", "w"});
  call(interp, {"pack", widget::status_bar, "-side", "bottom", "-fill", "x"});

  // Index 1.0 is the start of the text, so the help text fills the empty area from the top.
  call(interp, {widget::information, "insert", "1.0", information_text});
}

void append_console_line(std::string_view text) {
  Tcl_Interp* interp = program_interp_or_throw();
  // The newline is added here, and see end then scrolls the new line into view.
  call(interp, {widget::console_output, "insert", "end", std::string(text) + "\n"});
  call(interp, {widget::console_output, "see", "end"});
}

void set_progress_maximum(std::size_t maximum) {
  // E.g. ten photos give a maximum of 10, so set_progress_value(10) fills the bar.
  call(program_interp_or_throw(), {widget::progress_bar, "configure", "-maximum", maximum});
}

void set_progress_value(std::size_t value) {
  call(program_interp_or_throw(), {widget::progress_bar, "configure", "-value", value});
}

// update idletasks runs only idle work such as redraws, so a button pressed during a run is not
// handled until it ends.
void redraw_pending() { call(program_interp_or_throw(), {"update", "idletasks"}); }

// tk_chooseDirectory returns an empty string on cancel, which select_folder treats as no choice.
std::string choose_folder() { return call(program_interp_or_throw(), {"tk_chooseDirectory"}); }

void show_information_box(std::string_view title, std::string_view message) {
  call(program_interp_or_throw(), {"tk_messageBox", "-icon", "info", "-type", "ok", "-title", title,
                          "-message", message});
}

} // namespace shell
