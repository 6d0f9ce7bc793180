/*
 * Checks the map page's HTML text and how it is written into a folder, on any platform.
 * render_map_page gives the text, and write_map_page stores it as travel_route.html, returning the
 * path and the bytes written. own_markup cuts out the inline Leaflet script and style, so the
 * checks for loaders, addresses and size see only what the writer adds. LiteralReader parses the
 * route and bounds array literals back, so their numbers can be compared bit for bit with the
 * input. The file tests run in a TempFolder and use entries_of to show that no extra file is left
 * behind.
 */
#include "route/map_page.hpp"

#include "route/errors.hpp"
#include "route/leaflet_assets.hpp"
#include "map_page_fixtures.hpp"
#include "route/route_assembly.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>


namespace {

namespace fs = std::filesystem;
using route::Coords;
using route::Route;

// These are the only two addresses the writer's own markup may contain, and they are compared
// below as an exact set.
const std::string tile_url = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
const std::string copyright_url = "https://www.openstreetmap.org/copyright";

using map_page_test::entries_of;
using map_page_test::sample_route;

// Counts matches that do not overlap: each search resumes after the previous match, so "aa" is
// found once in "aaa".
std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

std::string lower(std::string_view text) {
  // Each char goes through unsigned char before tolower, as std::tolower requires a value
  // representable as unsigned char.
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return out;
}

// The page with Leaflet's own script and style cut out: what the writer adds.
std::string own_markup(const std::string& page) {
  std::string rest = page;
  // Only the first copy of each asset is cut out. A missing asset records a failure, but the rest
  // of the page is still returned.
  for (std::string_view asset : {route::assets::leaflet_js(), route::assets::leaflet_css()}) {
    const std::size_t at = rest.find(asset);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) {
      rest.erase(at, asset.size());
    }
  }
  return rest;
}

// Reads the literals the page writes: a number, [lat,lon] and [[lat,lon],...].
class LiteralReader {
public:
  // Reading starts right after the first occurrence of `after`. If it is absent, the failure is
  // recorded and the text is emptied, so the first read then throws.
  LiteralReader(std::string_view text, std::string_view after) : text_(text) {
    const std::size_t at = text.find(after);
    if (at == std::string_view::npos) {
      ADD_FAILURE() << "no " << after << " in the page";
      text_ = {};
    } else {
      text_.remove_prefix(at + after.size());
    }
  }

  // Throws std::runtime_error instead of using a gtest assertion, so a malformed literal ends the
  // current test as an uncaught exception, with up to 40 characters of context.
  void expect(char ch) {
    if (text_.empty() || text_.front() != ch) {
      throw std::runtime_error(std::string("expected ") + ch + " at: " +
                               std::string(text_.substr(0, 40)));
    }
    text_.remove_prefix(1);
  }

  bool next_is(char ch) const { return !text_.empty() && text_.front() == ch; }

  double number() {
    double value = 0.0;
    // from_chars reads the longest valid number, such as "1e-07" or "-0", with no locale and no
    // leading whitespace. It gives the nearest double, so a literal printed with enough digits
    // reads back to the same bits. The text then advances past exactly the characters it used.
    const auto result = std::from_chars(text_.data(), text_.data() + text_.size(), value);
    if (result.ec != std::errc()) {
      throw std::runtime_error("no number at: " + std::string(text_.substr(0, 40)));
    }
    text_.remove_prefix(static_cast<std::size_t>(result.ptr - text_.data()));
    return value;
  }

  Coords point() {
    expect('[');
    Coords c;
    c.lat = number();
    expect(',');
    c.lon = number();
    expect(']');
    return c;
  }

  // Needs at least one point: "[]" throws, because point() then expects '[' and finds ']'.
  std::vector<Coords> points() {
    std::vector<Coords> out;
    expect('[');
    out.push_back(point());
    while (next_is(',')) {
      expect(',');
      out.push_back(point());
    }
    expect(']');
    return out;
  }

  std::string_view rest() const { return text_; }

private:
  std::string_view text_;
};

