/*
 * Makes the unreadable file a FIFO, so reading it blocks or fails rather than yielding photo
 * bytes.
 */
#include "unreadable_file.hpp"

#include <stdexcept>

#include <sys/stat.h>

namespace route_test {

UnreadableFile unreadable_file_case() { return {"FIFO named like a photo", "is not a regular file"}; }

std::shared_ptr<void> make_unreadable_file(const std::filesystem::path& file) {
  if (::mkfifo(file.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // A FIFO needs no holder, so the returned pointer is empty.
  return nullptr;
}

} // namespace route_test
