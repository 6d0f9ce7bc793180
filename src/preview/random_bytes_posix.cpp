/*
 * Fills the span from getrandom, retrying on EINTR and moving past each partial read until it is
 * full; other failures throw std::system_error carrying errno.
 */
#include "preview/random_bytes.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace preview {

void fill_random_bytes(std::span<std::byte> out) {
  while (!out.empty()) {
    const ssize_t got = getrandom(out.data(), out.size(), 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    out = out.subspan(static_cast<std::size_t>(got));
  }
}

} // namespace preview
