#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace route_test {

// A photo changed between the folder's listing and its reading in a way only some
// systems allow, and the reason the reader must give.
struct FileChange {
  std::string name;
  // Changes the file; what it returns keeps the change in force while it lives.
  std::function<std::shared_ptr<void>(const std::filesystem::path&)> make;
  std::string reason;
};

// POSIX: replaced by symbolic links (dangling, to itself, to an endless device).
// Windows, where a symbolic link needs a privilege: held open by another program without sharing.
std::vector<FileChange> platform_file_changes();

} // namespace route_test
