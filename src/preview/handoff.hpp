#pragma once

#include "route/map_page.hpp"

#include <tcl.h>

#include <filesystem>
#include <string>

namespace preview {

// "file://" and the page's absolute path with every symbolic link resolved.
// Blanks stay as they are; '%', '#' and '?' are percent-encoded, or a browser
// would read them as an escape, a fragment or a query instead of the file's name.
std::string map_address(const std::filesystem::path& map_path);

// The address the browser is handed for a written page: the loopback preview's
// http://127.A.B.C:PORT/TOKEN/travel_route.html, answered from `interp`'s event loop
// (or from the plain Tcl event loop without one) until stop_preview or until `interp`
// is deleted; map_address where no loopback server can be opened that answers this
// user's programs alone.
std::string handoff_address(route::WrittenPage page, Tcl_Interp* interp);

// Closes the preview's listener and connections and lets go of the page.
void stop_preview();

} // namespace preview
