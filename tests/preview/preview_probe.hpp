#pragma once

#include <cstddef>

namespace preview {

// How many times the running preview server has sent the page in full: what shows
// that a browser has followed the hand-off all the way. 0 without a server.
std::size_t preview_pages_sent();

} // namespace preview
