#pragma once

#include "route/exif_tags.hpp"
#include "route/geo_types.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace route {

// Reads position and capture time of one photo. Throws PhotoError naming the file.
PhotoGeotags extract_geotags_and_date(const std::filesystem::path& file);

// The geotag record: the four GPS tags of `tags` that the photo has, without the
// capture time.
TagRecord get_geotagging(const TagRecord& tags);

// True when the record holds at least one of the four GPS tags.
bool has_geotags(const TagRecord& geotags);

// The position, or nullopt when one of the four tags is missing or a GPS
// rational has denominator 0 (what cameras write when they have no fix).
// Throws PhotoError when a present tag is malformed (as get_decimal_from_dms
// does) or the latitude or longitude lies off the Earth; `file` names the photo
// in that PhotoError.
std::optional<Coords> get_coordinates(const TagRecord& geotags,
                                      const std::filesystem::path& file);

// Degrees, minutes, seconds to signed decimal degrees; "S" and "W" negate.
// nullopt when one of the three rationals has denominator 0. `name` is the
// tag's bare name, for messages. Throws PhotoError for a tag of the wrong type
// or with fewer than three values.
std::optional<double> get_decimal_from_dms(const ExifTag& dms, const ExifTag& ref,
                                           const std::string& name,
                                           const std::filesystem::path& file);

} // namespace route
