#pragma once

#include <cstdint>

namespace route {

// The unsigned 32-bit number stored most significant byte first at `p`, as PNG and
// JPEG store their lengths.
inline std::uint32_t big_endian_32(const char* p) {
  const auto u = [p](int i) { return std::uint32_t{static_cast<unsigned char>(p[i])}; };
  return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}

} // namespace route
