#include "route/map_page.hpp"

#include "route/errors.hpp"
#include "route/leaflet_assets.hpp"
#include "route/number_format.hpp"

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace route {

namespace {

constexpr std::string_view page_head = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Travel route</title>
<style>
)";

constexpr std::string_view page_style = R"(</style>
<style>
html, body, #map { height: 100%; margin: 0; padding: 0; }
body { overflow: hidden; }
</style>
<script>
)";

constexpr std::string_view page_body = R"(</script>
</head>
<body>
<div id="map"></div>
<script>
var travel_map = L.map('map').setView()";

constexpr std::string_view tile_layer = R"();
L.tileLayer('https://tile.openstreetmap.org/{z}/{x}/{y}.png', {
  maxZoom: 19,
  attribution: '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors',
  referrerPolicy: 'strict-origin-when-cross-origin'
}).addTo(travel_map);
L.polyline()";

constexpr std::string_view page_tail = R"();
</script>
</body>
</html>
)";

void append_point(std::string& out, const Coords& c) {
  out += '[';
  append_number(out, c.lat);
  out += ',';
  append_number(out, c.lon);
  out += ']';
}

std::string random_suffix() {
  static constexpr std::string_view letters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  std::string suffix(6, ' ');
  for (char& ch : suffix) {
    ch = letters[pick(generator)];
  }
  return suffix;
}

// Creates a new, unique file beside the page. Mode 0666 lets the umask and a
// default ACL decide the permissions, as for any new file.
int create_temp_file(const std::filesystem::path& folder, std::filesystem::path& temp_path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = folder / ("." + std::string(map_file_name) + "." + random_suffix());
    const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

} // namespace

std::string render_map_page(const Route& route) {
  if (route.coordinates.empty()) {
    throw std::invalid_argument("the route has no positions");
  }
  const std::string_view js = assets::leaflet_js();
  const std::string_view css = assets::leaflet_css();
  // "[-12.345678901234567,-123.45678901234567]," is 42 characters at most.
  std::string page;
  page.reserve(page_head.size() + css.size() + page_style.size() + js.size() +
               page_body.size() + tile_layer.size() + page_tail.size() + 256 +
               route.coordinates.size() * 42);

  page += page_head;
  page += css;
  page += page_style;
  page += js;
  page += page_body;
  append_point(page, route.map_center);
  page += ", ";
  page += std::to_string(start_zoom);
  page += tile_layer;
  page += '[';
  for (std::size_t i = 0; i < route.coordinates.size(); ++i) {
    if (i != 0) {
      page += ',';
    }
    append_point(page, route.coordinates[i]);
  }
  page += "]).addTo(travel_map);\ntravel_map.fitBounds([";
  append_point(page, route.south_west);
  page += ',';
  append_point(page, route.north_east);
  page += "]";
  page += page_tail;
  return page;
}

std::filesystem::path map_path_for(const std::filesystem::path& folder) {
  return folder / map_file_name;
}

WrittenPage write_map_page(const Route& route, const std::filesystem::path& folder) {
  const std::filesystem::path map_path = map_path_for(folder);
  std::string page;
  try {
    page = render_map_page(route);
  } catch (const std::invalid_argument& e) {
    throw PageError(map_path, e.what());
  }

  std::filesystem::path temp_path;
  const int fd = create_temp_file(folder, temp_path);
  if (fd < 0) {
    throw PageError(map_path, std::strerror(errno));
  }
  // The file is synced before the rename so that a crash cannot leave an empty
  // page in place of the earlier one.
  // EINVAL: a file system that cannot sync, which is no write error.
  bool ok = write_all(fd, page) && (::fsync(fd) == 0 || errno == EINVAL);
  int saved_errno = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }
  if (ok && ::rename(temp_path.c_str(), map_path.c_str()) != 0) {
    ok = false;
    saved_errno = errno;
  }
  if (!ok) {
    ::unlink(temp_path.c_str());
    throw PageError(map_path, std::strerror(saved_errno));
  }
  return {map_path, std::move(page)};
}

} // namespace route
