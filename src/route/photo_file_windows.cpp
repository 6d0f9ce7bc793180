/*
 * Opens a photo on Windows with CreateFileW and reads it at given offsets with positioned ReadFile
 * calls. The constructor keeps the handle in native_, refuses anything but a disk file that is not
 * a folder, and records the size. The destructor and read_at use handle_of to turn native_ back
 * into a HANDLE.
 */
#include "route/photo_file.hpp"

#include "route/errors.hpp"
#include "route/windows_text.hpp"

#include <windows.h>

#include <algorithm>
#include <string>

namespace route {

namespace {

HANDLE handle_of(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

std::string system_reason(const char* what, DWORD error) {
  return std::string(what) + ": " + system_error_text(error);
}

} // namespace

PhotoFile::PhotoFile(const std::filesystem::path& file) : file_(file) {
  // Other programs may keep reading, writing or renaming the photo meanwhile;
  // BACKUP_SEMANTICS lets a folder open, so that it is named as one.
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw PhotoError(file, system_reason("cannot open", GetLastError()));
  }
  native_ = reinterpret_cast<std::intptr_t>(handle);
  const DWORD type = GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  // Only a disk file is asked for its information; a pipe or device skips this and is refused just
  // below.
  if (type == FILE_TYPE_DISK && !GetFileInformationByHandle(handle, &info)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    throw PhotoError(file, system_reason("cannot read", error));
  }
  if (type != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    throw PhotoError(file, type == FILE_TYPE_DISK ? "is a folder, not a photo" : "is not a regular file");
  }
  // The size comes in two 32-bit halves; for example, high 1 and low 5 give 4294967301.
  size_ = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

PhotoFile::~PhotoFile() { CloseHandle(handle_of(native_)); }

std::size_t PhotoFile::read_at(std::uint64_t offset, char* buffer, std::size_t count) {
  std::size_t have = 0;
  while (have < count) {
    // ReadFile takes a DWORD count, so each call reads at most 1 GiB; a 3 GiB request takes three
    // calls.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(count - have, 1U << 30));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((offset + have) & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>((offset + have) >> 32);
    DWORD got = 0;
    if (!ReadFile(handle_of(native_), buffer + have, chunk, &got, &at)) {
      const DWORD error = GetLastError();
      // A read at or past the end reports ERROR_HANDLE_EOF, so the loop stops with the bytes read
      // so far.
      if (error == ERROR_HANDLE_EOF) break;
      throw PhotoError(file_, system_reason("cannot read", error));
    }
    if (got == 0) break;  // the file shrank since it was opened
    have += got;
  }
  return have;
}

} // namespace route
