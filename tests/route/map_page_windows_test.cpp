// The page's file on Windows: a page held open elsewhere, drive paths, UTF-16 names.
#include "route/errors.hpp"
#include "route/map_page.hpp"
#include "route/path_text.hpp"
#include "map_page_fixtures.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using map_page_test::entries_of;
using map_page_test::sample_route;

const std::string fffd = "\xEF\xBF\xBD";

// Holds a file open as an editor or a browser does: others may read and write it,
// but not delete or rename it.
class HeldOpen {
public:
  explicit HeldOpen(const fs::path& file)
      : handle_(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  ~HeldOpen() { CloseHandle(handle_); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

private:
  HANDLE handle_;
};

TEST(MapPage, PageOpenInAnotherProgramStaysAndTheErrorNamesIt) {
  support::TempFolder folder;
  const fs::path page = folder / "travel_route.html";
  support::write_file(page, "an earlier page");
  {
    HeldOpen other_program(page);
    try {
      route::write_map_page(sample_route(), folder.path());
      ADD_FAILURE() << "no PageError";
    } catch (const route::PageError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(page.string() + ": cannot replace the page: it is open in another program", 0), 0U)
          << message;
    }
  }
  EXPECT_EQ(support::read_file(page), "an earlier page");
  EXPECT_EQ(entries_of(folder.path()), (std::set<std::string>{"travel_route.html"}));
  // Once the other program lets go, the page is replaced.
  route::write_map_page(sample_route(), folder.path());
  EXPECT_EQ(support::read_file(page), route::render_map_page(sample_route()));
}

TEST(MapPage, PageIsWrittenAsBytesWithoutLineEndingTranslation) {
  support::TempFolder folder;
  const fs::path page = route::write_map_page(sample_route(), folder.path()).map_path;
  const std::string written = support::read_file(page);
  EXPECT_EQ(written, route::render_map_page(sample_route()));
  EXPECT_EQ(written.find('\r'), std::string::npos);
}

TEST(MapPage, UnwritableFolderThrowsPageErrorNamingThePage) {
  support::TempFolder base;
  support::write_file(base / "plain_file", "x");
  struct Row {
    std::string name;
    fs::path folder;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"missing folder", base / "missing", "No such file or directory"},
      {"folder inside a missing folder", base / "missing" / "deeper", "No such file or directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      route::write_map_page(sample_route(), row.folder);
      ADD_FAILURE() << "no PageError";
    } catch (const route::PageError& e) {
      EXPECT_EQ(std::string(e.what()), (row.folder / "travel_route.html").string() + ": " + row.reason);
    }
  }
  EXPECT_EQ(entries_of(base.path()), (std::set<std::string>{"plain_file"}));
}

TEST(MapPage, PathIsTheFolderJoinedWithThePageName) {
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"C:\\Users\\x\\trip", L"C:\\Users\\x\\trip\\travel_route.html"},
      {L"C:\\Users\\x\\trip\\", L"C:\\Users\\x\\trip\\travel_route.html"},
      {L"C:\\", L"C:\\travel_route.html"},
      {L"relative", L"relative\\travel_route.html"},
      {L"", L"travel_route.html"},
      {L"D:\\Fotos Z\u00FCrich \u6771\u4EAC", L"D:\\Fotos Z\u00FCrich \u6771\u4EAC\\travel_route.html"},
  };
  for (const auto& [folder, expected] : cases) {
    SCOPED_TRACE(route::path_text(folder));
    EXPECT_EQ(route::map_path_for(folder).native(), expected);
  }
}

// A lone surrogate cannot be UTF-8: the message shows U+FFFD in its place. Writing
// into such a folder is left to the POSIX file's folder that is not UTF-8: Wine
// cannot create a name with a lone surrogate (tests/wine-limits/lone_surrogate_name.c).
TEST(MapPage, FolderNameWithALoneSurrogateIsShownWithAReplacementCharacter) {
  support::TempFolder base;
  const fs::path folder = base.path() / std::wstring(L"caf\xD800") / "missing";
  try {
    route::write_map_page(sample_route(), folder);
    ADD_FAILURE() << "no PageError";
  } catch (const route::PageError& e) {
    EXPECT_EQ(std::string(e.what()), base.path().string() + "\\caf" + fffd +
                                         "\\missing\\travel_route.html: No such file or directory");
  }
}

} // namespace
