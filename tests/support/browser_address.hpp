#pragma once

#include "route/map_page.hpp"
#include "shell/map_handoff.hpp"
#include "shell/preview_server.hpp"

#include <optional>
#include <string>
#include <utility>

namespace support {

// The address a browser is to open for a written page, without the private file the
// program hands over: the preview server's, or map_address when no loopback socket
// can be opened. Tests read the token from it, and the page tests open it directly.
inline std::string browser_address(route::WrittenPage page) {
  if (std::optional<std::string> served = shell::serve_page(std::move(page.html))) {
    return *served;
  }
  return shell::map_address(page.map_path);
}

} // namespace support
