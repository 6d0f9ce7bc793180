#pragma once

// What differs between Exiv2 0.27 (Debian 12) and 0.28 (Debian 13) in the parts of its
// API that the tests use, in one place.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/basicio.hpp>
#include <exiv2/version.hpp>

namespace support {

// Images get their I/O as std::auto_ptr in 0.27, as std::unique_ptr in 0.28.
#if EXIV2_TEST_VERSION(0, 28, 0)
using Exiv2IoPtr = Exiv2::BasicIo::UniquePtr;
#else
using Exiv2IoPtr = Exiv2::BasicIo::AutoPtr;
#endif

} // namespace support

#pragma GCC diagnostic pop
