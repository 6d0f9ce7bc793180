/*
 * Checks the Tk main window that the WindowTest fixture sets up, by running Tcl commands through
 * tcl() and comparing the strings they return. The tests cover the widget list and its packing
 * order, each widget's class and options, and the exact pack settings. They also check the help
 * text and empty console at start, that extra window space goes only to the console, and that a
 * failing callback is reported on standard error. console_text() and StderrCapture come with the
 * fixture's header.
 */
#include "shell/main_window.hpp"
#include "window_fixture.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace shell_test {
namespace {

using ShellMainWindow = WindowTest;

// getline adds no empty last piece, so "a\n\nb\n" gives {"a", "", "b"}: a final newline does not
// add a line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST_F(ShellMainWindow, CreatesTheTenWidgetsInPackingOrder) {
  // Lists the children of "." in the order they were packed. That order decides placement, so
  // moving a pack call changes the layout even when the options stay the same.
  EXPECT_EQ(tcl({"pack", "slaves", "."}),
            ".heading .information .folder_label .choose_button .progress_bar_label .progress_bar "
            ".console_output_label .console_output .scrollbar .status_bar");
  EXPECT_EQ(tcl({"wm", "title", "."}), "Orvella");
}

TEST_F(ShellMainWindow, WidgetsHaveTheirKindsAndSettings) {
  struct Row {
    const char* widget;
    const char* option; // "class" for the widget's kind
    const char* expected;
  };
  // cget returns an option in Tk's own text form, so each expected value must match that form
  // exactly. "TProgressbar" is the ttk class name, which shows the bar is a themed widget.
  const Row rows[] = {
      {".heading", "class", "Label"},
      {".heading", "-text", "Orvella"},
      {".heading", "-font", "Helvetica 16 bold"},
      {".information", "class", "Text"},
      {".information", "-height", "22"},
      {".information", "-wrap", "word"},
      {".information", "-borderwidth", "2"},
      {".information", "-background", "lightgray"},
      {".information", "-state", "normal"},
      {".folder_label", "class", "Label"},
      {".folder_label", "-text", "Select the folder containing the images"},
      {".choose_button", "class", "Button"},
      {".choose_button", "-text", "Choose Folder"},
      {".choose_button", "-command", "select_folder"},
      {".progress_bar_label", "class", "Label"},
      {".progress_bar_label", "-text", "Progress:"},
      {".progress_bar", "class", "TProgressbar"},
      {".progress_bar", "-orient", "horizontal"},
      {".progress_bar", "-length", "400"},
      {".progress_bar", "-mode", "determinate"},
      {".progress_bar", "-maximum", "100"},
      {".progress_bar", "-value", "0"},
      {".console_output_label", "class", "Label"},
      {".console_output_label", "-text", "Console Output:"},
      {".console_output", "class", "Text"},
      {".console_output", "-height", "10"},
      {".console_output", "-wrap", "word"},
      {".console_output", "-state", "normal"},
      {".console_output", "-yscrollcommand", ".scrollbar set"},
      {".scrollbar", "class", "Scrollbar"},
      {".scrollbar", "-orient", "vertical"},
      {".scrollbar", "-command", ".console_output yview"},
      {".status_bar", "class", "Label"},
      {".status_bar", "-text", "Version 1.0"},
      {".status_bar", "-borderwidth", "1"},
      {".status_bar", "-anchor", "w"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.widget) + " " + row.option);
    const std::string option = row.option;
    const std::string actual =
        option == "class" ? tcl({"winfo", "class", row.widget}) : tcl({row.widget, "cget", row.option});
    EXPECT_EQ(actual, row.expected);
  }
}

TEST_F(ShellMainWindow, PacksEachWidgetAsTheLayoutNeeds) {
  struct Row {
    const char* widget;
    const char* expected;
  };
  // pack info prints every option in a fixed order, defaults included, so any change to the
  // packing shows up in this string.
  const Row rows[] = {
      {".heading", "-in . -anchor center -expand 0 -fill none -ipadx 0 -ipady 0 -padx 0 -pady 5 -side top"},
      {".information", "-in . -anchor center -expand 0 -fill none -ipadx 0 -ipady 0 -padx 0 -pady 5 -side top"},
      {".folder_label", "-in . -anchor center -expand 0 -fill none -ipadx 0 -ipady 0 -padx 0 -pady 5 -side top"},
      {".choose_button", "-in . -anchor center -expand 0 -fill none -ipadx 0 -ipady 0 -padx 0 -pady 5 -side top"},
      {".progress_bar_label", "-in . -anchor w -expand 0 -fill none -ipadx 0 -ipady 0 -padx 0 -pady 0 -side top"},
      {".progress_bar", "-in . -anchor center -expand 0 -fill none -ipadx 0 -ipady 0 -padx 0 -pady 2 -side top"},
      {".console_output_label", "-in . -anchor w -expand 0 -fill none -ipadx 0 -ipady 0 -padx 0 -pady 5 -side top"},
      {".console_output", "-in . -anchor center -expand 1 -fill both -ipadx 0 -ipady 0 -padx 10 -pady 10 -side top"},
      {".scrollbar", "-in . -anchor center -expand 0 -fill y -ipadx 0 -ipady 0 -padx 0 -pady 0 -side right"},
      {".status_bar", "-in . -anchor center -expand 0 -fill x -ipadx 0 -ipady 0 -padx 0 -pady 0 -side bottom"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.widget);
    EXPECT_EQ(tcl({"pack", "info", row.widget}), row.expected);
  }
}

