/*
 * Returns the path's native bytes as they are, with no conversion.
 */
#include "route/path_text.hpp"

namespace route {

std::string path_text(const std::filesystem::path& path) { return path.native(); }

} // namespace route
