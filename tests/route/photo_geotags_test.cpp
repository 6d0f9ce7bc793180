/*
 * Tests route's geotag and capture-time extraction at three levels: the degrees-minutes-seconds
 * conversion, the filtering and range checks on a TagRecord, and whole JPEG and PNG files written
 * by the support fixtures with exact EXIF entries. Most cases are tables traced with SCOPED_TRACE,
 * and each one expects either exact doubles or an exact PhotoError message of the form "<path>:
 * <reason>". Further groups cover hostile or broken files, standard-error silence, file-handle
 * release and reference sample photos. Helpers turn optional results into text so a failing
 * comparison shows every digit.
 */
#include "route/errors.hpp"
#include "route/path_text.hpp"
#include "route/photo_file.hpp"
#include "route/photo_geotags.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_folder.hpp"
#include "open_handles.hpp"
#include "unreadable_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>


namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using route::CaptureTime;
using route::Coords;
using route::ExifTag;
using route::Rational;
using route::TagRecord;
using support::ExifEntries;
using support::ExifEntry;
using support::PngExif;
using support::TempFolder;

using support::date_key;
using support::latitude_key;
using support::latitude_ref_key;
using support::longitude_key;
using support::longitude_ref_key;

// The worked example: 52/1 31/1 123/10 N and 13/1 24/1 864/25 W.
constexpr double example_lat = 52.52008333333333;
// 13 + 24/60 + (864/25)/3600 = 13 + 0.4 + 34.56/3600 = 13.4096, negated because the hemisphere is
// W.
constexpr double example_lon = -13.409600000000001;
const CaptureTime example_date{2024, 6, 15, 14, 3, 7};

// The fixture uses the same rationals as example_lat and example_lon, together with a capture time
// that equals example_date.
ExifEntries example_tags() {
  return support::camera_tags("52/1 31/1 123/10", "N", "13/1 24/1 864/25", "W",
                              "2024:06:15 14:03:07");
}

std::string describe(const std::optional<Coords>& c) {
  if (!c) return "absent";
  std::ostringstream out;
  // Seventeen significant digits are enough to tell any two doubles apart, so values that print
  // alike are equal bit for bit.
  out.precision(17);
  out << c->lat << ", " << c->lon;
  return out.str();
}

std::string describe(const std::optional<CaptureTime>& t) {
  if (!t) return "absent";
  return std::to_string(t->year) + "-" + std::to_string(t->month) + "-" + std::to_string(t->day) +
         " " + std::to_string(t->hour) + ":" + std::to_string(t->minute) + ":" +
         std::to_string(t->second);
}

void expect_coords(const std::optional<Coords>& actual, const std::optional<Coords>& expected) {
  // ASSERT rather than EXPECT, so a missing value stops the check before the dereferences below.
  ASSERT_EQ(actual.has_value(), expected.has_value()) << describe(actual);
  if (expected) {
    // Exact: the conversion is defined down to the last bit.
    EXPECT_EQ(actual->lat, expected->lat) << describe(actual);
    EXPECT_EQ(actual->lon, expected->lon) << describe(actual);
  }
}

// The message of the PhotoError that reading `file` throws, or a note that it threw none.
std::string photo_error_of(const fs::path& file) {
  try {
    const auto result = route::extract_geotags_and_date(file);
    // A successful read is also turned into text, so an unexpected success shows what was
    // extracted.
    return "no error; coords " + describe(result.coords) + ", date " + describe(result.date);
  } catch (const route::PhotoError& e) {
    return e.what();
  }
}

// Builds a tag of the kind the reader would produce for a Rational entry; type_name is the word
// that appears in "has type ... needs ..." messages.
ExifTag rationals(std::vector<Rational> values) {
  ExifTag tag;
  tag.is_rational = true;
  tag.rationals = std::move(values);
  tag.type_name = "Rational";
  return tag;
}

ExifTag text(std::string value) {
  ExifTag tag;
  tag.is_text = true;
  tag.text = std::move(value);
  tag.type_name = "Ascii";
  return tag;
}

// ---- degrees, minutes, seconds ----

