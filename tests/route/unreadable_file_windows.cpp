/*
 * Makes the unreadable file by writing a few bytes and then holding the file open with no sharing
 * allowed, so other opens fail until the returned pointer is dropped.
 */
#include "unreadable_file.hpp"

#include "support/temp_folder.hpp"

#include <windows.h>

#include <stdexcept>

namespace route_test {

UnreadableFile unreadable_file_case() {
  return {"photo held open by another program without sharing",
          "cannot open: the file is in use by another program"};
}

std::shared_ptr<void> make_unreadable_file(const std::filesystem::path& file) {
  // The file must exist first because the open below uses OPEN_EXISTING.
  support::write_file(file, "\xFF\xD8\xFF\xE1");
  // A share mode of 0 denies every other open while this handle lives.
  const HANDLE handle =
      CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold the photo open");
  // The deleter closes the handle, which ends the lock once the test drops the last copy.
  return std::shared_ptr<void>(handle, [](void* h) { CloseHandle(h); });
}

} // namespace route_test
