#include "shell/map_handoff.hpp"

#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace shell_test {
namespace {

namespace fs = std::filesystem;

TEST(ShellMapAddress, ResolvesLinksAndEncodesOnlyWhatWouldChangeTheAddress) {
  struct Row {
    const char* name;
    const char* folder;
    const char* expected_tail;
  };
  // Only #, ? and % are escaped here, the last as %25, so "a%20b" becomes "a%2520b"; blanks,
  // brackets, & and the UTF-8 bytes stay as they are.
  const Row rows[] = {
      {"plain", "trip", "/trip/travel_route.html"},
      {"blanks stay", "my  trip ", "/my  trip /travel_route.html"},
      {"fragment mark", "Trip #3", "/Trip %233/travel_route.html"},
      {"query mark", "why?", "/why%3F/travel_route.html"},
      {"percent", "100% fun", "/100%25 fun/travel_route.html"},
      {"already escaped look", "a%20b", "/a%2520b/travel_route.html"},
      {"other characters stay", "caf\xC3\xA9 [x] &y", "/caf\xC3\xA9 [x] &y/travel_route.html"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    support::TempFolder work;
    const fs::path folder = work / row.folder;
    fs::create_directory(folder);
    support::write_file(folder / "travel_route.html", "page");
    // The expected prefix is canonicalized as well, so a link in the temporary folder's own path
    // resolves the same way on both sides.
    EXPECT_EQ(shell::map_address(folder / "travel_route.html"),
              "file://" + fs::canonical(work.path()).string() + row.expected_tail);
  }
}

TEST(ShellMapAddress, NamesTheFileBehindSymbolicLinks) {
  support::TempFolder work;
  fs::create_directory(work / "real");
  support::write_file(work / "real" / "travel_route.html", "page");
  fs::create_directory_symlink(work / "real", work / "folder link");
  fs::create_symlink(work / "real" / "travel_route.html", work / "real" / "page link.html");
  const std::string expected = "file://" + fs::canonical(work.path()).string() + "/real/travel_route.html";

  EXPECT_EQ(shell::map_address(work / "folder link" / "travel_route.html"), expected);
  EXPECT_EQ(shell::map_address(work / "real" / "page link.html"), expected);
  EXPECT_EQ(shell::map_address(work / "real" / ".." / "real" / "travel_route.html"), expected);
}

} // namespace
} // namespace shell_test
