/*
 * Runs one folder from the button press to the browser. select_folder asks for a folder.
 * generate_map lists the candidate names and reads each photo's position and date while updating
 * the progress bar and console. It then assembles the route and writes the page. open_map hands
 * the page to the preview and names the file in a box.
 */
#include "shell/folder_run.hpp"

#include "preview/browser_launch.hpp"
#include "preview/handoff.hpp"
#include "route/ascii_lowercase.hpp"
#include "route/map_page.hpp"
#include "route/path_text.hpp"
#include "route/photo_geotags.hpp"
#include "route/route_assembly.hpp"
#include "shell/errors.hpp"
#include "shell/file_names.hpp"
#include "shell/main_window.hpp"
#include "shell/tcl_interp.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>

namespace shell {

// Only the bare ending is compared, so "a.jpg", "B.JPEG" and even "notajpg" all pass.
bool is_candidate_name(std::string_view name) {
  const std::string lower = route::ascii_lowercase(name);
  constexpr std::array<std::string_view, 3> endings = {"jpg", "jpeg", "png"};
  return std::any_of(endings.begin(), endings.end(),
                     [&](std::string_view ending) { return lower.ends_with(ending); });
}

std::vector<std::filesystem::path> list_candidates(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> images;
  // The non-throwing overloads let any listing failure, at the start or partway through, end the
  // loop and become one FolderError.
  std::error_code error;
  for (auto entry = std::filesystem::directory_iterator(folder, error);
       !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    // Only the file name is kept; generate_map joins it to the folder again and shows it in the
    // progress lines.
    std::filesystem::path name = entry->path().filename();
    if (is_candidate_name(route::path_text(name))) {
      images.push_back(std::move(name));
    }
  }
  if (error) {
    throw FolderError(folder, "cannot list the folder: " + error.message());
  }
  return images;
}

std::optional<route::WrittenPage> generate_map(const std::filesystem::path& folder) {
  route::ImageData image_data;
  const std::vector<std::filesystem::path> images = list_candidates(folder);
  const std::size_t total_images = images.size();
  set_progress_maximum(total_images);

  // Counting from 1 lets i serve directly as the progress value and the "i/total" count, e.g.
  // "Processed 3/10: ..."; the name is images[i - 1].
  for (std::size_t i = 1; i <= total_images; ++i) {
    const std::filesystem::path& name = images[i - 1];
    const route::PhotoGeotags geotags = route::extract_geotags_and_date(folder / name);
    // A photo counts only with both a position and a capture time; one that has just one of them
    // is reported as having no GPS information and is left out of the route.
    const bool gps_information_found = geotags.coords.has_value() && geotags.date.has_value();
    if (gps_information_found) {
      image_data.push_back({*geotags.coords, *geotags.date});
    }
    set_progress_value(i);
    const std::string progress_text =
        "Processed " + std::to_string(i) + "/" + std::to_string(total_images) + ": " +
        display_path(name) + " " +
        (gps_information_found ? "GPS Location information found"
                               : "NO GPS Location information found");
    append_console_line(progress_text);
    // Redrawing after each photo shows the bar and the console line while the loop still runs;
    // input waits until the run ends.
    redraw_pending();
  }

  if (image_data.empty()) {
    append_console_line("No geotagged images found.");
    return std::nullopt;
  }
  const route::Route travel_route = route::assemble_route(image_data);
  return route::write_map_page(travel_route, folder);
}

void open_map(std::optional<route::WrittenPage> page) {
  if (!page) {
    append_console_line("No map to display.");
    return;
  }
  // The path is copied before the page is moved into the hand-off, since the box still needs it
  // afterwards.
  const std::filesystem::path map_path = page->map_path;
  preview::open_in_browser(preview::handoff_address(std::move(*page), program_interp_or_null()));
  show_information_box("Map Generated", "Map HTML-File: " + display_path(map_path));
}

void select_folder() {
  const std::string folder_selected = choose_folder();
  // An empty string means the chooser was cancelled, and nothing runs.
  if (folder_selected.empty()) {
    return;
  }
  open_map(generate_map(native_path(folder_selected)));
}

} // namespace shell
