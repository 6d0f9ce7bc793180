#include "shell/map_handoff.hpp"

#include "shell/browser_launch.hpp"
#include "shell/file_names.hpp"
#include "shell/tcl_interp.hpp"

namespace shell {

namespace {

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

void open_map(const std::optional<std::filesystem::path>& map_path) {
  if (!map_path) {
    append_console_line("No map to display.");
    return;
  }
  open_in_browser(map_address(*map_path));
  show_information_box("Map Generated", "Map HTML-File: " + display_path(*map_path));
}

} // namespace shell
