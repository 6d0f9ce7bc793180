// The page's file on POSIX: errno texts, the file size limit, the umask, the kept permissions, byte names.
#include "route/errors.hpp"
#include "route/map_page.hpp"
#include "map_page_fixtures.hpp"
#include "umask_posix.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using route::Route;

using map_page_test::entries_of;
using map_page_test::sample_route;
using map_page_test::Umask;

// Lowers this process's file size limit so that writes past `bytes` fail with EFBIG
// (root ignores permissions, not this limit).
class FileSizeLimit {
public:
  // Saves the current limit so the destructor can put it back. It also ignores SIGXFSZ, whose
  // default action ends the process; with the signal ignored, a write past the limit fails with
  // EFBIG instead.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }
  // Restores the saved limit and the earlier SIGXFSZ handler, so later tests in the same process
  // can again write files of any size.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  // Copies are refused, because each copy's destructor would restore the same saved state a second
  // time.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

// The rendered page is far larger than 4096 bytes, so writing it fails. The error must name the
// page itself rather than any temporary file, and the earlier content must survive untouched.
TEST(MapPage, FailedWriteKeepsTheEarlierPageAndLeavesNoTempFile) {
  support::TempFolder folder;
  const fs::path page = folder / "travel_route.html";
  support::write_file(page, "an earlier page");
  {
    // Kept inside a block so the limit is lifted before the page is read back below.
    FileSizeLimit limit(4096);
    try {
      route::write_map_page(sample_route(), folder.path());
      ADD_FAILURE() << "no PageError";
    } catch (const route::PageError& e) {
      EXPECT_EQ(std::string(e.what()), page.string() + ": " + std::strerror(EFBIG));
    }
  }
  EXPECT_EQ(support::read_file(page), "an earlier page");
  // Only the page remains, so the partial temporary file was removed.
  EXPECT_EQ(entries_of(folder.path()), (std::set<std::string>{"travel_route.html"}));
}

struct UnwritableCase {
  std::string name;
  fs::path folder;
  int error;
};

// Both missing levels give ENOENT, and a regular file in place of the folder gives ENOTDIR. In
// each case the message names the page path inside the given folder, whichever component failed.
TEST(MapPage, UnwritableFolderThrowsPageErrorNamingThePage) {
  support::TempFolder base;
  support::write_file(base / "plain_file", "x");
  const std::vector<UnwritableCase> cases = {
      {"missing folder", base / "missing", ENOENT},
      {"folder inside a missing folder", base / "missing" / "deeper", ENOENT},
      {"a regular file, not a folder", base / "plain_file", ENOTDIR},
  };
  for (const UnwritableCase& row : cases) {
    SCOPED_TRACE(row.name);
    try {
      route::write_map_page(sample_route(), row.folder);
      ADD_FAILURE() << "no PageError";
    } catch (const route::PageError& e) {
      EXPECT_EQ(std::string(e.what()),
                (row.folder / "travel_route.html").string() + ": " + std::strerror(row.error));
    }
  }
  // Nothing besides the plain file appears in the base, so no folder was created along the way.
  EXPECT_EQ(entries_of(base.path()), (std::set<std::string>{"plain_file"}));
}

TEST(MapPage, GetsThePermissionsOfAnOrdinaryNewFile) {
  // The expected mode is 0666 with the umask's bits cleared: 0666 & ~022 = 0644, and 0666 & ~077 =
  // 0600.
  const std::vector<std::pair<mode_t, fs::perms>> cases = {
      {022, fs::perms(0644)}, {077, fs::perms(0600)}, {002, fs::perms(0664)}, {0, fs::perms(0666)}};
  for (const auto& [mask, expected] : cases) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    support::TempFolder folder;
    Umask umask(mask);
    const fs::path page = route::write_map_page(sample_route(), folder.path()).map_path;
    EXPECT_EQ(fs::status(page).permissions(), expected);
  }
}

// An existing page's mode wins over the umask, so 0640 under umask 077 stays 0640 rather than
// becoming 0600. The set-id and sticky bits are dropped, so 07755 becomes 0755.
TEST(MapPage, AReplacedPageOfOurOwnKeepsItsPermissions) {
  struct Row {
    const char* name;
    mode_t earlier;
    mode_t mask;
    mode_t expected;
  };
  const Row rows[] = {
      {"made private", 0600, 022, 0600},
      {"group-readable under a strict umask", 0640, 077, 0640},
      {"open to all under the usual umask", 0666, 022, 0666},
      {"read-only", 0444, 022, 0444},
      {"set-id and sticky bits dropped", 07755, 022, 0755},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    support::TempFolder folder;
    const fs::path earlier = folder / "travel_route.html";
    support::write_file(earlier, "earlier");
    ASSERT_EQ(::chmod(earlier.c_str(), row.earlier), 0);
    Umask umask(row.mask);
    const fs::path page = route::write_map_page(sample_route(), folder.path()).map_path;
    struct stat now {};
    ASSERT_EQ(::stat(page.c_str(), &now), 0);
    // Masking with 07777 drops the file type bits but keeps the set-id and sticky bits, so a
    // special bit that was kept would fail here. On failure the actual mode prints in octal.
    EXPECT_EQ(now.st_mode & 07777, row.expected) << std::oct << (now.st_mode & 07777);
    // Shows the file was really rewritten, not merely left in place with its old mode.
    EXPECT_NE(support::read_file(page), "earlier");
  }
  // Whose the replaced page is, and its group: shared_folder_posix_test.cpp.
}

TEST(MapPage, PathIsTheFolderJoinedWithThePageName) {
  // A trailing slash gives no doubled separator, and an empty folder gives the bare page name. A
  // name whose bytes are not valid UTF-8 passes through byte for byte, and native() is compared so
  // that no encoding conversion hides a change.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/user/trip", "/home/user/trip/travel_route.html"},
      {"/home/user/trip/", "/home/user/trip/travel_route.html"},
      {"/", "/travel_route.html"},
      {"relative", "relative/travel_route.html"},
      {"", "travel_route.html"},
      {"/photos/caf\xe9 \xff", "/photos/caf\xe9 \xff/travel_route.html"},
  };
  for (const auto& [folder, expected] : cases) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(route::map_path_for(folder).native(), expected);
  }
}

TEST(MapPage, WritesIntoAFolderWhoseNameIsNotUtf8) {
  support::TempFolder base;
  const fs::path folder = base.path() / "caf\xe9";
  fs::create_directory(folder);
  const fs::path page = route::write_map_page(sample_route(), folder).map_path;
  // Comparing native() strings checks the exact bytes, so any re-encoding of the folder name on
  // the way to the file would show.
  EXPECT_EQ(page.native(), base.path().native() + "/caf\xe9/travel_route.html");
  EXPECT_TRUE(fs::is_regular_file(page));
}

} // namespace
