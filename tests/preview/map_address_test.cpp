#include "preview/handoff.hpp"

#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace preview_test {
namespace {

namespace fs = std::filesystem;

// POSIX names are any bytes; Windows names are UTF-16, and only an administrator
// may make a symbolic link there.
constexpr bool names_are_native_bytes = std::is_same_v<fs::path::value_type, char>;
constexpr bool symbolic_links_for_everyone = names_are_native_bytes;

fs::path utf8_path(const fs::path& base, std::string_view name) {
  // The name's bytes go in as UTF-8, so the same row text names the same folder whether paths are
  // bytes or UTF-16.
  return base / fs::path(std::u8string(name.begin(), name.end()));
}

// "file://" and the absolute path with forward slashes: "file:///tmp/x", "file:///C:/Users/x".
std::string file_address_of(const fs::path& folder) {
  // canonical also resolves links in the temporary folder's own path, so the expected prefix
  // matches the path that map_address resolves.
  const std::string path = fs::canonical(folder).generic_string();
  return "file://" + std::string(path.starts_with('/') ? "" : "/") + path;
}

TEST(PreviewMapAddress, ResolvesLinksAndEncodesOnlyWhatWouldChangeTheAddress) {
  struct Row {
    const char* name;
    const char* folder;
    const char* expected_tail;
  };
  // A '%' is encoded as %25 even before hex digits, so "a%20b" becomes a%2520b and is not read
  // back as "a b".
  std::vector<Row> rows = {
      {"plain", "trip", "/trip/travel_route.html"},
      // Windows drops a blank at the end of a name.
      {"blanks stay", names_are_native_bytes ? "my  trip " : " my  trip",
       names_are_native_bytes ? "/my  trip /travel_route.html" : "/ my  trip/travel_route.html"},
      {"fragment mark", "Trip #3", "/Trip %233/travel_route.html"},
      {"percent", "100% fun", "/100%25 fun/travel_route.html"},
      {"already escaped look", "a%20b", "/a%2520b/travel_route.html"},
      {"other characters stay", "caf\xC3\xA9 [x] &y", "/caf\xC3\xA9 [x] &y/travel_route.html"},
  };
  // No Windows name holds a question mark.
  if (names_are_native_bytes) {
    rows.push_back({"query mark", "why?", "/why%3F/travel_route.html"});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh temporary folder per row keeps one row's folder from sharing a path with another's.
    support::TempFolder work;
    const fs::path folder = utf8_path(work.path(), row.folder);
    fs::create_directory(folder);
    support::write_file(folder / "travel_route.html", "page");
    EXPECT_EQ(preview::map_address(folder / "travel_route.html"), file_address_of(work.path()) + row.expected_tail);
  }
}

TEST(PreviewMapAddress, NamesTheFileBehindSymbolicLinks) {
  if (!symbolic_links_for_everyone) {
    GTEST_SKIP() << "only an administrator can make a symbolic link on Windows";
  }
  support::TempFolder work;
  fs::create_directory(work / "real");
  support::write_file(work / "real" / "travel_route.html", "page");
  // Three ways to reach the same file: through a linked folder, through a linked file, and through
  // a ".." segment. Each must give the real folder's address.
  fs::create_directory_symlink(work / "real", work / "folder link");
  fs::create_symlink(work / "real" / "travel_route.html", work / "real" / "page link.html");
  const std::string expected = file_address_of(work.path()) + "/real/travel_route.html";

  EXPECT_EQ(preview::map_address(work / "folder link" / "travel_route.html"), expected);
  EXPECT_EQ(preview::map_address(work / "real" / "page link.html"), expected);
  EXPECT_EQ(preview::map_address(work / "real" / ".." / "real" / "travel_route.html"), expected);
}

} // namespace
} // namespace preview_test
