#pragma once

#include "route/geo_types.hpp"

namespace route {

// Degrees added on every side of the route's bounding rectangle.
inline constexpr double bounds_margin = 0.05;

// Orders `image_data` by capture time (stable, in place), drops repeated
// positions and computes centre, widened bounds and the first and last capture
// times. An empty `image_data` gives a route without coordinates, which the map
// page refuses.
Route assemble_route(ImageData& image_data);

} // namespace route
