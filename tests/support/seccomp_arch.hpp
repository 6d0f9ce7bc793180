#pragma once

#include <linux/audit.h>

namespace support {

// The architecture a seccomp filter checks before it looks at a call's number.
#if defined(__x86_64__)
constexpr unsigned seccomp_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned seccomp_arch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this machine"
#endif

} // namespace support
