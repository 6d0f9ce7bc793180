#pragma once

#include <string_view>

namespace route {

// U+FFFD in UTF-8: what a name shows where its bytes or UTF-16 units are not valid text.
inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

} // namespace route
