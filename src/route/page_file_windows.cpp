#include "route/page_file.hpp"

#include "route/errors.hpp"
#include "route/windows_text.hpp"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace route {

namespace {

// What a replaced page keeps of the earlier one: its access list (the descriptor's
// DACL, protected or inheriting as it was) and its attributes.
struct EarlierPage {
  std::vector<unsigned char> security; // a self-relative descriptor; empty where none could be read
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
};

// Read-only is left out: a read-only page is not replaced (the move fails and says so).
constexpr DWORD kept_attributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

EarlierPage read_earlier_page(const std::filesystem::path& target) {
  EarlierPage earlier;
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return earlier; // no earlier page: the folder's inherited access list, as for any new file
  }
  if ((attributes & kept_attributes) != 0) {
    earlier.attributes = attributes & kept_attributes;
  }
  DWORD needed = 0;
  GetFileSecurityW(target.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  earlier.security.resize(needed);
  if (needed == 0 || !GetFileSecurityW(target.c_str(), DACL_SECURITY_INFORMATION, earlier.security.data(),
                                       needed, &needed)) {
    earlier.security.clear(); // not ours to read, or a file system without access lists
  }
  return earlier;
}

// The new file has the earlier page's access list from the start, so that it is never
// open to more than the earlier page while the route is written. The move keeps it.
HANDLE create_temp_file(const std::filesystem::path& target, std::filesystem::path& temp_path,
                        EarlierPage& earlier) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = temp_sibling(target);
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), earlier.security.data(), FALSE};
    // No sharing: nobody else opens the file before it is complete.
    const HANDLE handle = CreateFileW(temp_path.c_str(), GENERIC_WRITE, 0,
                                      earlier.security.empty() ? nullptr : &security, CREATE_NEW,
                                      earlier.attributes, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      return handle;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) {
      if (earlier.security.empty()) {
        return handle;
      }
      // Refused (a share that keeps no access lists): the page is written all the same.
      earlier.security.clear();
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
  // Copied onto the new file rather than left to ReplaceFileW: the file has them while it
  // is written, and the one rename of MoveFileExW leaves one page or the other whole.
  EarlierPage earlier = read_earlier_page(target);
  std::filesystem::path temp_path;
  const HANDLE handle = create_temp_file(target, temp_path, earlier);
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
