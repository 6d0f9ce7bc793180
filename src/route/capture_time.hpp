#pragma once

#include "route/geo_types.hpp"

#include <optional>
#include <string_view>

namespace route {

// Parses an EXIF date-time, "YYYY:MM:DD HH:MM:SS": month, day, hour, minute and
// second may have one or two digits, date and time are split by any run of white
// space, and nothing may follow the seconds. Gives nullopt unless the text has
// that form and names a real calendar date and time of day (seconds 0-59).
std::optional<CaptureTime> parse_capture_time(std::string_view text);

// True for the EXIF standard's ways of writing "time unknown": every digit
// replaced by '0' (0000:00:00 00:00:00) or by blanks with the separators kept,
// or all 19 characters blank.
bool is_unknown_capture_time(std::string_view text);

} // namespace route
