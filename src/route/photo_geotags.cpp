#include "route/photo_geotags.hpp"

#include "route/capture_time.hpp"
#include "route/errors.hpp"
#include "route/exif_block.hpp"
#include "route/hex_digits.hpp"
#include "route/photo_file.hpp"
#include "route/tiff_cleaning.hpp"

#include <charconv>
#include <cstddef>
#include <cmath>
#include <string_view>

namespace route {

namespace {

constexpr std::size_t quoted_text_limit = 40;

// The text in double quotes, cut after a few dozen characters, with control and
// non-ASCII bytes escaped so that a file's content cannot drive the terminal.
std::string quote_for_message(std::string_view text) {
  std::string quoted = "\"";
  for (std::size_t i = 0; i < text.size() && i < quoted_text_limit; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      quoted += "\\x";
      quoted += upper_hex_digits[c >> 4];
      quoted += upper_hex_digits[c & 0x0F];
    } else {
      quoted += static_cast<char>(c);
    }
  }
  quoted += '"';
  if (text.size() > quoted_text_limit) {
    quoted += "... (" + std::to_string(text.size()) + " characters)";
  }
  return quoted;
}

std::optional<CaptureTime> get_capture_time(const TagRecord& tags,
                                            const std::filesystem::path& file) {
  if (!tags.date_time_original) {
    return std::nullopt;
  }
  const ExifTag& tag = *tags.date_time_original;
  if (!tag.is_text) {
    throw PhotoError(file, "DateTimeOriginal has type " + tag.type_name + ", needs Ascii");
  }
  // Cameras whose clock was never set write one of these.
  if (is_unknown_capture_time(tag.text)) {
    return std::nullopt;
  }
  auto date = parse_capture_time(tag.text);
  if (!date) {
    throw PhotoError(file, "DateTimeOriginal " + quote_for_message(tag.text) +
                               " is not a date and time of the form YYYY:MM:DD HH:MM:SS");
  }
  return date;
}

double to_double(const Rational& r) {
  return static_cast<double>(r.numerator) / static_cast<double>(r.denominator);
}

// The value in the shortest of 8 to 17 significant digits that still reads back
// outside the bounds, so that 90.000001 is not shown as 90; locale-independent.
std::string value_for_message(double value, double bound) {
  char buffer[32];
  for (int precision = 8;; ++precision) {
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value,
                                   std::chars_format::general, precision).ptr;
    double read_back = 0;
    std::from_chars(buffer, end, read_back);
    if (precision == 17 || std::abs(read_back) > bound) return std::string(buffer, end);
  }
}

// A value off the Earth would be drawn as a point of the route far outside the map.
void check_on_the_earth(double value, double bound, const char* name,
                        const std::filesystem::path& file) {
  if (value >= -bound && value <= bound) return;
  const std::string limit = std::to_string(static_cast<int>(bound));
  throw PhotoError(file, std::string(name) + " " + value_for_message(value, bound) +
                             " is outside -" + limit + ".." + limit);
}

// The tags of one photo, in one line: open it, find its EXIF block, check its value
// offsets and hide what the route never reads, decode it with Exiv2. Every failure on
// the way names the file.
TagRecord read_exif_tags(const std::filesystem::path& file) {
  try {
    PhotoFile photo(file);
    ExifBlock block = find_exif_block(photo);
    // The block is our own copy: hiding entries in it changes nothing on disk.
    check_offsets_and_hide_unread_entries(reinterpret_cast<unsigned char*>(block.tiff.data()),
                                          block.tiff.size());
    return decode_exif_tags(block);
  } catch (const PhotoError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw PhotoError(file, "there is not enough memory to read its metadata");
  } catch (const std::exception& e) {
    // Exiv2 names the file in only some of its messages.
    throw PhotoError(file, e.what());
  }
}

} // namespace

PhotoGeotags extract_geotags_and_date(const std::filesystem::path& file) {
  const TagRecord tags = read_exif_tags(file);
  const TagRecord geotags = get_geotagging(tags);
  PhotoGeotags result;
  if (!has_geotags(geotags)) {
    return result;
  }
  result.coords = get_coordinates(geotags, file);
  result.date = get_capture_time(tags, file);
  return result;
}

TagRecord get_geotagging(const TagRecord& tags) {
  TagRecord geotags = tags;
  geotags.date_time_original.reset();
  return geotags;
}

bool has_geotags(const TagRecord& geotags) {
  return geotags.gps_latitude_ref || geotags.gps_longitude_ref || geotags.gps_latitude ||
         geotags.gps_longitude;
}

std::optional<Coords> get_coordinates(const TagRecord& geotags,
                                      const std::filesystem::path& file) {
  if (!geotags.gps_latitude || !geotags.gps_latitude_ref || !geotags.gps_longitude ||
      !geotags.gps_longitude_ref) {
    return std::nullopt;
  }
  const auto lat = get_decimal_from_dms(*geotags.gps_latitude, *geotags.gps_latitude_ref,
                                        "GPSLatitude", file);
  if (lat) check_on_the_earth(*lat, 90, "GPSLatitude", file);
  const auto lon = get_decimal_from_dms(*geotags.gps_longitude, *geotags.gps_longitude_ref,
                                        "GPSLongitude", file);
  if (lon) check_on_the_earth(*lon, 180, "GPSLongitude", file);
  if (!lat || !lon) {
    return std::nullopt;
  }
  return Coords{*lat, *lon};
}

std::optional<double> get_decimal_from_dms(const ExifTag& dms, const ExifTag& ref,
                                           const std::string& name,
                                           const std::filesystem::path& file) {
  if (!dms.is_rational) {
    throw PhotoError(file, name + " has type " + dms.type_name + ", needs Rational");
  }
  if (!ref.is_text) {
    throw PhotoError(file, name + "Ref has type " + ref.type_name + ", needs Ascii");
  }
  const std::size_t count = dms.rationals.size();
  if (count < 3) {
    throw PhotoError(file, name + " has " + std::to_string(count) +
                               (count == 1 ? " value" : " values") + ", needs 3");
  }
  // Receivers without a fix write 0/0; a position built from it would be made up.
  for (std::size_t i = 0; i < 3; ++i) {
    if (dms.rationals[i].denominator == 0) {
      return std::nullopt;
    }
  }
  const double degrees = to_double(dms.rationals[0]);
  const double minutes = to_double(dms.rationals[1]);
  const double seconds = to_double(dms.rationals[2]);
  const double decimal = (degrees + minutes / 60) + seconds / 3600;
  return ref.text == "S" || ref.text == "W" ? -decimal : decimal;
}

} // namespace route
