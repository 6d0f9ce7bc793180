#pragma once

#include "shell/tcl_call.hpp"

#include <tcl.h>

#include <string>
#include <string_view>
#include <vector>

// What the tests read back out of an interpreter; the program itself only sets values.
namespace support {

// The value of the global variable `name`. Throws shell::TclError when it is not set.
shell::ObjRef get_global(Tcl_Interp* interp, std::string_view name);

// The elements of a Tcl list. Throws shell::TclError when `list` is not a list.
std::vector<shell::ObjRef> list_elements(Tcl_Interp* interp, const shell::ObjRef& list);

// The text of a value held by the test, as UTF-8.
std::string text_of(const shell::ObjRef& obj);

} // namespace support
