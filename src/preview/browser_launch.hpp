#pragma once

#include <filesystem>
#include <string>

namespace preview {

// What follows "file://" for an absolute path: the path itself on POSIX,
// "/C:/…" with forward slashes and UTF-8 on Windows. Not yet percent-encoded.
std::string file_address_path(const std::filesystem::path& resolved);

// Asks the desktop to open `address` in the default web browser and does not
// wait for it. A browser that cannot be started is not reported.
// `address` is in the file system's bytes (UTF-8 on Windows).
void open_in_browser(const std::string& address);

} // namespace preview
