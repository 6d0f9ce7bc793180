/*
 * Checks route::assemble_route with tables and against a quadratic reference. Photos are sorted in
 * place by capture time, keeping read order on ties. A position equal to an earlier kept one is
 * dropped. The map center is the first kept position, and the bounds are the extremes widened by
 * 0.05 on each side. Coordinates are compared bit for bit, including the sign of zero. The first
 * and last capture times span every photo.
 */
#include "route/route_assembly.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using route::CaptureTime;
using route::Coords;
using route::ImageData;
using route::ImageEntry;

// Every time falls on one day, so only the time of day orders them.
CaptureTime at(int hour, int minute = 0, int second = 0) {
  return {2024, 6, 1, hour, minute, second};
}

// Equal as the page will write them: same value and same sign of zero.
bool same(const Coords& a, const Coords& b) {
  return a.lat == b.lat && a.lon == b.lon && std::signbit(a.lat) == std::signbit(b.lat) &&
         std::signbit(a.lon) == std::signbit(b.lon);
}

// Six decimals can hide differences such as 0.1 + 0.2 against 0.3. The trailing s marks any value
// whose sign bit is set, -0.0 included.
std::string describe(const std::vector<Coords>& coordinates) {
  std::string text;
  for (const Coords& c : coordinates) {
    text += "(" + std::to_string(c.lat) + (std::signbit(c.lat) ? "s" : "") + ", " +
            std::to_string(c.lon) + (std::signbit(c.lon) ? "s" : "") + ") ";
  }
  return text;
}

// Sizes are checked first, then only the first differing index is reported, so a 2000-photo
// mismatch gives one failure. The whole list is printed only when fewer than 20 entries came back.
void expect_coordinates(const std::vector<Coords>& actual, const std::vector<Coords>& expected) {
  ASSERT_EQ(actual.size(), expected.size())
      << (actual.size() < 20 ? describe(actual) : std::string());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!same(actual[i], expected[i])) {
      ADD_FAILURE() << "first difference at " << i << ": " << describe({actual[i]}) << "instead of "
                    << describe({expected[i]});
      return;
    }
  }
}

struct OrderCase {
  std::string name;
  ImageData input;
  std::vector<Coords> expected;
};

TEST(RouteAssembly, OrdersByTimeAndDropsRepeats) {
  const Coords a{48.1, 11.5};
  const Coords b{48.2, 11.6};
  const Coords c{48.3, 11.7};
  const Coords p{52.52008333333333, 13.404954};
  const Coords q{52.5, 13.4};
  // As an example, "repeat found after sorting" sorts to p at 9:00, q at 10:00, p at 11:00. The
  // later p equals a kept one and is dropped, giving p, q.
  const std::vector<OrderCase> cases = {
      {"A 10:00, B 09:00, C 11:00 give B, A, C", {{a, at(10)}, {b, at(9)}, {c, at(11)}}, {b, a, c}},
      {"equal times keep read order", {{a, at(10)}, {b, at(10)}, {c, at(9)}}, {c, a, b}},
      {"equal times keep read order, reversed", {{b, at(10)}, {a, at(10)}}, {b, a}},
      {"seconds count", {{a, at(10, 0, 2)}, {b, at(10, 0, 1)}}, {b, a}},
      {"date before time of day",
       {{a, {2024, 1, 1, 0, 0, 0}}, {b, {2023, 12, 31, 23, 59, 59}}, {c, {2024, 1, 1, 0, 0, 1}}},
       {b, a, c}},
      {"P, Q, P give P, Q", {{p, at(9)}, {q, at(10)}, {p, at(11)}}, {p, q}},
      {"repeat found after sorting, read first", {{p, at(11)}, {q, at(10)}, {p, at(9)}}, {p, q}},
      {"repeat far from its first occurrence",
       {{p, at(1)}, {a, at(2)}, {b, at(3)}, {c, at(4)}, {p, at(5)}, {q, at(6)}}, {p, a, b, c, q}},
      {"three photos at one position", {{a, at(9)}, {a, at(10)}, {a, at(11)}}, {a}},
      {"same latitude, other longitude", {{{1.0, 2.0}, at(9)}, {{1.0, 3.0}, at(10)}},
       {{1.0, 2.0}, {1.0, 3.0}}},
      {"same longitude, other latitude", {{{1.0, 2.0}, at(9)}, {{3.0, 2.0}, at(10)}},
       {{1.0, 2.0}, {3.0, 2.0}}},
      {"latitude and longitude swapped", {{{1.0, 2.0}, at(9)}, {{2.0, 1.0}, at(10)}},
       {{1.0, 2.0}, {2.0, 1.0}}},
      {"0.0 equals -0.0, the first one stays",
       {{{-0.0, 0.0}, at(9)}, {{0.0, -0.0}, at(10)}, {{-0.0, -0.0}, at(11)}}, {{-0.0, 0.0}}},
      {"neighbouring doubles differ",
       {{{48.0, 11.0}, at(9)}, {{std::nextafter(48.0, 49.0), 11.0}, at(10)}},
       {{48.0, 11.0}, {std::nextafter(48.0, 49.0), 11.0}}},
      {"0.1 + 0.2 is not 0.3", {{{0.1 + 0.2, 1.0}, at(9)}, {{0.3, 1.0}, at(10)}},
       {{0.1 + 0.2, 1.0}, {0.3, 1.0}}},
  };
  for (const OrderCase& row : cases) {
    SCOPED_TRACE(row.name);
    ImageData image_data = row.input;
    const route::Route result = route::assemble_route(image_data);
    expect_coordinates(result.coordinates, row.expected);
    // The center is the first position after sorting, the earliest photo's.
    EXPECT_TRUE(same(result.map_center, row.expected.front()));
  }
}

