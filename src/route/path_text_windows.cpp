/*
 * Converts the native UTF-16 path to UTF-8 through utf8_from_wide.
 */
#include "route/path_text.hpp"

#include "route/windows_text.hpp"

namespace route {

std::string path_text(const std::filesystem::path& path) { return utf8_from_wide(path.native()); }

} // namespace route
