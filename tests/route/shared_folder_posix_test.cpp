// A folder other users may write into: what another user's file there can make of our
// page's permissions, and which photos a symbolic link of theirs may bring into the route.
#include "route/errors.hpp"
#include "route/map_page.hpp"
#include "route/photo_geotags.hpp"
#include "map_page_fixtures.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_folder.hpp"
#include "umask_posix.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using map_page_test::sample_route;
using map_page_test::Umask;

// The user that owns what "another user" made; a group none of the test's files has.
constexpr uid_t other_user = 65534;
constexpr gid_t other_group = 8765;

// Only root can make a file that another user owns.
bool can_give_files_away() { return ::geteuid() == 0; }

struct stat status_of(const fs::path& file) {
  struct stat now {};
  EXPECT_EQ(::lstat(file.c_str(), &now), 0) << file;
  return now;
}

TEST(SharedFolder, ANewPageTakesTheEarlierPagesModeAndGroupOnlyFromAPageOfOurOwn) {
  if (!can_give_files_away()) {
    GTEST_SKIP() << "only root can make the earlier page another user's file";
  }
  struct Row {
    const char* name;
    uid_t earlier_owner;
    gid_t earlier_group;
    mode_t earlier_mode;
    bool hard_link; // the earlier page is a second name of a file outside the folder
    mode_t mask;
    mode_t final_mode;
    gid_t final_group;
  };
  const gid_t ours = ::getegid();
  const Row rows[] = {
      {"another user's file, hard-linked as the page, mode 0666", other_user, ours, 0666, true, 077,
       0600, ours},
      {"another user's page in a group folder, 0664", other_user, other_group, 0664, false, 022,
       0644, ours},
      {"another user's private page", other_user, ours, 0600, false, 002, 0664, ours},
      {"our own page, another group, 0640", ::geteuid(), other_group, 0640, false, 077, 0640,
       other_group},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    support::TempFolder folder;
    const fs::path page = folder / "travel_route.html";
    const fs::path theirs = row.hard_link ? folder / "their-notes.txt" : page;
    support::write_file(theirs, "their file");
    ASSERT_EQ(::chown(theirs.c_str(), row.earlier_owner, row.earlier_group), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), row.earlier_mode), 0);
    if (row.hard_link) {
      ASSERT_EQ(::link(theirs.c_str(), page.c_str()), 0);
    }
    {
      Umask umask(row.mask);
      route::write_map_page(sample_route(), folder.path());
    }
    const struct stat now = status_of(page);
    EXPECT_EQ(now.st_mode & 07777, row.final_mode) << std::oct << (now.st_mode & 07777);
    EXPECT_EQ(now.st_uid, ::geteuid());
    EXPECT_EQ(now.st_gid, row.final_group);
    EXPECT_EQ(support::read_file(page), route::render_map_page(sample_route()));
    if (row.hard_link) {
      EXPECT_EQ(support::read_file(theirs), "their file");
      EXPECT_EQ(status_of(theirs).st_mode & 07777, row.earlier_mode);
    }
  }
}

// Whose each link of the way to the photo is, from the name in the folder on, and whose
// the photo is at its end.
enum class Owner { us, them };

TEST(SharedFolder, ALinkOfAnotherUsersIsFollowedOnlyToAFileOfThatUsersOwn) {
  struct Row {
    const char* name;
    std::vector<Owner> links;
    Owner photo;
    bool read; // otherwise refused, naming the photo, the link's owner and where it leads
  };
  const Row rows[] = {
      {"our link to our photo", {Owner::us}, Owner::us, true},
      {"their link to our photo", {Owner::them}, Owner::us, false},
      {"their link to their photo", {Owner::them}, Owner::them, true},
      {"our link to their photo", {Owner::us}, Owner::them, true},
      {"their link to our link to our photo", {Owner::them, Owner::us}, Owner::us, false},
      {"our link to their link to our photo", {Owner::us, Owner::them}, Owner::us, false},
      {"their link to their link to their photo", {Owner::them, Owner::them}, Owner::them, true},
      {"their link to their link to our photo", {Owner::them, Owner::them}, Owner::us, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool needs_another_user = row.photo == Owner::them;
    for (const Owner link : row.links) {
      needs_another_user = needs_another_user || link == Owner::them;
    }
    if (needs_another_user && !can_give_files_away()) {
      std::cout << "skipped \"" << row.name << "\": only root can make another user's files\n";
      continue;
    }
    support::TempFolder folder;
    const fs::path kept = folder / "kept";
    const fs::path shared = folder / "shared";
    fs::create_directory(kept);
    fs::create_directory(shared);
    const fs::path photo = kept / "photo.jpg";
    support::write_jpeg(photo, support::camera_tags("52/1 31/1 123/10", "N", "13/1 24/1 864/25",
                                                    "W", "2024:06:15 14:03:07"));
    const auto uid_of = [](Owner owner) { return owner == Owner::us ? ::geteuid() : other_user; };
    ASSERT_EQ(::lchown(photo.c_str(), uid_of(row.photo), static_cast<gid_t>(-1)), 0);
    // Made from the photo back to the name the run finds, each leading to the one after.
    fs::path next = photo;
    for (std::size_t i = row.links.size(); i-- > 0;) {
      const fs::path link = shared / ("link" + std::to_string(i) + ".jpg");
      fs::create_symlink(next, link);
      ASSERT_EQ(::lchown(link.c_str(), uid_of(row.links[i]), static_cast<gid_t>(-1)), 0);
      next = link;
    }
    const fs::path found = next;
    std::string outcome;
    try {
      const route::PhotoGeotags tags = route::extract_geotags_and_date(found);
      outcome = tags.coords ? "read" : "read, but no position";
    } catch (const route::PhotoError& e) {
      outcome = e.what();
    }
    if (row.read) {
      EXPECT_EQ(outcome, "read");
    } else {
      const std::string reason = ": is reached through a symbolic link of another user's (uid " +
                                 std::to_string(other_user) + ") to ";
      EXPECT_EQ(outcome.rfind(found.string() + reason, 0), 0U) << outcome;
      EXPECT_NE(outcome.find("which that user does not own: not read"), std::string::npos)
          << outcome;
    }
  }
}

} // namespace
