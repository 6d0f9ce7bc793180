/*
 * Turns Tcl's UTF-8 folder path into native bytes using Tcl's system encoding, selected by the
 * null encoding argument. The result is copied out of the dynamic string by its explicit length,
 * and the string is freed afterwards.
 */
#include "shell/file_names.hpp"

#include <tcl.h>

#include <climits>
#include <cstddef>
#include <stdexcept>

namespace shell {

std::filesystem::path native_path(std::string_view tcl_utf8) {
  if (tcl_utf8.size() > static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("folder path too long");
  }
  Tcl_DString native;
  Tcl_UtfToExternalDString(nullptr, tcl_utf8.data(), static_cast<int>(tcl_utf8.size()), &native);
  std::filesystem::path path(std::string(Tcl_DStringValue(&native),
                                         static_cast<std::size_t>(Tcl_DStringLength(&native))));
  Tcl_DStringFree(&native);
  return path;
}

} // namespace shell
