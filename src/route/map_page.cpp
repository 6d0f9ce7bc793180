/*
 * Builds the standalone route page from one HTML template with five named slots, and writes it to
 * disk. The template is cut into fixed text pieces at compile time, each ending where a slot
 * begins. render_map_page then appends each piece and fills the slot after it from the embedded
 * Leaflet assets or the Route, and finishes with the tail. write_map_page renders the whole page
 * first, turns any std::invalid_argument from rendering into a PageError naming the page's path,
 * and only then hands the bytes to replace_file.
 */
#include "route/map_page.hpp"

#include "route/errors.hpp"
#include "route/leaflet_assets.hpp"
#include "route/number_format.hpp"
#include "route/page_file.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace route {

namespace {

// The whole page; render_map_page fills in each {{slot}}: Leaflet's style sheet and
// script, the route's points, the bounds to fit and the first and last capture times.
// The map is named for assistive technology, with the route told in words beside it.
// The script's last part adds a control under the zoom buttons that takes the map's
// own box full screen and back, offered only where the browser has the Fullscreen API
// (prefixed in older Safari; not on iPhone) and the frame, if any, is allowed to use it.
constexpr std::string_view page_template = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Travel route</title>
<style>
{{leaflet_css}}</style>
<style>
html, body, #map { height: 100%; margin: 0; padding: 0; }
body { overflow: hidden; }
.leaflet-bar a.full-screen-button { display: flex; align-items: center; justify-content: center; }
/* Leaflet's focus outline lies outside a map that fills its window: this ring lies
   inside, dark with a light edge to show on any tile, under the controls. */
#map:focus-visible::after {
  content: ""; position: absolute; inset: 0; z-index: 999; pointer-events: none;
  border: 3px solid #0a4b8f; box-shadow: inset 0 0 0 1px #fff;
}
</style>
<script>
{{leaflet_js}}</script>
</head>
<body>
<div id="map" role="region" aria-label="Map of the travel route"
     aria-describedby="route_summary"></div>
<p id="route_summary" hidden></p>
<script>
// Zooms and fades only for readers who have not asked their system for less motion.
var still = !!(window.matchMedia && matchMedia('(prefers-reduced-motion: reduce)').matches);
var travel_map = L.map('map', { zoomAnimation: !still, fadeAnimation: !still,
                                markerZoomAnimation: !still, inertia: !still });
L.tileLayer('https://tile.openstreetmap.org/{z}/{x}/{y}.png', {
  maxZoom: 19,
  attribution: '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors',
  referrerPolicy: 'strict-origin-when-cross-origin'
}).addTo(travel_map);
var route_points = {{points}};
var route_line = L.polyline(route_points).addTo(travel_map);
// A line through one point has no length and draws nothing: a dot in its style shows it.
if (route_points.length === 1) {
  L.circleMarker(route_points[0], L.extend({}, route_line.options, {
    radius: route_line.options.weight, fill: true, fillOpacity: 1, interactive: false
  })).addTo(travel_map);
}
// The summary below tells the route; the drawing would only be an unnamed image.
travel_map.getPane('overlayPane').setAttribute('aria-hidden', 'true');
var route_bounds = {{bounds}};
// The first view is the fitted one, so no tiles are asked for a view never shown.
travel_map.fitBounds(route_bounds);
// In a frame that has no size yet (hidden until later, or laid out after the page
// started) the view was fitted to nothing: it is fitted when the map gets a size.
if (!travel_map.getSize().x || !travel_map.getSize().y) {
  travel_map.on('resize', function fit_once(e) {
    if (e.newSize.x && e.newSize.y) {
      travel_map.off('resize', fit_once);
      travel_map.fitBounds(route_bounds);
    }
  });
}
(function (points, times) {
  var months = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August',
                'September', 'October', 'November', 'December'];
  var two = function (n) { return (n < 10 ? '0' : '') + n; };
  var when = function (t) {
    return t[2] + ' ' + months[t[1] - 1] + ' ' + t[0] + ', ' + two(t[3]) + ':' + two(t[4]);
  };
  var where = function (p) {
    return Math.abs(p[0]).toFixed(4) + '\u00b0 ' + (p[0] < 0 ? 'S' : 'N') + ', ' +
      Math.abs(p[1]).toFixed(4) + '\u00b0 ' + (p[1] < 0 ? 'W' : 'E');
  };
  var first = when(times[0]), last = when(times[1]);
  var text = points.length === 1 ? 'One photo location, at ' + where(points[0]) :
    points.length + ' photo locations, from ' + where(points[0]) + ' to ' +
    where(points[points.length - 1]);
  text += first === last ? ', photographed on ' + first + '.' :
    ', photographed from ' + first + ' to ' + last + '.';
  document.getElementById('route_summary').textContent = text;
})(route_points, {{times}});
// Space, as on a button, clicks these links; so does Enter, here rather than by the
// browser, whose own click on Enter takes the focus off a zoom button (WebKit).
var click_on_keys = function (link) {
  L.DomEvent.on(link, 'keydown', function (e) {
    if (e.key === ' ' || e.key === 'Enter') {
      L.DomEvent.preventDefault(e);
      if (!e.repeat) {
        link.click();
      }
    }
  });
};
travel_map.zoomControl.getContainer().querySelectorAll('a').forEach(click_on_keys);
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
    click_on_keys(link);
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

