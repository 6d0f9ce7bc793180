#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace route_test {

// A file named like a photo that the reader must refuse, and the reason it gives.
struct UnreadableFile {
  std::string name;
  std::string reason;
};

// POSIX: a FIFO. Windows has no FIFO in a folder; there it is a photo that another
// program holds open without sharing.
UnreadableFile unreadable_file_case();

// Makes that file at `file`; it stays unreadable while the returned object lives.
std::shared_ptr<void> make_unreadable_file(const std::filesystem::path& file);

} // namespace route_test
