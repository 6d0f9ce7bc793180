#pragma once

#include "route/exif_block.hpp"

#include <cstdint>
#include <optional>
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

// The five tags the route reads, each there only when the photo has it.
struct TagRecord {
  std::optional<ExifTag> gps_latitude_ref;
  std::optional<ExifTag> gps_longitude_ref;
  std::optional<ExifTag> gps_latitude;
  std::optional<ExifTag> gps_longitude;
  std::optional<ExifTag> date_time_original;
};

// Decodes with Exiv2 the tags the route uses from a checked and cleaned EXIF block,
// its TIFF block alone, whatever the photo's format; an empty block gives an empty
// record. Throws MetadataFault or Exiv2's own errors, which the reader turns into a
// PhotoError naming the file.
TagRecord decode_exif_tags(const ExifBlock& block);

} // namespace route
