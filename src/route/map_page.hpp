#pragma once

#include "route/geo_types.hpp"

#include <filesystem>
#include <string>

namespace route {

inline constexpr const char* map_file_name = "travel_route.html";

// The whole standalone HTML page for a route.
std::string render_map_page(const Route& route);

// The folder as chosen, joined with "travel_route.html".
std::filesystem::path map_path_for(const std::filesystem::path& folder);

// A written page: where it is and the bytes now in the file.
struct WrittenPage {
  std::filesystem::path map_path;
  std::string html;
};

// Writes the page into `folder`, replacing an earlier one only once the new one
// is complete, and gives its path and bytes. Throws PageError naming the page.
WrittenPage write_map_page(const Route& route, const std::filesystem::path& folder);

} // namespace route
