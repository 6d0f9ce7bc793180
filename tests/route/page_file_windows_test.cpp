// The page's file on Windows: a replaced page keeps the earlier page's access list and
// attributes; a new page gets the folder's, as any new file does.
#include "route/map_page.hpp"
#include "map_page_fixtures.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using map_page_test::entries_of;
using map_page_test::sample_route;

// The file's DACL in SDDL, with its protection and inheritance flags.
std::string access_list(const fs::path& file) {
  DWORD needed = 0;
  GetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::vector<unsigned char> descriptor(needed);
  if (needed == 0 ||
      !GetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed)) {
    ADD_FAILURE() << "GetFileSecurityW failed with " << GetLastError();
    return "";
  }
  LPSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.data(), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text, nullptr)) {
    ADD_FAILURE() << "ConvertSecurityDescriptorToStringSecurityDescriptorA failed with " << GetLastError();
    return "";
  }
  std::string result(text);
  LocalFree(text);
  return result;
}

// This process's user as an SDDL SID.
std::string my_sid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD needed = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::vector<unsigned char> user(needed);
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, user.data(), needed, &needed));
  CloseHandle(token);
  LPSTR text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text));
  std::string sid = text != nullptr ? text : "";
  LocalFree(text);
  return sid;
}

void set_access_list(const fs::path& file, const std::string& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                   nullptr))
      << sddl << ": " << GetLastError();
  EXPECT_TRUE(SetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, descriptor)) << GetLastError();
  LocalFree(descriptor);
}

constexpr DWORD shown_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Under Wine only what Unix mode bits hold comes back (this user's and everyone's
// rights; no protection flag, no groups' entries: tests/wine-limits/file_access_list.c),
// so there the rows differ by those and by the attributes.
TEST(PageFile, AReplacedPageKeepsTheEarlierPagesAccessListAndAttributes) {
  struct Row {
    const char* name;
    std::string access; // SDDL with "ME" for this user; empty: as the folder gives it
    DWORD attributes;
  };
  const std::vector<Row> rows = {
      {"only this user, inheritance off", "D:P(A;;FA;;;ME)", 0},
      {"this user, and everyone may read", "D:P(A;;FA;;;ME)(A;;FR;;;WD)", 0},
      {"this user and administrators, hidden", "D:P(A;;FA;;;ME)(A;;FA;;;BA)", FILE_ATTRIBUTE_HIDDEN},
      {"hidden and system, the folder's access list", "", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
  };
  const std::string me = my_sid();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    support::TempFolder folder;
    const fs::path page = folder / "travel_route.html";
    support::write_file(page, "earlier");
    if (!row.access.empty()) {
      std::string sddl = row.access;
      for (std::size_t at = sddl.find("ME"); at != std::string::npos; at = sddl.find("ME", at)) {
        sddl.replace(at, 2, me);
      }
      set_access_list(page, sddl);
    }
    if (row.attributes != 0) {
      ASSERT_TRUE(SetFileAttributesW(page.c_str(), row.attributes)) << GetLastError();
    }
    const std::string earlier_access = access_list(page);
    const DWORD earlier_attributes = GetFileAttributesW(page.c_str()) & shown_attributes;
    ASSERT_EQ(earlier_attributes, row.attributes) << "the attributes did not stick";

    route::write_map_page(sample_route(), folder.path());
    EXPECT_TRUE(support::read_file(page) == route::render_map_page(sample_route())) << "not the new page";
    EXPECT_EQ(access_list(page), earlier_access);
    EXPECT_EQ(GetFileAttributesW(page.c_str()) & shown_attributes, earlier_attributes);
    EXPECT_EQ(entries_of(folder.path()), (std::set<std::string>{"travel_route.html"}));
  }
}

TEST(PageFile, ANewPageGetsTheAccessListOfAnyNewFileInItsFolder) {
  support::TempFolder folder;
  support::write_file(folder / "any_new_file", "x");
  const fs::path page = route::write_map_page(sample_route(), folder.path()).map_path;
  EXPECT_EQ(access_list(page), access_list(folder / "any_new_file"));
  EXPECT_EQ(GetFileAttributesW(page.c_str()) & shown_attributes, 0U);
}

} // namespace