TEST(GetDecimalFromDms, ConvertsInTheDefinedOrder) {
  struct Case {
    const char* name;
    std::vector<Rational> dms;
    std::string ref;
    double expected;
  };
  // Example latitude trace: 52 + 31/60 + (123/10)/3600 = 52 + 0.516666... + 0.0034166... =
  // 52.52008333333333. Only exactly "S" or "W" negates, so case and whole-string length both
  // matter.
  const std::vector<Case> cases = {
      {"example latitude, N", {{52, 1}, {31, 1}, {123, 10}}, "N", 52.52008333333333},
      {"example longitude, W", {{13, 1}, {24, 1}, {864, 25}}, "W", -13.409600000000001},
      {"S negates", {{52, 1}, {31, 1}, {123, 10}}, "S", -52.52008333333333},
      {"E keeps the sign", {{13, 1}, {24, 1}, {864, 25}}, "E", 13.409600000000001},
      {"lower-case s does not negate", {{52, 1}, {31, 1}, {123, 10}}, "s", 52.52008333333333},
      {"lower-case w does not negate", {{13, 1}, {24, 1}, {864, 25}}, "w", 13.409600000000001},
      {"other text does not negate", {{52, 1}, {31, 1}, {123, 10}}, "South", 52.52008333333333},
      {"empty hemisphere", {{52, 1}, {31, 1}, {123, 10}}, "", 52.52008333333333},
      {"520/10 equals 52/1", {{520, 10}, {31, 1}, {123, 10}}, "N", 52.52008333333333},
      {"fourth value ignored", {{52, 1}, {31, 1}, {123, 10}, {7, 1}}, "N", 52.52008333333333},
      {"fourth value 0/0 ignored", {{52, 1}, {31, 1}, {123, 10}, {0, 0}}, "N", 52.52008333333333},
      {"numerator above 2^31", {{4000000000U, 100000000}, {0, 1}, {0, 1}}, "N", 40.0},
      {"denominator above 2^31", {{3000000000U, 3000000000U}, {0, 1}, {0, 1}}, "N", 1.0},
      {"largest numerator", {{4294967295U, 1}, {0, 1}, {0, 1}}, "N", 4294967295.0},
      {"minutes and seconds", {{0, 1}, {30, 1}, {1800, 1}}, "N", 1.0},
      {"zero is a position", {{0, 1}, {0, 1}, {0, 1}}, "N", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decimal =
        route::get_decimal_from_dms(rationals(c.dms), text(c.ref), "GPSLatitude", "IMG_1.jpg");
    ASSERT_TRUE(decimal.has_value());
    EXPECT_EQ(*decimal, c.expected);
  }
}

TEST(GetDecimalFromDms, DenominatorZeroMeansNoPosition) {
  struct Case {
    const char* name;
    std::vector<Rational> dms;
  };
  // A zero denominator in any of the first three values yields no position instead of an error or
  // an infinite result.
  const std::vector<Case> cases = {
      {"all 0/0, a receiver without fix", {{0, 0}, {0, 0}, {0, 0}}},
      {"degrees", {{52, 0}, {31, 1}, {123, 10}}},
      {"minutes", {{52, 1}, {31, 0}, {123, 10}}},
      {"seconds", {{52, 1}, {31, 1}, {0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(
        route::get_decimal_from_dms(rationals(c.dms), text("N"), "GPSLatitude", "IMG_1.jpg"));
  }
}

// Tags of the wrong type: PhotoGeotagsTest.MalformedTagsEndTheRunWithTheFileAndTheReason.
TEST(GetDecimalFromDms, MalformedTagsAreErrorsNamingFileAndTag) {
  struct Case {
    const char* name;
    ExifTag dms;
    ExifTag ref;
    // After the file's path and ": ".
    std::string expected;
  };
  const fs::path file = fs::path("photos") / "IMG_7.jpg";
  // The count is reported with a singular "value" for one and the plural for zero or two.
  const std::vector<Case> cases = {
      {"two values", rationals({{52, 1}, {31, 1}}), text("N"),
       "GPSLatitude has 2 values, needs 3"},
      {"one value", rationals({{52, 1}}), text("N"),
       "GPSLatitude has 1 value, needs 3"},
      {"no value", rationals({}), text("N"), "GPSLatitude has 0 values, needs 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      route::get_decimal_from_dms(c.dms, c.ref, "GPSLatitude", file);
      ADD_FAILURE() << "no PhotoError";
    } catch (const route::PhotoError& e) {
      // The message starts with the path exactly as the caller passed it, here a relative one.
      EXPECT_EQ(std::string(e.what()), file.string() + ": " + c.expected);
    }
  }
}

// ---- the geotag record and the position ----

// The record's fields and the tags' bare names, in the order get_coordinates reads them.
const std::vector<std::pair<const char*, std::optional<ExifTag> TagRecord::*>> geotag_fields = {
    {"GPSLatitude", &TagRecord::gps_latitude},
    {"GPSLatitudeRef", &TagRecord::gps_latitude_ref},
    {"GPSLongitude", &TagRecord::gps_longitude},
    {"GPSLongitudeRef", &TagRecord::gps_longitude_ref},
};

// The same worked example as example_lat and example_lon, built as a TagRecord without any file.
TagRecord example_geotags() {
  TagRecord geotags;
  geotags.gps_latitude_ref = text("N");
  geotags.gps_latitude = rationals({{52, 1}, {31, 1}, {123, 10}});
  geotags.gps_longitude_ref = text("W");
  geotags.gps_longitude = rationals({{13, 1}, {24, 1}, {864, 25}});
  return geotags;
}

TEST(GetGeotagging, KeepsExactlyTheFourGpsEntries) {
  TagRecord tags = example_geotags();
  tags.date_time_original = text("2024:06:15 14:03:07");
  // The input carries a capture time that get_geotagging is expected to drop, since only the four
  // GPS fields are kept.
  const TagRecord geotags = route::get_geotagging(tags);
  ASSERT_TRUE(geotags.gps_latitude_ref && geotags.gps_latitude && geotags.gps_longitude_ref &&
              geotags.gps_longitude);
  EXPECT_EQ(geotags.gps_latitude_ref->text, "N");
  EXPECT_EQ(geotags.gps_longitude_ref->text, "W");
  EXPECT_EQ(geotags.gps_latitude->rationals.size(), 3U);
  EXPECT_EQ(geotags.gps_longitude->rationals[2].numerator, 864U);
  EXPECT_FALSE(geotags.date_time_original);
  EXPECT_TRUE(route::has_geotags(geotags));

  EXPECT_FALSE(route::has_geotags(route::get_geotagging({})));
  TagRecord date_only;
  date_only.date_time_original = text("2024:06:15 14:03:07");
  EXPECT_FALSE(route::has_geotags(route::get_geotagging(date_only)));
  // A record holding any one of the four entries already counts as having geotags, even though
  // get_coordinates would need all four.
  for (const auto& [name, field] : geotag_fields) {
    SCOPED_TRACE(name);
    TagRecord one;
    // Uses the member pointer from geotag_fields to copy just one field from the example into an
    // otherwise empty record.
    one.*field = (example_geotags().*field);
    EXPECT_TRUE(route::has_geotags(route::get_geotagging(one)));
  }
}

TEST(GetCoordinates, NeedsAllFourEntries) {
  expect_coords(route::get_coordinates(example_geotags(), "IMG_1.jpg"),
                Coords{example_lat, example_lon});
  // Removing any single entry gives no position rather than an error.
  for (const auto& [missing, field] : geotag_fields) {
    SCOPED_TRACE(missing);
    TagRecord geotags = example_geotags();
    (geotags.*field).reset();
    EXPECT_FALSE(route::get_coordinates(geotags, "IMG_1.jpg"));
  }
}

TEST(GetCoordinates, LatitudeIsCheckedBeforeLongitude) {
  TagRecord geotags = example_geotags();
  // Both coordinates are malformed; the expected message names the latitude, so the latitude must
  // be validated first.
  geotags.gps_latitude = rationals({{52, 1}});
  geotags.gps_longitude = text("13.4");
  try {
    route::get_coordinates(geotags, "IMG_1.jpg");
    ADD_FAILURE() << "no PhotoError";
  } catch (const route::PhotoError& e) {
    EXPECT_EQ(std::string(e.what()), "IMG_1.jpg: GPSLatitude has 1 value, needs 3");
  }
}

TEST(GetCoordinates, APositionOffTheEarthIsAnErrorNamingTagAndValue) {
  const auto geotags = [](std::vector<Rational> lat, const char* lat_ref, std::vector<Rational> lon,
                          const char* lon_ref) {
    TagRecord record;
    record.gps_latitude_ref = text(lat_ref);
    record.gps_latitude = rationals(std::move(lat));
    record.gps_longitude_ref = text(lon_ref);
    record.gps_longitude = rationals(std::move(lon));
    return record;
  };
  const std::vector<Rational> lon_ok = {{13, 1}, {24, 1}, {864, 25}};
  const std::vector<Rational> lat_ok = {{52, 1}, {31, 1}, {123, 10}};
  struct Case {
    const char* name;
    TagRecord geotags;
    // After "IMG_1.jpg: "; empty when the position is accepted as `coords`.
    std::string error;
    std::optional<Coords> coords;
  };
  // Range limits are inclusive: exactly ±90 and ±180 are accepted. Rejected values are printed
  // with as many digits as are needed to tell them apart from the bound.
  const std::vector<Case> cases = {
      {"latitude of a value read from the wrong offset",
       geotags({{630789, 1}, {19, 1}, {48, 1}}, "N", lon_ok, "E"),
       "GPSLatitude 630789.33 is outside -90..90", std::nullopt},
      {"southern latitude", geotags({{91, 1}, {0, 1}, {0, 1}}, "S", lon_ok, "E"),
       "GPSLatitude -91 is outside -90..90", std::nullopt},
      {"latitude a second past the pole", geotags({{90, 1}, {0, 1}, {1, 1}}, "N", lon_ok, "E"),
       "GPSLatitude 90.000278 is outside -90..90", std::nullopt},
      {"latitude a hair past the pole, shown with the digits that tell it from 90",
       geotags({{90, 1}, {0, 1}, {1, 1000}}, "N", lon_ok, "E"),
       "GPSLatitude 90.0000003 is outside -90..90", std::nullopt},
      {"longitude past the date line", geotags(lat_ok, "N", {{180, 1}, {0, 1}, {1, 1}}, "E"),
       "GPSLongitude 180.00028 is outside -180..180", std::nullopt},
      {"largest longitude", geotags(lat_ok, "N", {{4294967295U, 1}, {0, 1}, {0, 1}}, "W"),
       "GPSLongitude -4.2949673e+09 is outside -180..180", std::nullopt},
      {"latitude off the Earth beside a longitude without a fix",
       geotags({{100, 1}, {0, 1}, {0, 1}}, "N", {{0, 0}, {0, 0}, {0, 0}}, "E"),
       "GPSLatitude 100 is outside -90..90", std::nullopt},
      {"the poles and the date line are on the Earth",
       geotags({{90, 1}, {0, 1}, {0, 1}}, "S", {{180, 1}, {0, 1}, {0, 1}}, "W"), "",
       Coords{-90.0, -180.0}},
      {"north pole, east date line", geotags({{89, 1}, {60, 1}, {0, 1}}, "N", {{179, 1}, {59, 1}, {60, 1}}, "E"),
       "", Coords{90.0, 180.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error.empty()) {
      expect_coords(route::get_coordinates(c.geotags, "IMG_1.jpg"), c.coords);
      continue;
    }
    try {
      const auto coords = route::get_coordinates(c.geotags, "IMG_1.jpg");
      ADD_FAILURE() << "no PhotoError; coords " << describe(coords);
    } catch (const route::PhotoError& e) {
      EXPECT_EQ(std::string(e.what()), "IMG_1.jpg: " + c.error);
    }
  }
}

// ---- whole photos written with exact tags ----

class PhotoGeotagsTest : public ::testing::Test {
protected:
  // A fresh temporary folder for each test, so file names can repeat between tests.
  TempFolder folder;
};

// Given a temporary path, an open photo still names itself (a reference would dangle:
// the sanitizer build catches that).
TEST_F(PhotoGeotagsTest, AnOpenPhotoKeepsItsOwnPath) {
  // folder / "own.jpg" is a temporary, so a PhotoFile that kept only a reference to its path would
  // dangle.
  support::write_jpeg(folder / "own.jpg", example_tags());
  const route::PhotoFile photo(folder / "own.jpg");
  EXPECT_EQ(photo.path(), folder / "own.jpg");
  EXPECT_GT(photo.size(), 0U);
}

TEST_F(PhotoGeotagsTest, ReadsTheExampleExactly) {
  const auto file = folder / "example.jpg";
  support::write_jpeg(file, example_tags());
  const auto result = route::extract_geotags_and_date(file);
  ASSERT_TRUE(result.coords.has_value());
  EXPECT_EQ(result.coords->lat, 52.52008333333333);
  EXPECT_EQ(result.coords->lon, -13.409600000000001);
  EXPECT_EQ(result.date, example_date) << describe(result.date);
}

TEST_F(PhotoGeotagsTest, JpegTagCombinations) {
  const auto example = example_tags();
  // Both helpers start from the complete example, so each case changes exactly one entry.
  const auto without = [&](const std::string& key) { return support::without(example, key); };
  const auto with = [&](const std::string& key, const std::string& type,
                        const std::string& value) {
    return support::with(example, ExifEntry{key, type, value});
  };
  const auto gps_only = without(date_key);

  struct Case {
    const char* name;
    ExifEntries tags;
    std::optional<Coords> coords;
    std::optional<CaptureTime> date;
  };
  const std::vector<Case> cases = {
      {"example", example, Coords{example_lat, example_lon}, example_date},
      {"numerator above 2^31",
       with(latitude_key, "Rational", "4000000000/100000000 0/1 0/1"),
       Coords{40.0, example_lon}, example_date},
      {"520/10 equals 52/1", with(latitude_key, "Rational", "520/10 31/1 123/10"),
       Coords{example_lat, example_lon}, example_date},
      {"four values", with(latitude_key, "Rational", "52/1 31/1 123/10 99/1"),
       Coords{example_lat, example_lon}, example_date},
      {"signed rationals without a negative part",
       with(latitude_key, "SRational", "52/1 31/1 123/10"), Coords{example_lat, example_lon},
       example_date},
      {"S negates", with(latitude_ref_key, "Ascii", "S"), Coords{-example_lat, example_lon},
       example_date},
      {"lower-case s does not negate", with(latitude_ref_key, "Ascii", "s"),
       Coords{example_lat, example_lon}, example_date},
      {"hemisphere ends at its NUL", with(latitude_ref_key, "Ascii", "S\0x"s),
       Coords{-example_lat, example_lon}, example_date},
      {"zero is a position",
       support::with(with(latitude_key, "Rational", "0/1 0/1 0/1"),
                     {longitude_key, "Rational", "0/1 0/1 0/1"}),
       Coords{0.0, -0.0}, example_date},
      {"no fix: all 0/0",
       support::with(with(latitude_key, "Rational", "0/0 0/0 0/0"),
                     {longitude_key, "Rational", "0/0 0/0 0/0"}),
       std::nullopt, example_date},
      {"seconds 0/0", with(longitude_key, "Rational", "13/1 24/1 0/0"), std::nullopt,
       example_date},
      {"no GPSLatitudeRef", without(latitude_ref_key), std::nullopt, example_date},
      {"no GPSLatitude", without(latitude_key), std::nullopt, example_date},
      {"no GPSLongitudeRef", without(longitude_ref_key), std::nullopt, example_date},
      {"no GPSLongitude", without(longitude_key), std::nullopt, example_date},
      {"only a hemisphere",
       {{latitude_ref_key, "Ascii", "N"}, {date_key, "Ascii", "2024:06:15 14:03:07"}},
       std::nullopt, example_date},
      {"no capture time", gps_only, Coords{example_lat, example_lon}, std::nullopt},
      {"one-digit time fields", with(date_key, "Ascii", "2024:6:15 14:3:7"),
       Coords{example_lat, example_lon}, example_date},
      {"tab before the time", with(date_key, "Ascii", "2024:06:15\t14:03:07"),
       Coords{example_lat, example_lon}, example_date},
      {"clock never set: zeros", with(date_key, "Ascii", "0000:00:00 00:00:00"),
       Coords{example_lat, example_lon}, std::nullopt},
      {"clock never set: blanks", with(date_key, "Ascii", "    :  :     :  :  "),
       Coords{example_lat, example_lon}, std::nullopt},
      {"capture time without GPS", {{date_key, "Ascii", "2024:06:15 14:03:07"}}, std::nullopt,
       std::nullopt},
      {"bad capture time without GPS is not looked at", {{date_key, "Ascii", "yesterday"}},
       std::nullopt, std::nullopt},
      {"other GPS tags only",
       {{"Exif.GPSInfo.GPSAltitude", "Rational", "35/1"},
        {date_key, "Ascii", "2024:06:15 14:03:07"}},
       std::nullopt, std::nullopt},
      {"no EXIF at all", {}, std::nullopt, std::nullopt},
  };
  // Each case gets its own file, named by index, so no case can read another case's bytes.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto file = folder / ("case" + std::to_string(i) + ".jpg");
    support::write_jpeg(file, c.tags);
    const auto result = route::extract_geotags_and_date(file);
    expect_coords(result.coords, c.coords);
    EXPECT_EQ(result.date, c.date) << describe(result.date);
  }
}

TEST_F(PhotoGeotagsTest, MalformedTagsEndTheRunWithTheFileAndTheReason) {
  const auto example = example_tags();
  const auto with = [&](const std::string& key, const std::string& type,
                        const std::string& value) {
    return support::with(example, ExifEntry{key, type, value});
  };
  // The shared tail of every capture-time error; the rejected text itself is quoted before it.
  const std::string form = " is not a date and time of the form YYYY:MM:DD HH:MM:SS";

  struct Case {
    const char* name;
    ExifEntries tags;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"two latitude values", with(latitude_key, "Rational", "52/1 31/1"),
       "GPSLatitude has 2 values, needs 3"},
      {"one longitude value", with(longitude_key, "Rational", "13/1"),
       "GPSLongitude has 1 value, needs 3"},
      {"latitude as text", with(latitude_key, "Ascii", "52.52"),
       "GPSLatitude has type Ascii, needs Rational"},
      {"longitude written as text", with(longitude_key, "Ascii", "13/1 24/1 864/25"),
       "GPSLongitude has type Ascii, needs Rational"},
      {"longitude as shorts", with(longitude_key, "Short", "13 24 34"),
       "GPSLongitude has type Short, needs Rational"},
      {"latitude as undefined bytes", with(latitude_key, "Undefined", "52 31 12"),
       "GPSLatitude has type Undefined, needs Rational"},
      {"latitude as floats", with(latitude_key, "Float", "52 31 12.3"),
       "GPSLatitude has type Float, needs Rational"},
      {"negative signed latitude", with(latitude_key, "SRational", "-52/1 31/1 123/10"),
       "GPSLatitude has type SRational with a negative value, needs Rational"},
      {"hemisphere as a number", with(latitude_ref_key, "Short", "1"),
       "GPSLatitudeRef has type Short, needs Ascii"},
      {"longitude hemisphere as a rational", with(longitude_ref_key, "Rational", "1/1"),
       "GPSLongitudeRef has type Rational, needs Ascii"},
      {"capture time as a number", with(date_key, "Short", "2024"),
       "DateTimeOriginal has type Short, needs Ascii"},
      {"dashes in the date", with(date_key, "Ascii", "2024-06-15 14:03:07"),
       "DateTimeOriginal \"2024-06-15 14:03:07\"" + form},
      {"trailing Z", with(date_key, "Ascii", "2024:06:15 14:03:07Z"),
       "DateTimeOriginal \"2024:06:15 14:03:07Z\"" + form},
      {"30 February", with(date_key, "Ascii", "2024:02:30 14:03:07"),
       "DateTimeOriginal \"2024:02:30 14:03:07\"" + form},
      {"second 60", with(date_key, "Ascii", "2024:06:15 14:03:60"),
       "DateTimeOriginal \"2024:06:15 14:03:60\"" + form},
      {"one-digit year", with(date_key, "Ascii", "5:06:15 14:03:07"),
       "DateTimeOriginal \"5:06:15 14:03:07\"" + form},
      {"empty capture time", with(date_key, "Ascii", ""), "DateTimeOriginal \"\"" + form},
      {"terminal control codes are escaped", with(date_key, "Ascii", "2024:06:15\x1b[2J\"\\"),
       "DateTimeOriginal \"2024:06:15\\x1B[2J\\\"\\\\\"" + form},
      {"bad time with a fix-less position",
       support::with(with(latitude_key, "Rational", "0/0 0/0 0/0"),
                     {date_key, "Ascii", "2024:06:15 14:03:07 "}),
       "DateTimeOriginal \"2024:06:15 14:03:07 \"" + form},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // The error message embeds the full path, so each case's name has to match its expected
    // message.
    const auto file = folder / ("IMG_" + std::to_string(i) + ".jpg");
    support::write_jpeg(file, c.tags);
    EXPECT_EQ(photo_error_of(file), file.string() + ": " + c.reason);
  }
}

TEST_F(PhotoGeotagsTest, PngInEveryExifForm) {
  struct Case {
    const char* name;
    PngExif form;
  };
  const std::vector<Case> cases = {
      {"eXIf chunk", PngExif::exif_chunk},
      {"zTXt raw profile", PngExif::ztxt_profile},
      {"tEXt raw profile", PngExif::text_profile},
  };
  // The same tags are written in each of the three PNG forms, and every form must give identical
  // results.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = folder / (std::string(c.name) + ".png");
    support::write_png(file, example_tags(), c.form);
    const auto result = route::extract_geotags_and_date(file);
    expect_coords(result.coords, Coords{example_lat, example_lon});
    EXPECT_EQ(result.date, example_date) << describe(result.date);
  }

  const auto bare = folder / "bare.png";
  // A PNG without any EXIF is an ordinary outcome: both values are absent and no error is thrown.
  support::write_png(bare, {});
  const auto result = route::extract_geotags_and_date(bare);
  EXPECT_FALSE(result.coords);
  EXPECT_FALSE(result.date);
}

// ---- files that are not photos, or broken ones ----

std::string random_bytes(std::size_t size, unsigned seed) {
  // A fixed seed gives the same bytes on every run, so a failing random case can be reproduced.
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(byte(generator));
  return bytes;
}

std::string jpeg_bytes(const TempFolder& folder, const ExifEntries& tags) {
  // Always overwrites the same file name; only the returned bytes are used afterwards.
  const auto file = folder / "source.jpg";
  support::write_jpeg(file, tags);
  return support::read_file(file);
}

std::string png_bytes(const TempFolder& folder, const ExifEntries& tags) {
  const auto file = folder / "source.png";
  support::write_png(file, tags, PngExif::exif_chunk);
  return support::read_file(file);
}

// Where the first segment after the EXIF segment starts: APP1's length field follows SOI.
std::size_t end_of_exif_segment(const std::string& jpeg) {
  // The APP1 marker sits at offsets 2 and 3, its big-endian length at offsets 4 and 5, and that
  // length counts its own two bytes. For example, bytes 0x01 0x2C give 300, so the next segment
  // starts at 304.
  return 4 + (static_cast<unsigned char>(jpeg[4]) << 8 | static_cast<unsigned char>(jpeg[5]));
}

TEST_F(PhotoGeotagsTest, HostileFilesHaveTheDefinedOutcome) {
  const std::string jpeg = jpeg_bytes(folder, example_tags());
  const std::string png = png_bytes(folder, example_tags());
  // end_of_exif_segment relies on APP1 following SOI directly, so the test stops if the fixture
  // ever puts anything else there.
  ASSERT_EQ(jpeg.compare(2, 2, "\xFF\xE1"), 0) << "the fixture's EXIF segment comes first";

  const auto write = [&](const char* name, const std::string& bytes) {
    const auto file = folder / name;
    support::write_file(file, bytes);
    return file;
  };
  // nullopt: no metadata, (absent, absent). "": a PhotoError naming the file with
  // Exiv2's reason. Otherwise the exact reason.
  struct Case {
    const char* name;
    std::function<fs::path()> make;
    std::optional<std::string> reason;
  };
  const route_test::UnreadableFile unreadable = route_test::unreadable_file_case();
  // Keeps whatever make_unreadable_file returns alive until the test ends, so it outlives the
  // lambda that creates it.
  std::shared_ptr<void> keep_unreadable;
  const std::vector<Case> cases = {
      {"empty .jpg", [&] { return write("empty.jpg", ""); }, std::nullopt},
      {"empty .png", [&] { return write("empty.png", ""); }, std::nullopt},
      {"one byte", [&] { return write("one.jpg", "\xFF"); }, std::nullopt},
      {"random bytes", [&] { return write("random.jpg", "R" + random_bytes(4096, 7)); },
       std::nullopt},
      {"text named .png", [&] { return write("notes.png", "not a photo\n"); }, std::nullopt},
      {"JPEG start only", [&] { return write("start.jpg", "\xFF\xD8\xFF"); }, ""},
      {"JPEG start, then noise",
       [&] { return write("noise.jpg", "\xFF\xD8\xFF" + random_bytes(4096, 8)); }, ""},
      {"PNG signature only", [&] { return write("sig.png", png.substr(0, 8)); }, ""},
      {"PNG signature, then noise",
       [&] { return write("noise.png", png.substr(0, 8) + random_bytes(4096, 9)); }, ""},
      {"JPEG cut inside its EXIF segment",
       [&] { return write("cut.jpg", jpeg.substr(0, end_of_exif_segment(jpeg) - 20)); }, ""},
      {"JPEG with a garbage EXIF segment",
       [&] {
         return write("garbage.jpg",
                      support::with_jpeg_segment(jpeg_bytes(folder, {}), 0xE1,
                                                 "Exif\0\0"s + random_bytes(200, 10)));
       },
       ""},
      {"PNG cut inside its eXIf chunk", [&] { return write("cut.png", png.substr(0, 100)); }, ""},
      {"folder named x.jpg",
       [&] {
         fs::create_directory(folder / "x.jpg");
         return folder / "x.jpg";
       },
       "is a folder, not a photo"},
      {"missing file", [&] { return folder / "missing.jpg"; },
       "cannot open: No such file or directory"},
      {unreadable.name.c_str(),
       [&] {
         const auto file = folder / "unreadable.jpg";
         keep_unreadable = route_test::make_unreadable_file(file);
         return file;
       },
       unreadable.reason.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = c.make();
    if (!c.reason) {
      const auto result = route::extract_geotags_and_date(file);
      EXPECT_FALSE(result.coords) << describe(result.coords);
      EXPECT_FALSE(result.date) << describe(result.date);
    } else if (c.reason->empty()) {
      const std::string message = photo_error_of(file);
      // rfind with position 0 checks that the message starts with the path; the size check then
      // requires a non-empty reason after ": ".
      EXPECT_EQ(message.rfind(file.string() + ": ", 0), 0U) << message;
      EXPECT_GT(message.size(), file.string().size() + 2) << message;
    } else {
      EXPECT_EQ(photo_error_of(file), file.string() + ": " + *c.reason);
    }
  }
}

TEST_F(PhotoGeotagsTest, JpegCutInItsImageDataStillHasItsTags) {
  const std::string jpeg = jpeg_bytes(folder, example_tags());
  const auto file = folder / "cut_late.jpg";
  // Cutting the last ten bytes removes only image data, so the EXIF segment at the front stays
  // intact and readable.
  support::write_file(file, jpeg.substr(0, jpeg.size() - 10));
  const auto result = route::extract_geotags_and_date(file);
  expect_coords(result.coords, Coords{example_lat, example_lon});
  EXPECT_EQ(result.date, example_date);
}

TEST_F(PhotoGeotagsTest, ReaderWarningsStayOffStandardError) {
  // Exiv2 warns about a broken XMP packet and goes on with the EXIF block.
  const auto file = folder / "broken_xmp.jpg";
  support::write_file(file, support::with_jpeg_segment(
                                jpeg_bytes(folder, example_tags()), 0xE1,
                                "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta><rdf:RDF"s));
  ::testing::internal::CaptureStderr();
  const auto result = route::extract_geotags_and_date(file);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  expect_coords(result.coords, Coords{example_lat, example_lon});
  EXPECT_EQ(result.date, example_date);
}

TEST_F(PhotoGeotagsTest, ClosesTheFileOnEveryPath) {
  const auto good = folder / "good.jpg";
  support::write_jpeg(good, example_tags());
  const auto bad_tag = folder / "bad_tag.jpg";
  // A one-value latitude makes this file fail with a tag error after it has been opened.
  support::write_jpeg(bad_tag, support::with(example_tags(), {latitude_key, "Rational", "1/1"}));
  const auto damaged = folder / "damaged.png";
  support::write_file(damaged, png_bytes(folder, example_tags()).substr(0, 100));
  const auto other = folder / "other.jpg";
  support::write_file(other, "GIF89a");
  fs::create_directory(folder / "dir.jpg");

  // Each file leaves through a different path: success, tag error, damaged data, unknown format
  // and a folder.
  const std::vector<fs::path> files = {good, bad_tag, damaged, other, folder / "dir.jpg"};
  const route_test::OpenFileProbe probe(files);
  // Twenty rounds make a handle leaked on any one path add up, instead of hiding among the handles
  // that were closed.
  for (int round = 0; round < 20; ++round) {
    for (const auto& file : files) {
      try {
        route::extract_geotags_and_date(file);
      } catch (const route::PhotoError&) {
      }
    }
  }
  EXPECT_TRUE(probe.all_closed());
}

// ---- the sample photos ----

const fs::path sample_photos = ORVELLA_SAMPLE_PHOTOS;
const fs::path sample_png_photos = ORVELLA_SAMPLE_PNG_PHOTOS;

TEST(SamplePhotos, AgreeWithAnIndependentReader) {
  // Reference values printed by another EXIF reader (15 significant digits).
  struct Case {
    fs::path file;
    double lat;
    double lon;
    CaptureTime date;
  };
  const std::vector<Case> cases = {
      {sample_photos / "walk_01.jpg", 43.46335, 11.8787111111111, {2025, 4, 12, 9, 58, 12}},
      {sample_photos / "walk_02.jpg", 43.4645194444444, 11.8802, {2025, 4, 12, 10, 4, 40}},
      {sample_photos / "walk_03.jpg", 43.4658111111111, 11.8813, {2025, 4, 12, 10, 11, 5}},
      {sample_photos / "walk_04.jpg", 43.4670305555556, 11.8823194444444,
       {2025, 4, 12, 10, 19, 33}},
      {sample_photos / "walk_05.jpg", 43.46842, 11.88195, {2025, 4, 12, 10, 27, 2}},
      {sample_photos / "walk_07.jpg", 43.4696, 11.8829, {2025, 4, 12, 10, 44, 19}},
      {sample_photos / "walk_08.jpg", 43.47062, 11.88383, {2025, 4, 12, 10, 52, 51}},
      {sample_photos / "walk_09.jpg", 43.47188, 11.88211, {2025, 4, 12, 11, 3, 27}},
      {sample_photos / "walk_10.jpg", 43.47244, 11.88046, {2025, 4, 12, 11, 12, 9}},
      // A big-endian block in an eXIf chunk and in a zTXt raw profile.
      {sample_png_photos / "walk_03_exif_chunk.png", 43.4658111111111, 11.8813,
       {2025, 4, 12, 10, 11, 5}},
      {sample_png_photos / "walk_08_raw_profile.png", 43.47062, 11.88383,
       {2025, 4, 12, 10, 52, 51}},
  };
  ASSERT_TRUE(fs::is_directory(sample_photos)) << sample_photos;
  for (const auto& c : cases) {
    SCOPED_TRACE(route::path_text(c.file));
    const auto result = route::extract_geotags_and_date(c.file);
    ASSERT_TRUE(result.coords.has_value());
    // A tolerance of 1e-12 allows for the 15 significant digits of the reference values, which are
    // rounded, not exact.
    EXPECT_NEAR(result.coords->lat, c.lat, 1e-12);
    EXPECT_NEAR(result.coords->lon, c.lon, 1e-12);
    EXPECT_EQ(result.date, c.date) << describe(result.date);
  }
}

TEST(SamplePhotos, ExactValuesFromTheRawRationals) {
  struct Case {
    const char* file;
    double lat;
    double lon;
  };
  // Rationals as stored in the files, N and E: seconds in hundredths and in
  // ten-thousandths, and decimal minutes.
  const std::vector<Case> cases = {
      {"walk_01.jpg", (43.0 / 1 + 27.0 / 1 / 60) + 4806.0 / 100 / 3600,
       (11.0 / 1 + 52.0 / 1 / 60) + 4336.0 / 100 / 3600},
      {"walk_05.jpg", (43.0 / 1 + 28.0 / 1 / 60) + 63120.0 / 10000 / 3600,
       (11.0 / 1 + 52.0 / 1 / 60) + 550200.0 / 10000 / 3600},
      {"walk_08.jpg", (43.0 / 1 + 28237200.0 / 1000000 / 60) + 0.0 / 1 / 3600,
       (11.0 / 1 + 53029800.0 / 1000000 / 60) + 0.0 / 1 / 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto result = route::extract_geotags_and_date(sample_photos / c.file);
    expect_coords(result.coords, Coords{c.lat, c.lon});
  }
}

TEST(SamplePhotos, IndoorPhotoWithoutAFixHasNeitherValue) {
  // Its GPS directory holds only the version, as a receiver without a fix writes it.
  const auto result = route::extract_geotags_and_date(sample_photos / "walk_06.jpg");
  EXPECT_FALSE(result.coords) << describe(result.coords);
  EXPECT_FALSE(result.date) << describe(result.date);
}

} // namespace
