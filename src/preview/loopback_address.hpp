#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace preview {

// The address 127.B0.B1.B2 for three random bytes, or nullopt for the two that are not
// a host's: the block's own address 127.0.0.0 and its broadcast 127.255.255.255.
std::optional<std::string> loopback_address_from(std::span<const std::byte, 3> bytes);

} // namespace preview
