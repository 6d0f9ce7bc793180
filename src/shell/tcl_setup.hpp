#pragma once

#include <tcl.h>

namespace shell {

// Between Tcl_FindExecutable and Tcl_Init: how Tcl encodes names and where Tcl
// and Tk find their script libraries.
void prepare_tcl(Tcl_Interp* interp);

// Lets failure reports on standard error reach the terminal that started the
// program, if any (a Windows GUI program has none of its own).
void connect_error_stream();

} // namespace shell
