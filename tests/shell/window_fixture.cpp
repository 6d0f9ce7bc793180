/*
 * Builds the test harness around the program's real main window. SetUp points Tk at the test
 * display, makes browser starts leave records in a folder owned by the test, starts the
 * interpreter and the window, and then replaces tk_chooseDirectory and tk_messageBox with procs
 * that append their arguments to global lists. Helpers drive the window through Tcl and read back
 * those lists, widget state and the browser records. StderrCapture sends file descriptor 2 to a
 * temporary file until finish is called or the capture is destroyed.
 */
#include "window_fixture.hpp"
#include "window_fixture_platform.hpp"

#include "shell/folder_run.hpp"
#include "shell/main_window.hpp"
#include "shell/tcl_interp.hpp"
#include "support/photo_fixtures.hpp"
#include "support/tcl_values.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace shell_test {

namespace {

// Converts a global list of lists, as built by the recorders' lappend, into nested strings;
// get_global throws if the variable is missing.
std::vector<std::vector<std::string>> recorded_calls(Tcl_Interp* interp, const char* variable) {
  std::vector<std::vector<std::string>> calls;
  for (const auto& call : support::list_elements(interp, support::get_global(interp, variable))) {
    std::vector<std::string> words;
    for (const auto& word : support::list_elements(interp, call)) {
      words.push_back(support::text_of(word));
    }
    calls.push_back(std::move(words));
  }
  return calls;
}

// Under CTest the display is the fixture's (scripts/with-xvfb.sh --start), its number in a file;
// run by hand, a test uses the DISPLAY it is given.
void use_test_display() {
  const char* file = std::getenv("ORVELLA_TEST_DISPLAY_FILE");
  if (file == nullptr) {
    return;
  }
  std::ifstream in(file);
  std::string number;
  // Only digits are accepted, and ":" is put in front of them, so "99" gives DISPLAY=:99; an empty
  // file fails the read and throws.
  if (!(in >> number) || number.find_first_not_of("0123456789") != std::string::npos) {
    throw std::runtime_error(std::string("no display number in ") + file +
                             " (ORVELLA_TEST_DISPLAY_FILE): the CTest fixture display_start did not run");
  }
  set_environment("DISPLAY", (":" + number).c_str());
}

// The complete records of browser starts in `log`, in the order the starts were made:
// the stand-ins name them call.NNNNNN, numbered as they come.
std::vector<std::filesystem::path> browser_records(const std::filesystem::path& log) {
  std::vector<std::filesystem::path> records;
  for (const auto& entry : std::filesystem::directory_iterator(log)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("call.") && entry.path().extension() != ".part") {
      records.push_back(entry.path());
    }
  }
  // The numbers are zero-padded to six digits, so sorting the paths as text follows the order of
  // the starts.
  std::sort(records.begin(), records.end());
  return records;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

} // namespace

StderrCapture::StderrCapture() {
  // Flushing first sends text that was written earlier to the real stderr and keeps it out of the
  // capture.
  std::fflush(stderr);
  saved_fd_ = redirect_stderr_to(folder_ / "stderr");
}

StderrCapture::~StderrCapture() {
  // finish sets saved_fd_ to -1, so a capture that has already finished is not restored a second
  // time.
  if (saved_fd_ >= 0) {
    finish();
  }
}

std::string StderrCapture::finish() {
  std::fflush(stderr);
  restore_stderr(saved_fd_);
  saved_fd_ = -1;
  return support::read_file(folder_ / "stderr");
}

