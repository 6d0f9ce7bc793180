// Writes a map page for the browser tests and prints its path.
//
//   write_route_page FOLDER POINTS_FILE   one photo per line: lat lon year month day hour minute second
//   write_route_page FOLDER --photos      every .jpg in FOLDER, read as the program reads photos
//   write_route_page --serve FOLDER POINTS_FILE|--photos
//                                          then hands the page to the browser as the program
//                                          does, and serves it until standard input closes
#include "route/map_page.hpp"
#include "route/photo_geotags.hpp"
#include "route/route_assembly.hpp"
#include "preview/browser_launch.hpp"
#include "preview/handoff.hpp"
#include "support/serve_until_input_closes.hpp"

#include <tcl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// from_chars must consume the whole word, so "12.5x" throws instead of being read as 12.5.
double to_double(const std::string& word) {
  double value = 0.0;
  const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
  if (result.ec != std::errc() || result.ptr != word.data() + word.size()) {
    throw std::runtime_error("not a number: " + word);
  }
  return value;
}

// Each line gives lat and lon as words parsed by to_double, then six capture-time fields read by
// the stream. A short or blank line throws with the line's text, and an empty file gives no
// points.
route::ImageData read_points(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) {
    throw std::runtime_error("cannot read " + file.string());
  }
  route::ImageData image_data;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string lat, lon;
    route::CaptureTime t;
    if (!(words >> lat >> lon >> t.year >> t.month >> t.day >> t.hour >> t.minute >> t.second)) {
      throw std::runtime_error("bad line: " + line);
    }
    image_data.push_back({{to_double(lat), to_double(lon)}, t});
  }
  return image_data;
}

// Only regular files with the lower-case extension .jpg are taken. They are sorted by path so the
// order does not depend on directory listing order, and photos lacking coordinates or a date are
// skipped.
route::ImageData read_photos(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".jpg") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  route::ImageData image_data;
  for (const auto& file : files) {
    const route::PhotoGeotags tags = route::extract_geotags_and_date(file);
    if (tags.coords && tags.date) {
      image_data.push_back({*tags.coords, *tags.date});
    }
  }
  return image_data;
}

} // namespace

int main(int argc, char** argv) {
  // --serve counts only as the first argument. Dropping it shifts argv, so FOLDER and the source
  // sit at argv[1] and argv[2] either way.
  const bool serve = argc > 1 && std::string(argv[1]) == "--serve";
  if (serve) {
    --argc;
    ++argv;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_route_page [--serve] FOLDER POINTS_FILE|--photos\n");
    return 2;
  }
  try {
    if (serve) {
      // Tcl_FindExecutable sets up Tcl's library before the serving path uses it.
      Tcl_FindExecutable(argv[0]);
    }
    const std::filesystem::path folder = argv[1];
    const std::string source = argv[2];
    route::ImageData image_data = source == "--photos" ? read_photos(folder) : read_points(source);
    if (image_data.empty()) {
      throw std::runtime_error("no points");
    }
    // The timing covers route assembly and page writing only, not reading the input.
    const auto start = std::chrono::steady_clock::now();
    const route::Route route = route::assemble_route(image_data);
    route::WrittenPage written = route::write_map_page(route, folder);
    const std::filesystem::path page = written.map_path;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    // The path goes alone on standard output and is flushed, so a reader of the pipe gets it
    // before serving blocks; the timing report goes to standard error.
    std::printf("%s\n", page.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "%zu points assembled and written in %.1f ms\n", route.coordinates.size(),
                 took.count());
    if (serve) {
      // written is moved into the handoff here, which is why the page path was copied out of it
      // beforehand.
      preview::open_in_browser(preview::handoff_address(std::move(written), nullptr));
      support::serve_until_input_closes();
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "write_route_page: %s\n", e.what());
    return 1;
  }
}