// In the order of slot_names.
enum class Slot { leaflet_css, leaflet_js, points, bounds, times };

// split_template turns an index into this array into a Slot by a cast, so these names and the Slot
// enumerators must keep the same order and count.
constexpr std::array<std::string_view, 5> slot_names = {"leaflet_css", "leaflet_js", "points",
                                                        "bounds", "times"};

// The template's text up to a slot, and the slot.
struct Piece {
  std::string_view text;
  Slot slot;
};

// The pieces follow the order in which slots appear in the template, which need not be the order
// of slot_names; fill_slot picks the content by each piece's Slot.
struct SplitTemplate {
  std::array<Piece, slot_names.size()> pieces;
  std::string_view rest; // after the last slot
};

// Cuts the template at its slots when the program is compiled, so that a slot
// misspelt, missing or given twice fails the build and rendering only copies.
consteval SplitTemplate split_template(std::string_view text) {
  // A throw ends constant evaluation, so each throw below makes the build fail, with its message
  // in the diagnostic.
  SplitTemplate split{};
  std::array<bool, slot_names.size()> seen{};
  std::size_t count = 0;
  // Only a double brace opens a slot. Single braces, as in the tile URL's {z}/{x}/{y} or the
  // script's object literals, pass through as text; any "{{" in the page would be read as a slot.
  for (std::size_t open = text.find("{{"); open != std::string_view::npos; open = text.find("{{")) {
    const std::size_t close = text.find("}}", open);
    // The count check stops a sixth slot before it would index past the five pieces.
    if (close == std::string_view::npos || count == slot_names.size()) {
      throw "the page template has an unclosed or extra slot";
    }
    // Take the remaining text "x{{points}}y": open is 1, close is 9, and the name is the 6
    // characters from index 3, "points". The piece takes "x", and removing 11 characters leaves
    // "y".
    const std::string_view name = text.substr(open + 2, close - open - 2);
    std::size_t known = 0;
    while (known < slot_names.size() && slot_names[known] != name) {
      ++known;
    }
    if (known == slot_names.size() || seen[known]) {
      throw "the page template has an unknown or repeated slot";
    }
    seen[known] = true;
    // known is below five here and the enum follows slot_names, so the cast yields the matching
    // Slot.
    split.pieces[count++] = {text.substr(0, open), static_cast<Slot>(known)};
    text.remove_prefix(close + 2);
  }
  // With repeats already refused, fewer than five slots means a name is absent from the template.
  if (count != slot_names.size()) {
    throw "the page template lacks a slot";
  }
  split.rest = text;
  return split;
}