TEST_F(ShellMainWindow, StartsWithTheHelpTextFromItsFirstLineAndAnEmptyConsole) {
  // "end-1c" leaves out the newline Tk always keeps after the last character, so `help` ends with
  // the text's own newline.
  const std::string help = tcl({".information", "get", "1.0", "end-1c"});
  EXPECT_EQ(help, shell::information_text);
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.back(), '\n');

  const auto lines = split_lines(help);
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], "This application generates an HTML file containing an OSM map from images "
                      "with location information.");
  EXPECT_EQ(lines[2], "1. Select ('Choose Folder') where the images are located (only for this route!).");
  EXPECT_EQ(lines[9], "8. Insert this HTML code in the Gutenberg HTML block:");
  EXPECT_EQ(lines[11], "<iframe src=\"https://www.example.com/wp-content/uploads/2024/06/travel_route.html\" "
                       "width=\"100%\" height=\"500\" frameborder=\"0\" style=\"border:0\" "
                       "allowfullscreen></iframe>");
  EXPECT_EQ(lines[13], "9. Replace the 'src=' URL with the copied URL from step 5.");
  EXPECT_EQ(lines[15], "10. View the article or preview to see the result.");
  for (const std::size_t empty : {1u, 10u, 12u, 14u}) {
    EXPECT_EQ(lines[empty], "") << "line " << empty + 1;
  }

  // A first yview fraction of 0.0 means the text is scrolled to the top.
  EXPECT_EQ(tcl({"lindex", tcl({".information", "yview"}), 0}), "0.0");
  EXPECT_EQ(console_text(), "");
}

// Only .console_output packs with -expand 1, so all the added height should go to it. Its width is
// the window width minus its -padx 10 on each side: for a requested width of 500, it becomes 500 +
// 100 - 20 = 580.
TEST_F(ShellMainWindow, ExtraHeightGoesToTheConsoleAreaOnly) {
  const int information_before = std::stoi(tcl({"winfo", "height", ".information"}));
  const int console_before = std::stoi(tcl({"winfo", "height", ".console_output"}));
  const int window_height = std::stoi(tcl({"winfo", "reqheight", "."}));
  const int window_width = std::stoi(tcl({"winfo", "reqwidth", "."}));

  tcl({"wm", "geometry", ".",
       std::to_string(window_width + 100) + "x" + std::to_string(window_height + 150)});
  // The new geometry only takes effect once pending events run. Without update, winfo would still
  // report the old sizes.
  tcl({"update"});

  EXPECT_EQ(std::stoi(tcl({"winfo", "height", ".information"})), information_before);
  EXPECT_EQ(std::stoi(tcl({"winfo", "height", ".console_output"})), console_before + 150);
  EXPECT_EQ(std::stoi(tcl({"winfo", "width", ".console_output"})), window_width + 100 - 20);
}

TEST_F(ShellMainWindow, ReportsAFailedCallbackOnStandardErrorWithoutADialog) {
  // Returns the handler Tcl calls for errors in callbacks that no caller catches, such as "after"
  // scripts and bindings.
  EXPECT_EQ(tcl({"interp", "bgerror", ""}), "orvella_report_failure");
  const std::string toplevels_before = tcl({"winfo", "children", "."});

  StderrCapture errors;
  // Run from the idle queue, the error has no caller and goes to the background handler. The
  // expected output shows the brackets printed as they are and the error code left out. The
  // unchanged children show that no dialog window was made.
  tcl({"after", "idle", "error {went wrong [here]} {} {SOME CODE}"});
  tcl({"update"});
  EXPECT_EQ(errors.finish(), "TclError: went wrong [here]\n");
  EXPECT_EQ(tcl({"winfo", "children", "."}), toplevels_before);
}

} // namespace
} // namespace shell_test
