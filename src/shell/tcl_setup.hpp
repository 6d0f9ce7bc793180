#pragma once

#include <tcl.h>

#include <string>

namespace shell {

// Between Tcl_FindExecutable and Tcl_Init: how Tcl encodes names and where Tcl
// and Tk find their script libraries.
void prepare_tcl(Tcl_Interp* interp);

// Lets failure reports on standard error reach the terminal that started the
// program, if any (a Windows GUI program has none of its own).
void connect_error_stream();

// Shows why the program could not start where standard error may reach no one: in a
// message box on Windows, whose Start menu starts programs without one; nothing elsewhere.
void show_startup_failure(const std::string& reason);

} // namespace shell