// Compares bit patterns, so -0.0 differs from 0.0, although == treats them as equal.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void expect_same(const Coords& actual, const Coords& expected) {
  EXPECT_TRUE(same_bits(actual.lat, expected.lat)) << actual.lat << " != " << expected.lat;
  EXPECT_TRUE(same_bits(actual.lon, expected.lon)) << actual.lon << " != " << expected.lon;
}

// The asset text must follow "<script>\n" and "<style>\n" directly. The size floors catch an empty
// or cut asset.
TEST(MapPage, CarriesLeafletInline) {
  const std::string page = route::render_map_page(sample_route());
  const std::string_view js = route::assets::leaflet_js();
  const std::string_view css = route::assets::leaflet_css();
  ASSERT_GT(js.size(), 100000u);
  ASSERT_GT(css.size(), 5000u);
  EXPECT_NE(js.find("version=\"1.9.4\""), std::string_view::npos);
  EXPECT_NE(page.find(std::string("<script>\n").append(js)), std::string::npos);
  EXPECT_NE(page.find(std::string("<style>\n").append(css)), std::string::npos);
  // Either would end or unbalance the inline element early.
  EXPECT_EQ(lower(js).find("</script"), std::string::npos);
  // Lower-casing first also catches case variants, such as an upper-case closing tag.
  EXPECT_EQ(lower(js).find("<!--"), std::string::npos);
  EXPECT_EQ(lower(css).find("</style"), std::string::npos);
  // A source map comment would name a file that the single page does not carry.
  EXPECT_EQ(js.find("sourceMappingURL"), std::string_view::npos);
}

TEST(MapPage, LoadsNothingFromTheNetworkButTiles) {
  const std::string page = route::render_map_page(sample_route());
  const std::string own = lower(own_markup(page));
  // There must be exactly two of each across the whole page: one holds Leaflet's asset, leaving
  // one for the writer's own script or style.
  EXPECT_EQ(count_of(lower(page), "<script"), 2u);
  EXPECT_EQ(count_of(lower(page), "<style"), 2u);
  // Each of these markers would load something from elsewhere. They are looked for, in lower case,
  // only in the writer's own markup.
  for (std::string_view loader : {"src=", "<link", "@import", "url(", "<iframe", "<img", "fetch("}) {
    SCOPED_TRACE(std::string(loader));
    EXPECT_EQ(own.find(loader), std::string::npos);
  }
  std::set<std::string> addresses;
  const std::string markup = own_markup(page);
  for (std::size_t at = markup.find("://"); at != std::string::npos; at = markup.find("://", at + 3)) {
    const std::size_t start = markup.find_last_not_of("abcdefghijklmnopqrstuvwxyz", at - 1) + 1;
    const std::size_t end = markup.find_first_of("'\" \n)<>", at);
    addresses.insert(markup.substr(start, end - start));
  }
  EXPECT_EQ(addresses, (std::set<std::string>{tile_url, copyright_url}));
}

TEST(MapPage, UsesTheStandardOpenStreetMapLayer) {
  const std::string page = route::render_map_page(sample_route());
  const std::vector<std::string> parts = {
      "L.tileLayer('" + tile_url + "', {",
      "attribution: '&copy; <a href=\"" + copyright_url + "\">OpenStreetMap</a> contributors'",
      "referrerPolicy: 'strict-origin-when-cross-origin'",
      "var travel_map = L.map('map', {",
      "}).addTo(travel_map);",
  };
  for (const std::string& part : parts) {
    SCOPED_TRACE(part);
    // Each piece must appear exactly once, so a second tile layer or a second map would fail.
    EXPECT_EQ(count_of(page, part), 1u);
  }
}

