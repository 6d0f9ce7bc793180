// The page's temporary file on POSIX: its mode before the route is in it, permission
// changes that the file system refuses, and a folder with a default ACL.
#include "route/errors.hpp"
#include "route/map_page.hpp"
#include "map_page_fixtures.hpp"
#include "umask_posix.hpp"
#include "refused_calls.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using map_page_test::entries_of;
using map_page_test::sample_route;
using map_page_test::Umask;
using route_test::Refusal;
using route_test::run_with_refused_calls;

mode_t mode_of(const fs::path& file) {
  struct stat now {};
  EXPECT_EQ(::lstat(file.c_str(), &now), 0) << file;
  return now.st_mode & 07777;
}

// Writes the page in a child process that is refused `refused`; "written" or the error.
std::string write_page_refused(const std::vector<Refusal>& refused, const fs::path& folder) {
  return run_with_refused_calls(refused, [&folder] {
    try {
      route::write_map_page(sample_route(), folder);
      return std::string("written");
    } catch (const route::PageError& e) {
      return std::string(e.what());
    }
  });
}

std::vector<Refusal> unlink_refused() {
  std::vector<Refusal> calls = {{SYS_unlinkat, EPERM}};
#ifdef SYS_unlink
  calls.push_back({SYS_unlink, EPERM});
#endif
  return calls;
}

// Nobody may open the temporary file in the time the route is written into it and read
// it there, unless they may read the finished page. The first write fails (the file
// size limit is 0) and no file may be removed, so that the mode the write met stays.
TEST(PageFile, TheTemporaryFileHasThePagesModeOrIsPrivateBeforeTheRouteIsWritten) {
  struct Row {
    const char* name;
    std::optional<mode_t> earlier; // no earlier page when empty
    mode_t mask;
    mode_t final_mode;
    bool fchmod_refused; // then the mode the file was made with shows
  };
  const Row rows[] = {
      {"earlier page made private, the usual umask", 0600, 022, 0600, false},
      {"earlier page group-readable, no umask", 0640, 0, 0640, false},
      {"earlier page read-only, the usual umask", 0444, 022, 0444, false},
      {"earlier page owner-only, an open umask", 0700, 0, 0700, false},
      {"a new page, the usual umask", std::nullopt, 022, 0644, false},
      {"a new page, a strict umask", std::nullopt, 077, 0600, false},
      {"earlier page group-readable, fchmod refused", 0640, 0, 0640, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Refusal> refused = unlink_refused();
    if (row.fchmod_refused) {
      refused.push_back({SYS_fchmod, EPERM});
    }
    support::TempFolder folder;
    const fs::path page = folder / "travel_route.html";
    if (row.earlier) {
      support::write_file(page, "earlier");
      ASSERT_EQ(::chmod(page.c_str(), *row.earlier), 0);
    }
    Umask umask(row.mask);
    const std::string result = run_with_refused_calls(refused, [&folder] {
      // No byte can go into a file: the first write fails with EFBIG.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit none{0, 0};
      setrlimit(RLIMIT_FSIZE, &none);
      try {
        route::write_map_page(sample_route(), folder.path());
        return std::string("written");
      } catch (const route::PageError& e) {
        return std::string(e.what());
      }
    });
    EXPECT_EQ(result, page.string() + ": " + std::strerror(EFBIG));

    // Every file the run made and could not remove: for a new page, an empty one may
    // have shown it the mode a new file gets, which is the page's.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      if (entry.path() != page) {
        left.push_back(entry.path());
      }
    }
    ASSERT_FALSE(left.empty()) << "no temporary file";
    for (const fs::path& file : left) {
      SCOPED_TRACE(file.filename().string());
      EXPECT_EQ(fs::file_size(file), 0U);
      const mode_t seen = mode_of(file);
      EXPECT_TRUE(seen == 0600 || seen == row.final_mode) << std::oct << seen;
    }
    if (row.earlier) {
      EXPECT_EQ(support::read_file(page), "earlier");
    }
  }
}

