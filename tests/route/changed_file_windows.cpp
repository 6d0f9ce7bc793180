/*
 * On Windows, opens the photo with share mode 0 so that other opens fail while the returned handle
 * lives.
 */
#include "changed_file.hpp"

#include <windows.h>

#include <stdexcept>

namespace route_test {

std::vector<FileChange> platform_file_changes() {
  return {
      {"held open by another program without sharing",
       [](const std::filesystem::path& f) -> std::shared_ptr<void> {
         const HANDLE handle =
             CreateFileW(f.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
         // Throws so that a test cannot run without the change actually in place.
         if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold the photo open");
         // The deleter closes the handle when the last copy is released, which ends the hold.
         return std::shared_ptr<void>(handle, [](void* h) { CloseHandle(h); });
       },
       "cannot open: the file is in use by another program"},
  };
}

} // namespace route_test