TEST(RouteAssembly, SortsImageDataInPlaceAndKeepsEveryPhoto) {
  // After the sort, (2,2) and (3,3), both at 9:00, keep read order, then come (1,1) at 10:00 and
  // (1,1) at 12:00. Both (1,1) stay in image_data, though the route keeps one.
  ImageData image_data = {{{1, 1}, at(12)}, {{2, 2}, at(9)}, {{1, 1}, at(10)}, {{3, 3}, at(9)}};
  route::assemble_route(image_data);
  ASSERT_EQ(image_data.size(), 4u);
  const std::vector<Coords> order = {{2, 2}, {3, 3}, {1, 1}, {1, 1}};
  const std::vector<CaptureTime> times = {at(9), at(9), at(10), at(12)};
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_TRUE(same(image_data[i].coords, order[i])) << "at " << i;
    EXPECT_EQ(image_data[i].date, times[i]) << "at " << i;
  }
}

struct BoundsCase {
  std::string name;
  std::vector<Coords> positions;
  Coords south_west;
  Coords north_east;
  // What the bounds are meant to be in decimals; the doubles above are within rounding of these.
  Coords south_west_decimal;
  Coords north_east_decimal;
};

TEST(RouteAssembly, BoundsAreWidenedByTheMargin) {
  // Exact bounds are written as the same double sums (48.0 - 0.05), so EXPECT_EQ can demand
  // equality. The decimal pair checks that they mean 47.95 to within 1e-12. Latitudes past 90 and
  // longitudes past 180 are expected unchanged.
  const std::vector<BoundsCase> cases = {
      {"one point", {{48.0, 11.0}}, {48.0 - 0.05, 11.0 - 0.05}, {48.0 + 0.05, 11.0 + 0.05},
       {47.95, 10.95}, {48.05, 11.05}},
      {"extremes inside the route",
       {{10.0, 20.0}, {5.0, 25.0}, {12.0, 18.0}, {7.0, 21.0}},
       {5.0 - 0.05, 18.0 - 0.05}, {12.0 + 0.05, 25.0 + 0.05}, {4.95, 17.95}, {12.05, 25.05}},
      {"southern and western hemisphere", {{-33.9, -70.6}, {-34.1, -70.4}},
       {-34.1 - 0.05, -70.6 - 0.05}, {-33.9 + 0.05, -70.4 + 0.05}, {-34.15, -70.65},
       {-33.85, -70.35}},
      {"no clamping at the pole", {{89.98, 0.0}}, {89.98 - 0.05, -0.05}, {89.98 + 0.05, 0.05},
       {89.93, -0.05}, {90.03, 0.05}},
      {"no wrapping across the 180th meridian", {{-16.5, 179.99}, {-16.6, -179.99}},
       {-16.6 - 0.05, -179.99 - 0.05}, {-16.5 + 0.05, 179.99 + 0.05}, {-16.65, -180.04},
       {-16.45, 180.04}},
  };
  for (const BoundsCase& row : cases) {
    SCOPED_TRACE(row.name);
    ImageData image_data;
    for (std::size_t i = 0; i < row.positions.size(); ++i) {
      // Each position gets its own hour, 0, 1, 2 and so on, so read order and time order agree.
      image_data.push_back({row.positions[i], at(static_cast<int>(i))});
    }
    const route::Route result = route::assemble_route(image_data);
    EXPECT_EQ(result.south_west.lat, row.south_west.lat);
    EXPECT_EQ(result.south_west.lon, row.south_west.lon);
    EXPECT_EQ(result.north_east.lat, row.north_east.lat);
    EXPECT_EQ(result.north_east.lon, row.north_east.lon);
    EXPECT_NEAR(result.south_west.lat, row.south_west_decimal.lat, 1e-12);
    EXPECT_NEAR(result.south_west.lon, row.south_west_decimal.lon, 1e-12);
    EXPECT_NEAR(result.north_east.lat, row.north_east_decimal.lat, 1e-12);
    EXPECT_NEAR(result.north_east.lon, row.north_east_decimal.lon, 1e-12);
  }
}

