#include "window_fixture.hpp"

#include "shell/main_window.hpp"
#include "shell/tcl_interp.hpp"
#include "support/photo_fixtures.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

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

constexpr const char* browser_log_variable = "ORVELLA_TEST_BROWSER_LOG";

// Writes each call's arguments into a file of its own, renamed into place when complete.
constexpr const char* stand_in_browser = R"(#!/bin/sh
record="$ORVELLA_TEST_BROWSER_LOG/call.$$"
printf '%s\n' "$@" > "$record.part" && mv "$record.part" "$record"
)";

// The folder holding the stand-in `xdg-open`, put in front of PATH once per process.
void install_stand_in_browser() {
  static const auto folder = [] {
    auto bin = std::make_unique<support::TempFolder>();
    const auto script = bin->path() / "xdg-open";
    support::write_file(script, stand_in_browser);
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    const std::string search = bin->path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    setenv("PATH", search.c_str(), 1);
    return bin;
  }();
  (void)folder;
}

std::vector<std::vector<std::string>> recorded_calls(Tcl_Interp* interp, const char* variable) {
  std::vector<std::vector<std::string>> calls;
  for (const auto& call : shell::list_elements(interp, shell::get_global(interp, variable))) {
    std::vector<std::string> words;
    for (const auto& word : shell::list_elements(interp, call)) {
      words.push_back(shell::text_of(word));
    }
    calls.push_back(std::move(words));
  }
  return calls;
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
  std::fflush(stderr);
  const auto file = folder_ / "stderr";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    throw std::runtime_error("cannot open " + file.string());
  }
  saved_fd_ = dup(2);
  dup2(fd, 2);
  close(fd);
}

StderrCapture::~StderrCapture() {
  if (saved_fd_ >= 0) {
    finish();
  }
}

std::string StderrCapture::finish() {
  std::fflush(stderr);
  dup2(saved_fd_, 2);
  close(saved_fd_);
  saved_fd_ = -1;
  return support::read_file(folder_ / "stderr");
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

std::vector<std::string> listing_order(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    throw std::runtime_error("cannot list " + folder.string());
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  closedir(dir);
  return names;
}

void WindowTest::SetUp() {
  install_stand_in_browser();
  setenv(browser_log_variable, browser_log_.path().c_str(), 1);
  shell::start_interp("shell_test");
  shell::build_main_window();
  tcl({"proc", "tk_chooseDirectory", "args",
       "lappend ::recorded_chooser_calls $args; return $::chosen_folder"});
  tcl({"proc", "tk_messageBox", "args", "lappend ::recorded_message_boxes $args; return ok"});
  // Tk's own handler of failed callbacks would show this dialog; record it instead of waiting.
  tcl({"proc", "bgerror", "message", "lappend ::recorded_message_boxes [list bgerror $message]"});
  shell::set_global(interp(), "recorded_chooser_calls", "");
  shell::set_global(interp(), "recorded_message_boxes", "");
  chooser_returns("");
  tcl({"update"});
}

void WindowTest::TearDown() { shell::stop_interp(); }

Tcl_Interp* WindowTest::interp() const { return shell::program_interp(); }

std::string WindowTest::tcl(std::initializer_list<shell::TclWord> words) const {
  return shell::call(interp(), words);
}

void WindowTest::chooser_returns(const std::string& folder) const {
  shell::set_global(interp(), "chosen_folder", folder);
}

std::string WindowTest::press_choose_folder() const {
  StderrCapture errors;
  tcl({"event", "generate", ".choose_button", "<Enter>"});
  tcl({"event", "generate", ".choose_button", "<ButtonPress-1>"});
  tcl({"event", "generate", ".choose_button", "<ButtonRelease-1>"});
  tcl({"event", "generate", ".choose_button", "<Leave>"});
  tcl({"update"});
  return errors.finish();
}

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
  // The launcher does not wait for the browser, so its record may come a little later.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<std::filesystem::path> records;
  for (;;) {
    records.clear();
    for (const auto& entry : std::filesystem::directory_iterator(browser_log_.path())) {
      if (entry.path().extension() != ".part") {
        records.push_back(entry.path());
      }
    }
    if (records.size() >= expected || std::chrono::steady_clock::now() > give_up) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::sort(records.begin(), records.end());
  std::vector<std::vector<std::string>> calls;
  for (const auto& record : records) {
    calls.push_back(lines_of(support::read_file(record)));
  }
  return calls;
}

} // namespace shell_test
