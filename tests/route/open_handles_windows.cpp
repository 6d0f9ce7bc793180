/*
 * Opens each listed file with no sharing; any open fails while another handle to that file
 * remains.
 */
#include "open_handles.hpp"

#include <windows.h>

#include <utility>

namespace route_test {

OpenFileProbe::OpenFileProbe(std::vector<std::filesystem::path> files) : files_(std::move(files)) {}

bool OpenFileProbe::all_closed() const {
  for (const auto& file : files_) {
    // FILE_FLAG_BACKUP_SEMANTICS lets folders be opened as well as files.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return false;
    }
    CloseHandle(handle);
  }
  return true;
}

} // namespace route_test