// Only the coordinates are checked here, since there is no first position to center on.
TEST(RouteAssembly, EmptyInputGivesAnEmptyRoute) {
  ImageData image_data;
  EXPECT_TRUE(route::assemble_route(image_data).coordinates.empty());
}

// NaN equals nothing, itself included, so neither NaN entry counts as a repeat and all 3 positions
// stay.
TEST(RouteAssembly, NotANumberIsNeverARepeat) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ImageData image_data = {{{nan, 1.0}, at(9)}, {{nan, 1.0}, at(10)}, {{2.0, 1.0}, at(11)}};
  const route::Route result = route::assemble_route(image_data);
  ASSERT_EQ(result.coordinates.size(), 3u);
  EXPECT_TRUE(std::isnan(result.coordinates[0].lat));
  EXPECT_TRUE(std::isnan(result.coordinates[1].lat));
  EXPECT_EQ(result.coordinates[2].lat, 2.0);
}

// The obvious quadratic version: sort by (time, read position), keep what no earlier pair equals.
route::Route reference_route(const ImageData& image_data) {
  std::vector<std::size_t> order(image_data.size());
  std::iota(order.begin(), order.end(), 0);
  // Ties are broken by read index, the stable order assemble_route must match.
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    if (image_data[x].date != image_data[y].date) {
      return image_data[x].date < image_data[y].date;
    }
    return x < y;
  });
  route::Route result;
  for (std::size_t index : order) {
    const Coords& c = image_data[index].coords;
    bool repeat = false;
    // Plain == is used, so 0.0 matches -0.0 and NaN matches nothing, the same rules the tables
    // expect.
    for (const Coords& kept : result.coordinates) {
      repeat = repeat || (kept.lat == c.lat && kept.lon == c.lon);
    }
    if (!repeat) {
      result.coordinates.push_back(c);
    }
  }
  // front() needs at least one entry, and the random test always supplies 2000.
  result.map_center = result.coordinates.front();
  // Start values of ±1e300 are beaten by any coordinate the random test draws.
  double min_lat = 1e300, max_lat = -1e300, min_lon = 1e300, max_lon = -1e300;
  for (const Coords& c : result.coordinates) {
    min_lat = std::min(min_lat, c.lat);
    max_lat = std::max(max_lat, c.lat);
    min_lon = std::min(min_lon, c.lon);
    max_lon = std::max(max_lon, c.lon);
  }
  // The margin of 0.05 is added with no clamping at the poles and no wrapping at the 180th
  // meridian.
  result.south_west = {min_lat - 0.05, min_lon - 0.05};
  result.north_east = {max_lat + 0.05, max_lon + 0.05};
  return result;
}

