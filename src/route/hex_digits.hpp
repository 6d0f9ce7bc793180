/*
 * Hexadecimal digit tables in both cases, each indexed by digit value 0 to 15.
 */
#pragma once

#include <string_view>

namespace route {

inline constexpr std::string_view lower_hex_digits = "0123456789abcdef";
inline constexpr std::string_view upper_hex_digits = "0123456789ABCDEF";

} // namespace route
