#include "shell/file_names.hpp"

#include "route/windows_text.hpp"

namespace shell {

// Tcl's Windows file commands and dialogs use the UTF-16 API, so its UTF-8 maps one to one.
std::filesystem::path native_path(std::string_view tcl_utf8) {
  return std::filesystem::path(route::wide_from_utf8(tcl_utf8));
}

} // namespace shell
