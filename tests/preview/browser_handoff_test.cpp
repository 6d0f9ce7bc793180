// The preview with Debian's own browsers as the user's default browser: the real
// xdg-open and browser are handed the loopback address itself and fetch the page, and
// meanwhile no file another user could read in the temporary folders holds the token.
#include "preview_probe.hpp"

#include "preview/browser_launch.hpp"
#include "preview/handoff.hpp"
#include "route/map_page.hpp"
#include "route/route_assembly.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <tcl.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What can be read of a file, "" when nothing can (a process that has just ended).
std::string read_all(const fs::path& file) {
  std::string bytes;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return bytes;
  }
  char buffer[65536];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

std::vector<int> process_ids() {
  std::vector<int> ids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
      ids.push_back(std::stoi(name));
    }
  }
  return ids;
}

// Files under `roots` (up to 8 MB each) that any user can reach (every folder on the way searchable by
// others) and read, and that hold `secret`.
std::vector<std::string> open_files_holding(const std::string& secret, const std::set<fs::path>& roots) {
  std::vector<std::string> found;
  for (const fs::path& root : roots) {
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      struct stat info {};
      if (::lstat(it->path().c_str(), &info) != 0) {
        continue;
      }
      if (S_ISDIR(info.st_mode)) {
        if ((info.st_mode & S_IXOTH) == 0) {
          it.disable_recursion_pending();
        }
        continue;
      }
      if (S_ISREG(info.st_mode) && (info.st_mode & S_IROTH) != 0 && info.st_size < (8 << 20) &&
          read_all(it->path()).find(secret) != std::string::npos) {
        found.push_back(it->path().string());
      }
    }
  }
  return found;
}

// The processes started with `marker` in their environment: the browser and its helpers.
std::vector<int> processes_with(const std::string& marker) {
  std::vector<int> ids;
  for (const int id : process_ids()) {
    const std::string environment = read_all(fs::path("/proc") / std::to_string(id) / "environ");
    if (id != ::getpid() && environment.find(std::string("\0", 1) + marker + '\0') != std::string::npos) {
      ids.push_back(id);
    }
  }
  return ids;
}

void end_processes_with(const std::string& marker) {
  const auto give_up = Clock::now() + std::chrono::seconds(30);
  for (int signal = SIGTERM; !processes_with(marker).empty();) {
    for (const int id : processes_with(marker)) {
      ::kill(id, signal);
    }
    Tcl_Sleep(100);
    if (Clock::now() > give_up) {
      signal = SIGKILL;
    }
  }
}

struct Browser {
  const char* name;
  const char* desktop_file; // Debian's, overridden in the private data folder
  const char* program;
  // What this machine needs: no display of its own to draw on, and root (CI) has
  // no sandbox for Chromium.
  const char* flags;
};

class PreviewInTheDefaultBrowser : public ::testing::TestWithParam<Browser> {
protected:
  void SetUp() override {
    fs::permissions(home_.path(), fs::perms::owner_all);
    fs::permissions(runtime_.path(), fs::perms::owner_all);
    marker_ = "HOME=" + home_.path().string();
    // A desktop that names no desktop environment, as xdg-open's generic way
    // (mimeapps.list) is what every environment's own way comes back to.
    for (const char* name : {"BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "KDE_FULL_SESSION", "XDG_CONFIG_DIRS"}) {
      ::unsetenv(name);
    }
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / ".local" / "share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    // The browser's own temporary files (Chromium's profile lock folder, which it
    // leaves when it is ended by a signal) go where the test removes them.
    if (const char* tmpdir = std::getenv("TMPDIR")) {
      saved_tmpdir_ = tmpdir;
    }
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
    ::setenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share", 1);
    // The preview answers from Tcl's plain event loop, which needs Tcl set up once.
    static const bool tcl_ready = (Tcl_FindExecutable(nullptr), true);
    ASSERT_TRUE(tcl_ready);
  }

  void TearDown() override {
    end_processes_with(marker_);
    preview::stop_preview();
    if (saved_tmpdir_) {
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  support::TempFolder home_;
  support::TempFolder runtime_;
  support::TempFolder pages_;
  support::TempFolder temp_;
  std::optional<std::string> saved_tmpdir_;
  std::string marker_;
};

TEST_P(PreviewInTheDefaultBrowser, FetchesThePageFromTheAddressItIsHanded) {
  const Browser& browser = GetParam();
  ASSERT_TRUE(fs::exists(browser.program)) << browser.program << " is missing: scripts/install-deps.sh test";

  // The user's choice of browser, made as a user makes it.
  const fs::path applications = home_ / ".local" / "share" / "applications";
  fs::create_directories(applications);
  fs::create_directories(home_ / ".config");
  std::string desktop = read_all(fs::path("/usr/share/applications") / browser.desktop_file);
  ASSERT_FALSE(desktop.empty()) << "no " << browser.desktop_file;
  const std::string program = std::string("Exec=") + browser.program;
  for (std::size_t at = desktop.find(program); at != std::string::npos; at = desktop.find(program, at + 1)) {
    desktop.insert(at + program.size(), std::string(" ") + browser.flags);
  }
  support::write_file(applications / browser.desktop_file, desktop);
  const std::string choose = std::string("xdg-settings set default-web-browser ") + browser.desktop_file;
  ASSERT_EQ(std::system(choose.c_str()), 0) << choose;

  route::ImageData image_data = {{{48.1, 11.5}, {2024, 6, 15, 10, 0, 0}}, {{48.2, 11.6}, {2024, 6, 15, 11, 0, 0}}};
  route::WrittenPage page = route::write_map_page(route::assemble_route(image_data), pages_.path());
  const std::size_t sent_before = preview::preview_pages_sent();
  const std::string served = preview::handoff_address(std::move(page), nullptr);
  // http://127.A.B.C:PORT/TOKEN/travel_route.html
  const std::string token = served.substr(served.find('/', std::string_view("http://").size()) + 1, 32);
  ASSERT_EQ(token.size(), 32u) << served;
  preview::open_in_browser(served);

  const auto give_up = Clock::now() + std::chrono::seconds(180);
  while (preview::preview_pages_sent() == sent_before && Clock::now() < give_up) {
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0) {
    }
    Tcl_Sleep(5);
  }
  EXPECT_GT(preview::preview_pages_sent(), sent_before) << browser.name << " never asked the server for the page";
  EXPECT_FALSE(processes_with(marker_).empty()) << "no browser process is running";

  std::set<std::string> exposed;
  std::set<fs::path> temp_folders = {"/tmp", "/var/tmp", "/dev/shm", fs::temp_directory_path(), runtime_.path()};
  for (const std::string& found : open_files_holding(token, temp_folders)) {
    exposed.insert(found);
  }
  EXPECT_TRUE(exposed.empty()) << "the token is shown in " << ::testing::PrintToString(exposed);
}

INSTANTIATE_TEST_SUITE_P(
    DebianBrowsers, PreviewInTheDefaultBrowser,
    ::testing::Values(
        Browser{"Chromium", "chromium.desktop", "/usr/bin/chromium",
                "--no-sandbox --headless --disable-gpu --no-first-run --disable-background-networking "
                "--disable-component-update --disable-sync"},
        Browser{"Firefox ESR", "firefox-esr.desktop", "/usr/lib/firefox-esr/firefox-esr", "--headless"}),
    [](const ::testing::TestParamInfo<Browser>& param_info) {
      return std::string(param_info.param.name).starts_with("Chromium") ? "Chromium" : "FirefoxEsr";
    });

} // namespace
