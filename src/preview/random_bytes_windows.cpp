/*
 * Fills the span from the system-preferred generator via BCryptGenRandom; a failing NTSTATUS
 * throws std::system_error carrying that status.
 */
#include "preview/random_bytes.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <system_error>

namespace preview {

void fill_random_bytes(std::span<std::byte> out) {
  while (!out.empty()) {
    // ULONG is 32 bits, so a span longer than ULONG_MAX is filled over several calls.
    const ULONG size = out.size() > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(out.size());
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), size,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
    }
    out = out.subspan(size);
  }
}

} // namespace preview
