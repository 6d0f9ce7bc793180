#pragma once

#include <compare>
#include <optional>
#include <vector>

namespace route {

// One position in decimal degrees, north and east positive.
struct Coords {
  double lat = 0.0;
  double lon = 0.0;
};

// A capture time as the camera recorded it: local wall-clock time, no zone.
struct CaptureTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend auto operator<=>(const CaptureTime&, const CaptureTime&) = default;
};

// What one photo tells about itself; either part may be missing.
struct PhotoGeotags {
  std::optional<Coords> coords;
  std::optional<CaptureTime> date;
};

// One accepted photo of a run.
struct ImageEntry {
  Coords coords;
  CaptureTime date;
};

using ImageData = std::vector<ImageEntry>;

// The route to draw: positions oldest first without repeats, the opening
// centre, the rectangle the map is fitted to (already widened), and the capture
// times of its first and last photo.
struct Route {
  std::vector<Coords> coordinates;
  Coords map_center;
  Coords south_west;
  Coords north_east;
  CaptureTime first_date;
  CaptureTime last_date;
};

} // namespace route
