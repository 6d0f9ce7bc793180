// The capture-time parser on arbitrary text: it must never crash, and whatever
// it accepts must be a real date and time.
#include "route/capture_time.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = route::parse_capture_time(text);
  route::is_unknown_capture_time(text);
  if (parsed) {
    const auto& t = *parsed;
    const bool valid = t.year >= 0 && t.year <= 9999 && t.month >= 1 && t.month <= 12 &&
                       t.day >= 1 && t.day <= days_in_month(t.year, t.month) && t.hour >= 0 &&
                       t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
                       t.second <= 59;
    if (!valid) {
      std::abort();
    }
  }
  return 0;
}
