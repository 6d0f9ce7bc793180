#include "route/route_assembly.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace route {

namespace {

// Bits of a coordinate with -0.0 folded into 0.0, so that numerically equal
// values hash alike.
std::uint64_t key_bits(double value) {
  return std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value);
}

std::uint64_t position_hash(const Coords& c) {
  // splitmix64's finaliser: nearby coordinates differ only in low bits.
  std::uint64_t h = key_bits(c.lat) * 0x9E3779B97F4A7C15ULL ^ key_bits(c.lon);
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBULL;
  h ^= h >> 31;
  return h;
}

constexpr std::uint64_t index_bits = 0xFFFFFFFFULL;
constexpr std::size_t prefetch_distance = 16;

// One pass over an open-addressing table: linear time and one allocation. A slot
// is 0 while empty, else the kept position's index + 1 in its low half and the high
// half of that position's hash in its high half, so that a probe looks at a kept
// position only when their hashes agree, nearly always a real repeat.
std::vector<Coords> without_repeats(const ImageData& image_data) {
  if (image_data.size() >= index_bits) {
    throw std::length_error("a route of more than 4294967294 photos");
  }
  std::vector<Coords> coordinates;
  coordinates.reserve(image_data.size());
  // At most half full, so that probes stay short.
  std::vector<std::uint64_t> slots(std::bit_ceil(image_data.size() * 2 + 2), 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < image_data.size(); ++i) {
    // A slot is a cache miss once the table outgrows the cache: the slots of the
    // positions a few steps ahead are fetched meanwhile, so that the misses overlap.
    if (i + prefetch_distance < image_data.size()) {
      __builtin_prefetch(&slots[position_hash(image_data[i + prefetch_distance].coords) & mask]);
    }
    const Coords& c = image_data[i].coords;
    // A NaN equals nothing, itself included, so it is never a repeat.
    if (std::isnan(c.lat) || std::isnan(c.lon)) {
      coordinates.push_back(c);
      continue;
    }
    const std::uint64_t hash = position_hash(c);
    const std::uint64_t tag = hash & ~index_bits;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint64_t slot = slots[at];
      if (slot == 0) {
        slots[at] = tag | (coordinates.size() + 1);
        coordinates.push_back(c);
        break;
      }
      if ((slot & ~index_bits) == tag) {
        const Coords& kept = coordinates[(slot & index_bits) - 1];
        // Numeric equality, so 0.0 equals -0.0.
        if (kept.lat == c.lat && kept.lon == c.lon) break;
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
