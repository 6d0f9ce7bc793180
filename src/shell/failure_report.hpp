#pragma once

#include <tcl.h>

#include <string_view>

namespace shell {

// Makes `interp bgerror` write the one-line report of a failed callback on standard
// error, in place of Tk's dialog. Throws TclError.
void install_failure_report(Tcl_Interp* interp);

// Writes the one-line report of a failed callback, "kind: message", to standard error.
// `kind` comes from an -errorcode {ORVELLA kind}; other failures are "TclError".
void report_failure(std::string_view message, Tcl_Obj* options);

} // namespace shell
