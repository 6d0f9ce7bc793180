#include "route/number_format.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace route {

void append_number(std::string& out, double value) {
  // "nan" and "inf" would not parse back as numbers in a script.
  if (!std::isfinite(value)) {
    throw std::invalid_argument("not a finite number");
  }
  // Longest shortest form is "-2.2250738585072014e-308": 24 characters.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (result.ec != std::errc()) {
    throw std::invalid_argument("number does not fit its buffer");
  }
  out.append(buffer, result.ptr);
}

} // namespace route
