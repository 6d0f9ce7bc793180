/*
 * Counts the entries in /proc/self/fd at construction and again at the check; equal counts mean
 * nothing was left open.
 */
#include "open_handles.hpp"

#include <iterator>
#include <utility>

namespace route_test {

namespace {

std::size_t open_descriptors() {
  namespace fs = std::filesystem;
  // The iterator's own descriptor is open during both counts, so it cancels out.
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

} // namespace

OpenFileProbe::OpenFileProbe(std::vector<std::filesystem::path> files)
    : files_(std::move(files)), open_before_(open_descriptors()) {}

bool OpenFileProbe::all_closed() const { return open_descriptors() == open_before_; }

} // namespace route_test
