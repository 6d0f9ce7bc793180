#pragma once

#include <cstddef>
#include <span>

namespace preview {

// Fills `out` from the operating system's random source. Throws std::system_error.
void fill_random_bytes(std::span<std::byte> out);

} // namespace preview