std::filesystem::path utf8_path(const std::filesystem::path& base, std::string_view name) {
  // Reinterpreting the bytes as char8_t makes the path constructor read them as UTF-8 instead of
  // the native narrow encoding.
  return base / std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

void write_photo(const std::filesystem::path& file, const std::string& latitude,
                 const std::string& longitude, const std::string& date_time) {
  auto tags = support::camera_tags(latitude, "N", longitude, "E", date_time);
  if (date_time.empty()) {
    tags = support::without(tags, "Exif.Photo.DateTimeOriginal");
  }
  support::write_jpeg(file, tags);
}

void write_png_photo(const std::filesystem::path& file, const std::string& latitude,
                     const std::string& longitude, const std::string& date_time) {
  auto tags = support::camera_tags(latitude, "N", longitude, "E", date_time);
  if (date_time.empty()) {
    tags = support::without(tags, "Exif.Photo.DateTimeOriginal");
  }
  support::write_png(file, tags);
}

void WindowTest::SetUp() {
  use_test_display();
  record_browser_calls_in(browser_log_.path());
  shell::start_interp("shell_test");
  shell::build_main_window(shell::select_folder);
  // While a test runs, neither dialog opens: each replacement appends its argument list and
  // returns at once, the chooser with chosen_folder and the box with ok.
  tcl({"proc", "tk_chooseDirectory", "args",
       "lappend ::recorded_chooser_calls $args; return $::chosen_folder"});
  tcl({"proc", "tk_messageBox", "args", "lappend ::recorded_message_boxes $args; return ok"});
  // Both lists start empty so they can be read before any call, and an unplanned chooser call
  // returns "", which counts as a cancel.
  shell::set_global(interp(), "recorded_chooser_calls", "");
  shell::set_global(interp(), "recorded_message_boxes", "");
  chooser_returns("");
  tcl({"update"});
}

void WindowTest::TearDown() { shell::stop_interp(); }

Tcl_Interp* WindowTest::interp() const { return shell::program_interp_or_throw(); }

std::string WindowTest::tcl(std::initializer_list<shell::TclWord> words) const {
  return shell::call(interp(), words);
}

void WindowTest::chooser_returns(const std::string& folder) const {
  shell::set_global(interp(), "chosen_folder", folder);
}

std::string WindowTest::press_choose_folder() const {
  // The pointer enters before the press and leaves after the release, as in a real click, so the
  // button's bindings see a whole click.
  StderrCapture errors;
  tcl({"event", "generate", ".choose_button", "<Enter>"});
  tcl({"event", "generate", ".choose_button", "<ButtonPress-1>"});
  tcl({"event", "generate", ".choose_button", "<ButtonRelease-1>"});
  tcl({"event", "generate", ".choose_button", "<Leave>"});
  tcl({"update"});
  return errors.finish();
}

// end-1c leaves out the newline that a text widget always keeps at its end.
std::string WindowTest::console_text() const { return tcl({".console_output", "get", "1.0", "end-1c"}); }

std::string WindowTest::progress_maximum() const { return tcl({".progress_bar", "cget", "-maximum"}); }

std::string WindowTest::progress_value() const { return tcl({".progress_bar", "cget", "-value"}); }

std::vector<std::vector<std::string>> WindowTest::chooser_calls() const {
  return recorded_calls(interp(), "recorded_chooser_calls");
}

std::vector<std::vector<std::string>> WindowTest::message_boxes() const {
  return recorded_calls(interp(), "recorded_message_boxes");
}

std::vector<std::vector<std::string>> WindowTest::browser_calls(std::size_t expected) const {
  // The launcher does not wait for the browser, so its record may come a little later:
  // first the expected ones, then, for as long as a browser takes to start, one more,
  // which must not come. Without that second wait "no browser" would always hold.
  const auto wait_for = [this](std::size_t count, std::chrono::steady_clock::duration bound) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (browser_records(browser_log_.path()).size() < count && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  wait_for(expected, std::chrono::seconds(30));
  // With an expected count of 2, this waits until a third record appears or browser_start_bound
  // runs out, so an extra start shows up in the result.
  wait_for(expected + 1, browser_start_bound);
  std::vector<std::vector<std::string>> calls;
  for (const auto& record : browser_records(browser_log_.path())) {
    calls.push_back(lines_of(support::read_file(record)));
  }
  return calls;
}

} // namespace shell_test
