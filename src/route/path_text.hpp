#pragma once

#include <filesystem>
#include <string>

namespace route {

// A path as the program's text: the native bytes on POSIX (taken as UTF-8 where
// shown), UTF-8 from the UTF-16 name on Windows, with U+FFFD for a lone surrogate.
std::string path_text(const std::filesystem::path& path);

} // namespace route