// An SMB share mounted without noperm, or a FUSE file system, refuses fchmod and fchown:
// the page is written all the same, replaces the earlier one, and stays as it was made.
TEST(PageFile, APermissionChangeTheFileSystemRefusesIsNoFailure) {
  struct Row {
    const char* name;
    std::vector<Refusal> refused;
    bool earlier_page;
    bool earlier_in_another_group; // root only
  };
  const std::vector<Row> rows = {
      {"fchmod: EPERM, replacing a page", {{SYS_fchmod, EPERM}}, true, false},
      {"fchmod: ENOTSUP, replacing a page", {{SYS_fchmod, ENOTSUP}}, true, false},
      {"fchmod: EOPNOTSUPP, a new page", {{SYS_fchmod, EOPNOTSUPP}}, false, false},
      {"fchmod: ENOSYS, replacing a page", {{SYS_fchmod, ENOSYS}}, true, false},
      {"fchmod: EINVAL, a new page", {{SYS_fchmod, EINVAL}}, false, false},
      {"fchmod: EACCES, replacing a page", {{SYS_fchmod, EACCES}}, true, false},
      {"fchmod and fchown: EPERM, our page of another group",
       {{SYS_fchmod, EPERM}, {SYS_fchown, EPERM}}, true, true},
      {"fchown: EINVAL, our page of another group", {{SYS_fchown, EINVAL}}, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.earlier_in_another_group && ::geteuid() != 0) {
      continue; // only root can give the earlier page any group
    }
    support::TempFolder folder;
    const fs::path page = folder / "travel_route.html";
    if (row.earlier_page) {
      support::write_file(page, "earlier");
      ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
      if (row.earlier_in_another_group) {
        ASSERT_EQ(::chown(page.c_str(), static_cast<uid_t>(-1), 8765), 0);
      }
    }
    Umask umask(022);
    EXPECT_EQ(write_page_refused(row.refused, folder.path()), "written");
    EXPECT_TRUE(support::read_file(page) == route::render_map_page(sample_route())) << "not the new page";
    EXPECT_EQ(entries_of(folder.path()), (std::set<std::string>{"travel_route.html"}));
    struct stat now {};
    ASSERT_EQ(::stat(page.c_str(), &now), 0);
    const bool chmod_refused = row.refused[0].call == SYS_fchmod;
    // Refused, the mode is the one the file was made with; the earlier page's otherwise.
    EXPECT_EQ(now.st_mode & 07777, chmod_refused ? 0600U : 0640U) << std::oct << (now.st_mode & 07777);
    EXPECT_EQ(now.st_uid, ::geteuid());
  }
}

// Any other failure of fchmod is a failure of the page, as every write error is.
TEST(PageFile, AFailingPermissionChangeOtherThanARefusalFailsNamingThePage) {
  support::TempFolder folder;
  const fs::path page = folder / "travel_route.html";
  support::write_file(page, "an earlier page");
  EXPECT_EQ(write_page_refused({{SYS_fchmod, EIO}}, folder.path()), page.string() + ": " + std::strerror(EIO));
  EXPECT_EQ(support::read_file(page), "an earlier page");
  EXPECT_EQ(entries_of(folder.path()), (std::set<std::string>{"travel_route.html"}));
}

// A default ACL on the folder, not the umask, decides a new file's mode: the new page's
// as well, though its temporary file is made private first.
TEST(PageFile, ANewPageInAFolderWithADefaultAclGetsTheModeTheAclGives) {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
  };
  // Version 2, then u::rw- g::r-- o::--- (ACL_USER_OBJ, ACL_GROUP_OBJ, ACL_OTHER).
  const std::uint32_t version = 2;
  const Entry entries[] = {{0x01, 6, UINT32_MAX}, {0x04, 4, UINT32_MAX}, {0x20, 0, UINT32_MAX}};
  std::string acl(reinterpret_cast<const char*>(&version), sizeof version);
  acl.append(reinterpret_cast<const char*>(entries), sizeof entries);

  support::TempFolder folder;
  if (::setxattr(folder.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
    ASSERT_EQ(errno, EOPNOTSUPP) << std::strerror(errno);
    GTEST_SKIP() << "the temp folder's file system keeps no ACLs";
  }
  Umask umask(0);
  const fs::path page = route::write_map_page(sample_route(), folder.path()).map_path;
  EXPECT_EQ(mode_of(page), 0640U) << std::oct << mode_of(page);
  EXPECT_EQ(entries_of(folder.path()), (std::set<std::string>{"travel_route.html"}));
}

} // namespace