// Computed once at compile time. The template is a string literal, so these views stay valid for
// the whole run.
constexpr SplitTemplate page_pieces = split_template(page_template);

// Writes Leaflet's [latitude,longitude] pair without spaces, each number in append_number's
// shortest form; that call throws on NaN or infinity.
void append_point(std::string& out, const Coords& c) {
  out += '[';
  append_number(out, c.lat);
  out += ',';
  append_number(out, c.lon);
  out += ']';
}

// A JavaScript array of pairs, with commas only between them. An empty span would give "[]", but
// render_map_page only passes the checked coordinates or the two bounds.
void append_points(std::string& out, std::span<const Coords> points) {
  out += '[';
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i != 0) {
      out += ',';
    }
    append_point(out, points[i]);
  }
  out += ']';
}

// As [year,month,day,hour,minute,second].
void append_time(std::string& out, const CaptureTime& t) {
  // Plain integers, without padding. The page script pads hour and minute itself and looks up
  // month t[1]-1 in its list of names, so month is read as 1 to 12.
  const std::array parts = {t.year, t.month, t.day, t.hour, t.minute, t.second};
  out += '[';
  for (std::size_t i = 0; i < parts.size(); ++i) {
    out += i == 0 ? "" : ",";
    out += std::to_string(parts[i]);
  }
  out += ']';
}

// The switch names every Slot and has no default, so a compiler can warn when a new slot has no
// content here.
void fill_slot(std::string& page, Slot slot, const Route& route) {
  switch (slot) {
  case Slot::leaflet_css: page += assets::leaflet_css(); break;
  case Slot::leaflet_js: page += assets::leaflet_js(); break;
  case Slot::points: append_points(page, route.coordinates); break;
  // Two corners, south-west then north-east, written as [[s,w],[n,e]], the shape that Leaflet's
  // fitBounds takes.
  case Slot::bounds: append_points(page, std::array{route.south_west, route.north_east}); break;
  // Both times go in one array, so the script reads times[0] as the first capture and times[1] as
  // the last.
  case Slot::times:
    page += '[';
    append_time(page, route.first_date);
    page += ',';
    append_time(page, route.last_date);
    page += ']';
    break;
  }
}

} // namespace

// Builds the page in one string by walking the precomputed pieces; nothing is searched or parsed
// at run time.
std::string render_map_page(const Route& route) {
  // The page's summary starts from route_points[0] and the view is fitted to the route, so a page
  // needs at least one position.
  if (route.coordinates.empty()) {
    throw std::invalid_argument("the route has no positions");
  }
  // "[-12.345678901234567,-123.45678901234567]," is 42 characters at most; the rest,
  // the bounds and times, fits in 256.
  std::string page;
  page.reserve(page_template.size() + assets::leaflet_css().size() + assets::leaflet_js().size() +
               256 + route.coordinates.size() * 42);
  // Each piece's text, then that slot's content, in template order.
  for (const Piece& piece : page_pieces.pieces) {
    page += piece.text;
    fill_slot(page, piece.slot, route);
  }
  page += page_pieces.rest;
  return page;
}

// An empty folder gives the bare relative file name, so the page lands in the current directory.
std::filesystem::path map_path_for(const std::filesystem::path& folder) {
  return folder / map_file_name;
}

// Rendering finishes before the file is touched, so an empty route or a non-finite number leaves
// any earlier page as it was.
WrittenPage write_map_page(const Route& route, const std::filesystem::path& folder) {
  const std::filesystem::path map_path = map_path_for(folder);
  std::string page;
  try {
    page = render_map_page(route);
  } catch (const std::invalid_argument& e) {
    throw PageError(map_path, e.what());
  }

  // replace_file throws its own PageError naming the same path.
  replace_file(map_path, page);
  // The rendered string is moved into the result rather than copied.
  return {map_path, std::move(page)};
}

} // namespace route
