/*
 * Owns a temporary folder for one test and reads and writes whole files in binary. Before
 * deleting, the destructor makes every folder owner-accessible so remove_all can delete what tests
 * locked down.
 */
#include "support/temp_folder.hpp"

#include "route/path_text.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace support {

TempFolder::TempFolder() : path_(create_unique_temp_folder()) {}

TempFolder::~TempFolder() {
  // Every call takes this error_code, so the destructor never throws; on failure the folder is
  // left behind.
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Permissions are added when each folder is reached, before the iterator descends into it, so
    // a folder made unreadable can still be listed. Symlinks are skipped so that no link target is
    // changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream state catches both a file that could not be opened and a failed write.
  if (!out) {
    throw std::runtime_error("cannot write " + route::path_text(file));
  }
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + route::path_text(file));
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

} // namespace support