TEST(RouteAssembly, MatchesTheQuadraticReferenceOnRandomInput) {
  // A fixed seed, so every run draws the same 5 rounds of 2000 photos.
  std::mt19937 generator(20240601);
  // Few distinct values, so that times tie and positions repeat often.
  const std::vector<double> values = {0.0, -0.0, 0.1 + 0.2, 0.3, 48.0, -48.0, 89.98, 179.99,
                                      -179.99, 1e-07, 52.52008333333333};
  std::uniform_int_distribution<std::size_t> value(0, values.size() - 1);
  std::uniform_int_distribution<int> hour(0, 23);
  // 24 hours × 6 minutes give 144 distinct times for 2000 photos, so nearly every time is shared.
  std::uniform_int_distribution<int> minute(0, 5);
  std::uniform_real_distribution<double> anywhere(-90.0, 90.0);
  // About 30% of positions are drawn anywhere in [-90, 90) for both fields and are almost never
  // repeated. The rest come from the short list, including both zeros and 0.1 + 0.2 beside 0.3.
  std::bernoulli_distribution fresh(0.3);

  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ImageData image_data;
    for (int i = 0; i < 2000; ++i) {
      const Coords c = fresh(generator) ? Coords{anywhere(generator), anywhere(generator)}
                                        : Coords{values[value(generator)], values[value(generator)]};
      image_data.push_back({c, {2024, 6, 1, hour(generator), minute(generator), 0}});
    }
    const route::Route expected = reference_route(image_data);
    const route::Route result = route::assemble_route(image_data);
    expect_coordinates(result.coordinates, expected.coordinates);
    EXPECT_TRUE(same(result.map_center, expected.map_center));
    EXPECT_EQ(result.south_west.lat, expected.south_west.lat);
    EXPECT_EQ(result.south_west.lon, expected.south_west.lon);
    EXPECT_EQ(result.north_east.lat, expected.north_east.lat);
    EXPECT_EQ(result.north_east.lon, expected.north_east.lon);
    // Checks that the in-place sort happened. The tie order is already covered by the coordinate
    // comparison above.
    EXPECT_TRUE(std::is_sorted(image_data.begin(), image_data.end(),
                               [](const ImageEntry& x, const ImageEntry& y) { return x.date < y.date; }));
  }
}

struct SpanCase {
  std::string name;
  ImageData input;
  CaptureTime first;
  CaptureTime last;
};

// The first and last dates come from all photos, repeats included, not only from the kept
// positions.
TEST(RouteAssembly, KeepsTheFirstAndLastCaptureTimes) {
  const Coords a{48.1, 11.5};
  const Coords b{48.2, 11.6};
  const std::vector<SpanCase> cases = {
      {"one photo", {{a, at(9)}}, at(9), at(9)},
      {"read out of order", {{b, at(11)}, {a, at(9, 30)}, {b, at(10)}}, at(9, 30), at(11)},
      // The last photo's position is a repeat, left out of the line; its time still ends the trip.
      {"last photo back at the start", {{a, at(9)}, {b, at(10)}, {a, at(17, 5, 59)}}, at(9),
       at(17, 5, 59)},
      {"across a year", {{a, {2024, 12, 31, 23, 0, 0}}, {b, {2025, 1, 2, 8, 0, 0}}},
       {2024, 12, 31, 23, 0, 0}, {2025, 1, 2, 8, 0, 0}},
  };
  for (const SpanCase& row : cases) {
    SCOPED_TRACE(row.name);
    ImageData image_data = row.input;
    const route::Route result = route::assemble_route(image_data);
    // CaptureTime is compared field by field with ==, the same operator the reference's sort
    // relies on.
    EXPECT_EQ(result.first_date, row.first);
    EXPECT_EQ(result.last_date, row.last);
  }
}

} // namespace
