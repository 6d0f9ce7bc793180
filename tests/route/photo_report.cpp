/*
 * Runs the photo reader on one file and turns its outcome (a result, a PhotoError or any other
 * std::exception) into fixed lines. The memory callback is called only after the read has ended,
 * so any growth it reports includes the read.
 */
#include "photo_report.hpp"

#include "route/errors.hpp"
#include "route/photo_geotags.hpp"

#include <cstdio>
#include <exception>

namespace route_test {

std::string read_and_report(const std::filesystem::path& file,
                            const std::function<long()>& memory_growth_kb) {
  std::string kind;
  // Both value lines stay "absent" when the read throws, so every report has the same number of
  // lines.
  std::string values = "absent\nabsent\n";
  std::string message;
  try {
    const route::PhotoGeotags result = route::extract_geotags_and_date(file);
    kind = "result";
    char buffer[128];
    values.clear();
    if (result.coords) {
      // %a prints each double in hex, exact to the bit.
      std::snprintf(buffer, sizeof buffer, "%a %a\n", result.coords->lat, result.coords->lon);
      values += buffer;
    } else {
      values += "absent\n";
    }
    if (result.date) {
      const route::CaptureTime& t = *result.date;
      std::snprintf(buffer, sizeof buffer, "%d %d %d %d %d %d\n", t.year, t.month, t.day, t.hour,
                    t.minute, t.second);
      values += buffer;
    } else {
      values += "absent\n";
    }
  } catch (const route::PhotoError& e) {
    kind = "photo_error";
    message = e.what();
  } catch (const std::exception& e) {
    kind = "other_exception";
    message = e.what();
  }
  const long growth = memory_growth_kb();
  return kind + "\n" + std::to_string(growth) + "\n" + values + message;
}

} // namespace route_test