TEST(MapPage, IsAnHtmlDocumentThatFillsItsWindow) {
  const std::string page = route::render_map_page(sample_route());
  // rfind from position 0 can only match at the start, which makes this a prefix test.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html", 0), 0u);
  // A browser looks for the encoding in the first 1024 bytes only.
  EXPECT_LT(page.find("<meta charset=\"utf-8\">"), 1024u);
  // The viewport tag must come before the first <style> element.
  EXPECT_LT(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
            page.find("<style>"));
  EXPECT_LT(page.find("<title>Travel route</title>"), page.find("</head>"));
  const std::string own = own_markup(page);
  EXPECT_NE(own.find("html, body, #map { height: 100%; margin: 0; padding: 0; }"), std::string::npos);
  EXPECT_NE(own.find("body { overflow: hidden; }"), std::string::npos);
  EXPECT_EQ(count_of(page, "<div id=\"map\" role=\"region\" aria-label=\"Map of the travel route\"\n"
                           "     aria-describedby=\"route_summary\"></div>\n"
                           "<p id=\"route_summary\" hidden></p>"),
            1u);
  // The last 8 bytes are the closing tag and one newline, so nothing trails the document.
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

TEST(MapPage, DrawsOneLineThenFitsTheFirstView) {
  const std::string page = route::render_map_page(sample_route());
  const std::size_t map = page.find("var travel_map = L.map('map', {");
  const std::size_t line =
      page.find("var route_points = [[48.1,11.5],[48.2,11.6],[48.15,11.4]];\n"
                "var route_line = L.polyline(route_points).addTo(travel_map);");
  const std::size_t fit = page.find("var route_bounds = [[48.05,11.35],[48.25,11.65]];\n");
  ASSERT_NE(map, std::string::npos);
  ASSERT_NE(line, std::string::npos);
  ASSERT_NE(fit, std::string::npos);
  // The map exists before the line is added to it, and the bounds come after the line.
  EXPECT_LT(map, line);
  EXPECT_LT(line, fit);
  const std::string own = own_markup(page);
  // The map's one view is the fitted one, set once (and again only for a map that had no size).
  EXPECT_EQ(own.find("setView"), std::string::npos);
  EXPECT_EQ(count_of(own, "travel_map.fitBounds(route_bounds);"), 2u);
  EXPECT_EQ(count_of(own, "L.polyline("), 1u);
  // The capture times, as numbers the page's summary spells out.
  EXPECT_EQ(count_of(own, "})(route_points, [[2024,6,1,9,5,0],[2024,6,2,17,45,30]]);"), 1u);
  // The one-point mark takes the line's own style.
  EXPECT_EQ(count_of(own, "L.circleMarker("), 1u);
  // Any of these would add another shape or a popup, or give the line a style of its own in place
  // of Leaflet's defaults.
  for (std::string_view extra : {"L.marker(", "L.circle(", "L.popup", "bindPopup", "bindTooltip",
                                 "L.polygon", "color:", "weight:"}) {
    SCOPED_TRACE(std::string(extra));
    EXPECT_EQ(own.find(extra), std::string::npos);
  }
}

TEST(MapPage, AddsAFewKilobytesToLeaflet) {
  // The writer's own markup around Leaflet (style, map set-up, the route in words,
  // full-screen control), for a three-point route: it stays small, so the page stays
  // Leaflet plus the route.
  const std::string own = own_markup(route::render_map_page(sample_route()));
  // The limit of 8192 bytes applies to own_markup, so Leaflet's size does not count. On failure
  // the whole markup is printed.
  EXPECT_LT(own.size(), 8192u) << own;
}

struct RoundTripCase {
  std::string name;
  Route route;
};

TEST(MapPage, NumbersReadBackAsTheSameDoubles) {
  const double third = 1.0 / 3.0;
  // The one-point case uses bounds 0.05 either side of the point. The tricky values include 0.1 +
  // 0.2 (17 significant digits), negative zero, 1e-07 and a third. Each must be printed with
  // enough digits, and with its sign, to read back identically.
  const std::vector<RoundTripCase> cases = {
      {"one point, bounds from assembly",
       {{{48.0, 11.0}}, {48.0, 11.0}, {48.0 - 0.05, 11.0 - 0.05}, {48.0 + 0.05, 11.0 + 0.05},
        {}, {}}},
      {"tricky values",
       {{{52.52008333333333, 13.404952777777779}, {0.1 + 0.2, 1e-07}, {-0.0, 0.0}, {-1e-07, -0.0},
         {89.98 + 0.05, -179.99 - 0.05}, {third, -third}},
        {-0.0, 1e-07},
        {-0.05, -180.04000000000002},
        {90.03, 13.45495277777778},
        {},
        {}}},
  };
  for (const RoundTripCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string page = route::render_map_page(row.route);

    LiteralReader line(page, "var route_points = ");
    const std::vector<Coords> points = line.points();
    ASSERT_EQ(points.size(), row.route.coordinates.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE("point " + std::to_string(i));
      expect_same(points[i], row.route.coordinates[i]);
    }
    // The points literal must end the statement right away, so no extra point or text can sit
    // before the semicolon.
    EXPECT_EQ(line.rest().substr(0, 2), ";\n");

    LiteralReader fit(page, "var route_bounds = ");
    const std::vector<Coords> corners = fit.points();
    ASSERT_EQ(corners.size(), 2u);
    expect_same(corners[0], row.route.south_west);
    expect_same(corners[1], row.route.north_east);
  }
}

// An empty route, a NaN and an infinite bound must each throw PageError before any file appears,
// so the folder stays empty.
TEST(MapPage, RefusesARouteThatCannotBeWritten) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<RoundTripCase> cases = {
      {"no positions", {{}, {}, {}, {}, {}, {}}},
      {"not a number", {{{nan, 1.0}}, {nan, 1.0}, {nan, 0.95}, {nan, 1.05}, {}, {}}},
      {"infinite bound",
       {{{1.0, 1.0}}, {1.0, 1.0}, {0.95, 0.95}, {std::numeric_limits<double>::infinity(), 1.05},
        {}, {}}},
  };
  for (const RoundTripCase& row : cases) {
    SCOPED_TRACE(row.name);
    support::TempFolder folder;
    EXPECT_THROW(route::write_map_page(row.route, folder.path()), route::PageError);
    EXPECT_TRUE(entries_of(folder.path()).empty());
  }
}

