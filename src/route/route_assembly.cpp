#include "route/route_assembly.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace route {

namespace {

// Bits of a coordinate with -0.0 folded into 0.0, so that numerically equal
// values hash alike.
std::uint64_t key_bits(double value) {
  return std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value);
}

std::size_t position_hash(const Coords& c) {
  // splitmix64's finaliser: nearby coordinates differ only in low bits.
  std::uint64_t h = key_bits(c.lat) * 0x9E3779B97F4A7C15ULL ^ key_bits(c.lon);
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBULL;
  h ^= h >> 31;
  return static_cast<std::size_t>(h);
}

// One pass with an open-addressing table of indices into the result: linear
// time, and no allocation per point, which matters at a million photos.
std::vector<Coords> without_repeats(const ImageData& image_data) {
  std::vector<Coords> coordinates;
  coordinates.reserve(image_data.size());
  constexpr std::size_t empty = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> slots(std::bit_ceil(image_data.size() * 2 + 2), empty);
  const std::size_t mask = slots.size() - 1;
  for (const ImageEntry& entry : image_data) {
    const Coords& c = entry.coords;
    for (std::size_t at = position_hash(c) & mask;; at = (at + 1) & mask) {
      if (slots[at] == empty) {
        slots[at] = coordinates.size();
        coordinates.push_back(c);
        break;
      }
      const Coords& kept = coordinates[slots[at]];
      if (kept.lat == c.lat && kept.lon == c.lon) {
        break;
      }
    }
  }
  return coordinates;
}

} // namespace

Route assemble_route(ImageData& image_data) {
  std::stable_sort(image_data.begin(), image_data.end(),
                   [](const ImageEntry& a, const ImageEntry& b) { return a.date < b.date; });

  Route route;
  route.coordinates = without_repeats(image_data);
  if (route.coordinates.empty()) {
    return route;
  }
  route.map_center = route.coordinates.front();

  Coords low = route.map_center;
  Coords high = route.map_center;
  for (const Coords& c : route.coordinates) {
    low.lat = std::min(low.lat, c.lat);
    low.lon = std::min(low.lon, c.lon);
    high.lat = std::max(high.lat, c.lat);
    high.lon = std::max(high.lon, c.lon);
  }
  route.south_west = {low.lat - bounds_margin, low.lon - bounds_margin};
  route.north_east = {high.lat + bounds_margin, high.lon + bounds_margin};
  return route;
}

} // namespace route
