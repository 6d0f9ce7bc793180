#pragma once

#include "route/exif_block.hpp"

#include <cstdint>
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

// Decodes with Exiv2 the tags the route uses from a checked and cleaned EXIF block,
// its TIFF block alone, whatever the photo's format; an empty block gives an empty set. Throws MetadataFault or Exiv2's own
// errors, which the reader turns into a PhotoError naming the file.
TagSet decode_exif_tags(const ExifBlock& block);

} // namespace route
