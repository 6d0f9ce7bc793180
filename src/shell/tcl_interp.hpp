#pragma once

#include <tcl.h>

namespace shell {

// Creates the program's one interpreter with Tk loaded and removes Tk's `send`
// (no other X client may run scripts in it). Throws TclError (no display, no Tk library).
void start_interp(const char* argv0);

// The interpreter made by start_interp. Throws TclError when there is none.
Tcl_Interp* program_interp_or_throw();

// The interpreter made by start_interp, or nullptr when there is none.
Tcl_Interp* program_interp_or_null() noexcept;

// Runs Tk's event loop until the main window is closed.
void run_event_loop();

// Deletes the interpreter and with it the window; what registered with
// Tcl_CallWhenDeleted (the preview server it was handed to) stops with it.
void stop_interp();

} // namespace shell
