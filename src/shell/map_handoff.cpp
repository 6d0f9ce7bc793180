#include "shell/map_handoff.hpp"

#include "shell/browser_launch.hpp"
#include "shell/file_names.hpp"
#include "shell/main_window.hpp"
#include "shell/preview_server.hpp"

#include <utility>

namespace shell {

namespace {

// Only %, # and ? are escaped, since they would otherwise start an escape, a fragment or a query;
// e.g. "/C:/a#1.html" becomes "/C:/a%231.html", and spaces stay as they are.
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
  // canonical makes the path absolute and resolves links, throwing filesystem_error when the file
  // does not exist.
  const std::filesystem::path resolved = std::filesystem::canonical(map_path);
  return "file://" + percent_encode_reserved(file_address_path(resolved));
}

std::string launch_address(route::WrittenPage page) {
  // Only the HTML is moved to the server; map_path stays usable for the fallback.
  if (std::optional<std::string> served = serve_page(std::move(page.html))) {
    return *served;
  }
  return map_address(page.map_path);
}

void open_map(std::optional<route::WrittenPage> page) {
  if (!page) {
    append_console_line("No map to display.");
    return;
  }
  const std::filesystem::path map_path = page->map_path;
  open_in_browser(launch_address(std::move(*page)));
  show_information_box("Map Generated", "Map HTML-File: " + display_path(map_path));
}

} // namespace shell
