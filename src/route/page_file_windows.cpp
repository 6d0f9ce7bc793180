#include "route/page_file.hpp"

#include "route/errors.hpp"
#include "route/windows_text.hpp"

#include <windows.h>

#include <algorithm>

namespace route {

namespace {

HANDLE create_temp_file(const std::filesystem::path& target, std::filesystem::path& temp_path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = temp_sibling(target);
    // No sharing: nobody else opens the file before it is complete.
    const HANDLE handle = CreateFileW(temp_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
      return handle;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

bool write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

} // namespace

void replace_file(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path temp_path;
  const HANDLE handle = create_temp_file(target, temp_path);
  if (handle == INVALID_HANDLE_VALUE) {
    throw PageError(target, system_error_text(GetLastError()));
  }
  // Flushed before the move so that a crash cannot leave an empty page in place of the earlier one.
  bool ok = write_all(handle, bytes) && FlushFileBuffers(handle);
  DWORD error = GetLastError();
  if (!CloseHandle(handle) && ok) {
    ok = false;
    error = GetLastError();
  }
  if (!ok) {
    DeleteFileW(temp_path.c_str());
    throw PageError(target, system_error_text(error));
  }
  if (!MoveFileExW(temp_path.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    DeleteFileW(temp_path.c_str());
    const bool in_use = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                        error == ERROR_ACCESS_DENIED;
    // A page held open by a browser or an editor cannot be replaced; the earlier one stays.
    throw PageError(target, in_use ? "cannot replace the page: it is open in another program "
                                     "or read-only (" + system_error_text(error) + ")"
                                   : system_error_text(error));
  }
}

} // namespace route
