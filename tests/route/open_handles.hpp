#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace route_test {

// Tells whether reading `files` left any of them open. POSIX counts the process's
// file descriptors at construction and at the check. Windows opens each file
// without sharing at the check, which fails while a handle to it is left: Wine
// keeps no handle count (GetProcessHandleCount gives 0, tests/wine-limits).
class OpenFileProbe {
public:
  explicit OpenFileProbe(std::vector<std::filesystem::path> files);
  bool all_closed() const;

private:
  std::vector<std::filesystem::path> files_;
  std::size_t open_before_ = 0;
};

} // namespace route_test
