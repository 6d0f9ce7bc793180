#pragma once

#include "route/map_page.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace shell {

// True when the lower-cased name ends with "jpg", "jpeg" or "png"; no dot needed.
bool is_candidate_name(std::string_view name);

// The candidate entry names of `folder`, in the order the file system lists
// them; sub-folders count as well when their names pass. Throws FolderError.
std::vector<std::filesystem::path> list_candidates(const std::filesystem::path& folder);

// Reads every candidate of `folder`, reporting each in the progress bar and the
// console area, and writes the map page when at least one photo had both a
// position and a capture time: gives the page's path and bytes, or nullopt.
// Throws route::PhotoError, route::PageError, FolderError.
std::optional<route::WrittenPage> generate_map(const std::filesystem::path& folder);

// Opens a written page in the browser (by way of the preview) and announces it in the
// "Map Generated" box; without a page, says so in the console area.
void open_map(std::optional<route::WrittenPage> page);

// The "Choose Folder" button's command: chooses a folder, runs it, hands over the page.
void select_folder();

} // namespace shell
