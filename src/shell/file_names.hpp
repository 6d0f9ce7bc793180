#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace shell {

// Text for the window made from a name's native bytes. Names are taken as UTF-8;
// a byte sequence that is not valid UTF-8 shows as U+FFFD, once per broken sequence.
std::string display_text(std::string_view native);

// The window's form of a path (see display_text).
std::string display_path(const std::filesystem::path& path);

// The native path of a folder that Tcl handed over as UTF-8, converted with
// the system encoding, as Tcl's own file commands and dialogs do.
std::filesystem::path native_path(std::string_view tcl_utf8);

} // namespace shell
