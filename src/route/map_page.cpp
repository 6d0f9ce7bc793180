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
.leaflet-bar a.full-screen-button { display: flex; align-items: center; justify-content: center; }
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

// A control under the zoom buttons that takes the map's own box full screen and
// back, offered only where the browser has the Fullscreen API (prefixed in older
// Safari; not on iPhone) and the frame, if any, is allowed to use it.
constexpr std::string_view page_tail = R"();
(function (map) {
  var doc = document, box = map.getContainer();
  var enter = box.requestFullscreen || box.webkitRequestFullscreen;
  var leave = doc.exitFullscreen || doc.webkitExitFullscreen;
  if (!enter || !leave || !(doc.fullscreenEnabled || doc.webkitFullscreenEnabled)) {
    return;
  }
  var full = function () { return !!(doc.fullscreenElement || doc.webkitFullscreenElement); };
  var link;
  var show = function () {
    var label = full() ? 'Exit full screen' : 'View full screen';
    link.title = label;
    link.setAttribute('aria-label', label);
    link.firstChild.firstChild.setAttribute('d', full()
      ? 'M5 1v4H1M11 1v4h4M11 15v-4h4M5 15v-4H1' : 'M1 6V1h5M10 1h5v5M15 10v5h-5M6 15H1v-5');
  };
  var toggle = function () {
    var asked = full() ? leave.call(doc) : enter.call(box);
    // Refused (no user gesture, or the frame lost the right): the map stays as it is.
    if (asked && asked.catch) {
      asked.catch(function () {});
    }
  };
  var control = L.control({ position: 'topleft' });
  control.onAdd = function () {
    var bar = L.DomUtil.create('div', 'leaflet-bar leaflet-control');
    link = L.DomUtil.create('a', 'full-screen-button', bar);
    link.href = '#';
    link.setAttribute('role', 'button');
    link.innerHTML = '<svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">' +
      '<path fill="none" stroke="currentColor" stroke-width="2"/></svg>';
    L.DomEvent.disableClickPropagation(bar);
    L.DomEvent.on(link, 'click', function (e) {
      L.DomEvent.preventDefault(e);
      toggle();
    });
    // Enter clicks a link by itself; Space, as on a button, needs telling.
    L.DomEvent.on(link, 'keydown', function (e) {
      if (e.key === ' ') {
        L.DomEvent.preventDefault(e);
        if (!e.repeat) {
          toggle();
        }
      }
    });
    show();
    return bar;
  };
  control.addTo(map);
  // However full screen was left (Escape, the browser, the button), the map takes
  // its new size and keeps its centre and zoom.
  var changed = function () {
    show();
    map.invalidateSize();
  };
  doc.addEventListener('fullscreenchange', changed);
  doc.addEventListener('webkitfullscreenchange', changed);
})(travel_map);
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
