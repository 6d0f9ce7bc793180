#pragma once

#include "route/map_page.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace shell {

// "file://" and the page's absolute path with every symbolic link resolved.
// Blanks stay as they are; '%', '#' and '?' are percent-encoded, or a browser
// would read them as an escape, a fragment or a query instead of the file's name.
std::string map_address(const std::filesystem::path& map_path);

// What the browser launcher is given for a written page: the preview server's
// address itself, or map_address when there is no loopback socket.
std::string launch_address(route::WrittenPage page);

// Opens a written page in the browser and announces it in the "Map Generated"
// box; without a page, says so in the console area.
void open_map(std::optional<route::WrittenPage> page);

} // namespace shell
