#pragma once

#include <cstddef>
#include <string_view>

namespace route::assets {

// Leaflet's script and style sheet, embedded at build time from the npm package.
extern const char leaflet_js_data[];
extern const std::size_t leaflet_js_size;
extern const char leaflet_css_data[];
extern const std::size_t leaflet_css_size;

inline std::string_view leaflet_js() { return {leaflet_js_data, leaflet_js_size}; }
inline std::string_view leaflet_css() { return {leaflet_css_data, leaflet_css_size}; }

} // namespace route::assets
