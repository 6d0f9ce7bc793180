/*
 * Turns three random bytes into a 127.x.y.z host address.
 */
#include "preview/loopback_address.hpp"

namespace preview {

std::optional<std::string> loopback_address_from(std::span<const std::byte, 3> bytes) {
  const auto at = [bytes](std::size_t i) { return std::to_integer<unsigned>(bytes[i]); };
  // Packs the bytes into 24 bits, so 00 00 00 gives 0 and FF FF FF gives 0xFFFFFF, the two
  // refused.
  const unsigned host = at(0) << 16 | at(1) << 8 | at(2);
  if (host == 0 || host == 0xFFFFFF) {
    return std::nullopt;
  }
  return "127." + std::to_string(at(0)) + "." + std::to_string(at(1)) + "." + std::to_string(at(2));
}

} // namespace preview