TEST(MapPage, WritesThePageIntoTheFolder) {
  support::TempFolder folder;
  const Route route = sample_route();
  // The returned WrittenPage carries both the path and the bytes, and both must match what is on
  // disk.
  const route::WrittenPage written = route::write_map_page(route, folder.path());
  EXPECT_EQ(written.map_path, folder / "travel_route.html");
  EXPECT_EQ(support::read_file(written.map_path), route::render_map_page(route));
  EXPECT_EQ(written.html, support::read_file(written.map_path)) << "the bytes kept are the bytes in the file";
  EXPECT_EQ(entries_of(folder.path()), (std::set<std::string>{"travel_route.html"}));
}

// The second write, with a fourth point added, must fully replace the first. It must also leave
// the unrelated photo alone and leave no backup or temporary copy.
TEST(MapPage, ReplacesAnEarlierPageWithoutCopies) {
  support::TempFolder folder;
  support::write_file(folder / "travel_route.html", "an earlier page");
  support::write_file(folder / "photo.jpg", "not touched");
  Route route = sample_route();
  route::write_map_page(route, folder.path());
  route.coordinates.push_back({48.3, 11.7});
  route::write_map_page(route, folder.path());
  EXPECT_EQ(support::read_file(folder / "travel_route.html"), route::render_map_page(route));
  EXPECT_EQ(support::read_file(folder / "photo.jpg"), "not touched");
  EXPECT_EQ(entries_of(folder.path()), (std::set<std::string>{"photo.jpg", "travel_route.html"}));
}

TEST(MapPage, PageThatCannotReplaceWhatIsThereLeavesNoTempFile) {
  support::TempFolder folder;
  // A directory holding a file sits where the page goes, so the replacement must fail. The
  // directory and its content survive, and no temporary file remains beside it.
  fs::create_directory(folder / "travel_route.html");
  support::write_file(folder / "travel_route.html" / "inside", "kept");
  EXPECT_THROW(route::write_map_page(sample_route(), folder.path()), route::PageError);
  EXPECT_EQ(support::read_file(folder / "travel_route.html" / "inside"), "kept");
  EXPECT_EQ(entries_of(folder.path()), (std::set<std::string>{"travel_route.html"}));
}

} // namespace
