#pragma once

#include "shell/tcl_call.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace shell_test {

// Collects what is written to file descriptor 2 while it lives.
class StderrCapture {
public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Restores the real stderr and gives what was written.
  std::string finish();

private:
  support::TempFolder folder_;
  int saved_fd_ = -1;
};

// A GPS-tagged JPEG; `date_time` empty leaves out the capture time.
void write_photo(const std::filesystem::path& file, const std::string& latitude,
                 const std::string& longitude, const std::string& date_time);
// The same as a PNG.
void write_png_photo(const std::filesystem::path& file, const std::string& latitude,
                     const std::string& longitude, const std::string& date_time);

// True where a file name is any bytes (POSIX); false where it is UTF-16 (Windows).
extern const bool names_are_native_bytes;

// `base` / the name given as UTF-8, whatever the platform's native form of names.
std::filesystem::path utf8_path(const std::filesystem::path& base, std::string_view name);

// True where a folder lists its entries in name order whatever their creation order
// (NTFS, and Wine on any file system).
extern const bool folders_list_in_name_order;

// False where making a symbolic link takes an administrator (Windows).
extern const bool symbolic_links_for_everyone;

// A Tcl command prefix for `exec` that prints the word after it: `echo`, or cmd's own.
extern const char* const echo_command;

// Sets (or, with nullptr, removes) a variable of this process's environment.
void set_environment(const char* name, const char* value);

// True once every child process this process started has ended (and on POSIX been
// reaped); waits a little for a browser stand-in that is just finishing.
bool no_children_left();

// While it lives, a browser start finds no browser to start.
class NoBrowserAvailable {
public:
  NoBrowserAvailable();
  ~NoBrowserAvailable();
  NoBrowserAvailable(const NoBrowserAvailable&) = delete;
  NoBrowserAvailable& operator=(const NoBrowserAvailable&) = delete;

private:
  support::TempFolder empty_;
  std::string saved_;
};

// Entry names of `folder` in the order the file system lists them (UTF-8 on Windows).
std::vector<std::string> listing_order(const std::filesystem::path& folder);

// The program's real window in this process, with Tk's chooser and message box
// replaced by recorders, and each browser start recorded with its arguments.
class WindowTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  Tcl_Interp* interp() const;
  std::string tcl(std::initializer_list<shell::TclWord> words) const;

  // What the chooser gives on its next call; "" is a cancel.
  void chooser_returns(const std::string& folder) const;
  // Presses "Choose Folder" with the mouse as Tk sees it, waits until the
  // window is idle again, and gives what the program wrote to stderr meanwhile.
  std::string press_choose_folder() const;

  std::string console_text() const;
  std::string progress_maximum() const;
  std::string progress_value() const;
  // The arguments of each chooser call so far.
  std::vector<std::vector<std::string>> chooser_calls() const;
  // The arguments of each message box so far.
  std::vector<std::vector<std::string>> message_boxes() const;
  // The arguments of each browser start, once `expected` of them have arrived (or
  // after a generous wait, with what arrived by then) and a browser_start_bound more
  // has passed, so that a start beyond those expected is among them too.
  std::vector<std::vector<std::string>> browser_calls(std::size_t expected) const;

private:
  support::TempFolder browser_log_;
};

} // namespace shell_test
