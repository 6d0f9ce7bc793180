#include "route/route_assembly.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace route {

namespace {

// Bits of a coordinate with -0.0 folded into 0.0, so that numerically equal
// values hash alike.
std::uint64_t key_bits(double value) {
  return std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value);
}

struct PositionHash {
  std::size_t operator()(const Coords& c) const {
    // splitmix64's finaliser: nearby coordinates differ only in low bits.
    std::uint64_t h = key_bits(c.lat) * 0x9E3779B97F4A7C15ULL ^ key_bits(c.lon);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBULL;
    h ^= h >> 31;
    return static_cast<std::size_t>(h);
  }
};

// Numeric equality, so 0.0 equals -0.0.
struct SamePosition {
  bool operator()(const Coords& a, const Coords& b) const {
    return a.lat == b.lat && a.lon == b.lon;
  }
};

std::vector<Coords> without_repeats(const ImageData& image_data) {
  std::vector<Coords> coordinates;
  coordinates.reserve(image_data.size());
  std::unordered_set<Coords, PositionHash, SamePosition> seen;
  seen.reserve(image_data.size());
  for (const ImageEntry& entry : image_data) {
    const Coords& c = entry.coords;
    // A NaN equals nothing, itself included, so it is never a repeat; it stays
    // out of the set, whose equality must hold for a key and itself.
    if (std::isnan(c.lat) || std::isnan(c.lon) || seen.insert(c).second) {
      coordinates.push_back(c);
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
  route.first_date = image_data.front().date;
  route.last_date = image_data.back().date;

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
