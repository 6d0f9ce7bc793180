#include "preview/handoff.hpp"

#include "preview/browser_launch.hpp"
#include "preview/preview_server.hpp"

#include <optional>
#include <utility>

namespace preview {

namespace {

// Each reserved byte is replaced on its own, so "a%20b#1" becomes "a%2520b%231" and an existing
// escape in a name stays literal.
std::string percent_encode_reserved(const std::string& path) {
  std::string encoded;
  encoded.reserve(path.size());
  for (const char c : path) {
    switch (c) {
    case '%': encoded += "%25"; break;
    case '#': encoded += "%23"; break;
    case '?': encoded += "%3F"; break;
    default: encoded += c; break;
    }
  }
  return encoded;
}

} // namespace

std::string map_address(const std::filesystem::path& map_path) {
  const std::filesystem::path resolved = std::filesystem::canonical(map_path);
  return "file://" + percent_encode_reserved(file_address_path(resolved));
}

std::string handoff_address(route::WrittenPage page, Tcl_Interp* interp) {
  if (std::optional<std::string> served = serve_page(std::move(page.html), interp)) {
    return *served;
  }
  return map_address(page.map_path);
}

void stop_preview() { stop_preview_server(); }

} // namespace preview
