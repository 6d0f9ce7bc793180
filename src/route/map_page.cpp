#include "route/map_page.hpp"

#include "route/errors.hpp"
#include "route/leaflet_assets.hpp"
#include "route/number_format.hpp"
#include "route/page_file.hpp"

#include <stdexcept>
#include <string_view>
#include <utility>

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

  replace_file(map_path, page);
  return {map_path, std::move(page)};
}

} // namespace route
