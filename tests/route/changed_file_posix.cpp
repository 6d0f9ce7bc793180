/*
 * On POSIX, each change deletes the photo and puts a symbolic link at its path. The returned
 * pointer is null because the link stays in place with nothing to release. The reason strings are
 * the exact messages the reader must give.
 */
#include "changed_file.hpp"

namespace route_test {

namespace fs = std::filesystem;

std::vector<FileChange> platform_file_changes() {
  const auto replaced_by_link = [](fs::path target_of) {
    return [target_of](const fs::path& f) -> std::shared_ptr<void> {
      fs::remove(f);
      // An empty target makes the link point to its own file name, a relative path that resolves
      // back to the link and forms a loop.
      fs::create_symlink(target_of.empty() ? f.filename() : target_of, f);
      return nullptr;
    };
  };
  return {
      {"replaced by a dangling link",
       [](const fs::path& f) -> std::shared_ptr<void> {
         fs::remove(f);
         // The target lies beside the photo, but nothing creates it.
         fs::create_symlink(f.parent_path() / "gone.jpg", f);
         return nullptr;
       },
       "cannot open: No such file or directory"},
      {"replaced by a link to itself", replaced_by_link({}), "cannot open: Too many levels of symbolic links"},
      {"replaced by a link to an endless device", replaced_by_link("/dev/zero"), "is not a regular file"},
  };
}

} // namespace route_test
