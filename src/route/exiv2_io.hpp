#pragma once

// Exiv2 0.27 hands images their I/O as std::auto_ptr, 0.28 as std::unique_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/basicio.hpp>
#include <exiv2/version.hpp>

namespace route {

#if EXIV2_TEST_VERSION(0, 28, 0)
using Exiv2IoPtr = Exiv2::BasicIo::UniquePtr;
#else
using Exiv2IoPtr = Exiv2::BasicIo::AutoPtr;
#endif

} // namespace route

#pragma GCC diagnostic pop
