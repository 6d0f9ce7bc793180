#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace route {

struct Rational {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
};

// One EXIF tag's value: a rational tag fills `rationals`, a text tag `text`.
struct ExifTag {
  bool is_rational = false;
  std::vector<Rational> rationals;
  bool is_text = false;
  // Up to the first NUL.
  std::string text;
  // The type the file stores the tag as ("Rational", "Ascii", "Short", ...), for messages.
  std::string type_name;
};

// Tags keyed "GPS GPSLatitude", "EXIF DateTimeOriginal", ...: group, blank, tag name.
using TagSet = std::map<std::string, ExifTag>;

// The keys the route needs, as the tag set names them.
inline constexpr const char* gps_latitude_ref_key = "GPS GPSLatitudeRef";
inline constexpr const char* gps_longitude_ref_key = "GPS GPSLongitudeRef";
inline constexpr const char* gps_latitude_key = "GPS GPSLatitude";
inline constexpr const char* gps_longitude_key = "GPS GPSLongitude";
inline constexpr const char* date_time_original_key = "EXIF DateTimeOriginal";

// Reads the EXIF tags of one JPEG or PNG file that the route uses. A file whose
// content is neither (or that is empty) has no metadata: an empty set. Throws
// PhotoError, naming the file, when it cannot be read or its metadata is damaged.
TagSet read_exif_tags(const std::filesystem::path& file);

} // namespace route
