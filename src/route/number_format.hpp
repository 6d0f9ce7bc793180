#pragma once

#include <string>

namespace route {

// Appends `value` in the shortest form that reads back as the same double,
// independent of the locale ("52.52008333333333", "-0", "1e-07"); every form
// is also a valid JavaScript number. Throws std::invalid_argument for NaN and infinity.
void append_number(std::string& out, double value);

} // namespace route
